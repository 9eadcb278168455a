// The device network operations against the simulated networking provider on
// a private dbus-daemon: the request texts it receives, byte for byte, and
// the answers and faults its replies lead to.
#include "NetworkOperationsFixture.h"

namespace tavik::vorlan {
namespace {

using namespace tavik::vorlan::test;

const char* const kInterfaceKeys =
    R"(Get {"settings":["[NIC/eth0]MAC","[NIC/eth0]MTU","[NIC/eth0/AutoNegotiated]Enabled",)"
    R"("[NIC/eth0/Manual]LinkSpeed","[NIC/eth0/Manual]FullDuplex","[IPv4]Enabled",)"
    R"("[IPv4/Manual]Address","[IPv4/Manual]Netmask","[IPv4/DHCP]Enabled","[IPv4/DHCP]Address",)"
    R"("[IPv4/DHCP]Netmask","[IPv6]Enabled","[IPv6/Stateless]AcceptRA","[IPv6/Stateful]Enabled",)"
    R"("[IPv6/Stateful]UseAddress","[IPv6/Manual]Addresses","[IPv6/Stateless]Addresses",)"
    R"("[IPv6/Stateful]Addresses","[NIC/eth0]EUI64"]})";
const char* const kFlags = R"(Get {"settings":["[IPv4]Enabled","[IPv6]Enabled"]})";
const char* const kBothEnabled = R"({"[IPv4]Enabled":true,"[IPv6]Enabled":true})";

TEST_F(NetworkOperationsTest, RequestTexts) {
  const struct {
    const char* what;
    const char* operation;
    const char* body;
    const char* getAnswer;
    std::vector<std::string> received;
  } kCases[] = {
      {"interfaces get", "GetNetworkInterfaces", "", "", {kInterfaceKeys}},
      {"every interface member",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth0</d:InterfaceToken><d:NetworkInterface><t:Enabled>true</t:Enabled>"
       "<t:Link><t:AutoNegotiation>false</t:AutoNegotiation><t:Speed>100</t:Speed>"
       "<t:Duplex>Half</t:Duplex></t:Link><t:MTU>1400</t:MTU>"
       "<t:IPv4><t:Enabled>true</t:Enabled><t:Manual><t:Address>192.0.2.5</t:Address>"
       "<t:PrefixLength>16</t:PrefixLength></t:Manual><t:Manual><t:Address>192.0.2.6</t:Address>"
       "<t:PrefixLength>24</t:PrefixLength></t:Manual><t:DHCP>false</t:DHCP></t:IPv4>"
       "<t:IPv6><t:Enabled>true</t:Enabled><t:AcceptRouterAdvert>false</t:AcceptRouterAdvert>"
       "<t:Manual><t:Address></t:Address><t:PrefixLength>64</t:PrefixLength></t:Manual>"
       "<t:Manual><t:Address>2001:db8::1</t:Address><t:PrefixLength>48</t:PrefixLength></t:Manual>"
       "<t:Manual><t:Address>2001:db8::2</t:Address><t:PrefixLength>64</t:PrefixLength></t:Manual>"
       "<t:DHCP>Auto</t:DHCP></t:IPv6></d:NetworkInterface>",
       "",
       {R"(Set {"[NIC/eth0/AutoNegotiated]Enabled":false,"[NIC/eth0/Manual]LinkSpeed":100,)"
        R"("[NIC/eth0/Manual]FullDuplex":false,"[NIC/eth0]MTU":1400,"[IPv4/DHCP]Enabled":false,)"
        R"("[IPv4/Manual]Address":"192.0.2.5","[IPv4/Manual]Netmask":16,"[IPv6]Enabled":true,)"
        R"("[IPv6/Stateless]AcceptRA":false,"[IPv6/Manual]Addresses":["2001:db8::1/48",)"
        R"("2001:db8::2/64"],"[IPv6/Stateful]Enabled":true,"[IPv6/Stateful]UseAddress":true,)"
        R"("[Settings]Apply":false})"}},
      {"IPv6 DHCP off",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth0</d:InterfaceToken><d:NetworkInterface><t:IPv6><t:DHCP>Off</t:DHCP>"
       "</t:IPv6></d:NetworkInterface>",
       "",
       {R"(Set {"[IPv6/Stateful]Enabled":false,"[IPv6/Stateful]UseAddress":true,)"
        R"("[Settings]Apply":false})"}},
      {"IPv6 DHCP stateless, full duplex",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth0</d:InterfaceToken><d:NetworkInterface><t:Link>"
       "<t:AutoNegotiation>true</t:AutoNegotiation><t:Speed>1000</t:Speed><t:Duplex>Full</t:Duplex>"
       "</t:Link><t:IPv6><t:DHCP>Stateless</t:DHCP></t:IPv6></d:NetworkInterface>",
       "",
       {R"(Set {"[NIC/eth0/AutoNegotiated]Enabled":true,"[NIC/eth0/Manual]LinkSpeed":1000,)"
        R"("[NIC/eth0/Manual]FullDuplex":true,"[IPv6/Stateful]Enabled":true,)"
        R"("[IPv6/Stateful]UseAddress":false,"[Settings]Apply":false})"}},
      {"nothing to change",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth0</d:InterfaceToken><d:NetworkInterface><t:Enabled>true</t:Enabled>"
       "<t:IPv4><t:Enabled>false</t:Enabled></t:IPv4></d:NetworkInterface>",
       "",
       {}},
      {"another interface",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth1</d:InterfaceToken><d:NetworkInterface><t:MTU>1400</t:MTU>"
       "</d:NetworkInterface>",
       "",
       {}},
      {"host name get", "GetHostname", "", "", {R"(Get {"settings":["[Hostname]Name"]})"}},
      {"host name",
       "SetHostname",
       "<d:Name>cam-1</d:Name>",
       "",
       {R"(Set {"[Hostname]Name":"cam-1"})"}},
      {"host name escaped",
       "SetHostname",
       "<d:Name>a&quot;b\\c</d:Name>",
       "",
       {R"(Set {"[Hostname]Name":"a\"b\\c"})"}},
      {"underscore refused before any call", "SetHostname", "<d:Name>cam_1</d:Name>", "", {}},
      {"DNS get",
       "GetDNS",
       "",
       "",
       {R"(Get {"settings":["[IPv4]Enabled","[IPv6]Enabled","[DNS]Enabled",)"
        R"("[DNS/IPv4/DHCP]Enabled","[DNS/IPv4/DHCP]Servers","[DNS/IPv4/DHCP]Search",)"
        R"("[DNS/IPv6/DHCP]Enabled","[DNS/IPv6/DHCP]Servers","[DNS/IPv6/DHCP]Search",)"
        R"("[DNS/IPv6/Discovery]Enabled","[DNS/IPv6/Discovery]Servers",)"
        R"("[DNS/IPv6/Discovery]Search","[DNS/Manual]Enabled","[DNS/Manual]Servers",)"
        R"("[DNS/Manual]Search","[Hostname]Domain"]})"}},
      {"DNS from DHCP still writes the lists",
       "SetDNS",
       "<d:FromDHCP>true</d:FromDHCP><d:SearchDomain>example.com</d:SearchDomain>"
       "<d:SearchDomain>x\"y</d:SearchDomain><d:DNSManual><t:Type>IPv4</t:Type>"
       "<t:IPv4Address>192.0.2.53</t:IPv4Address></d:DNSManual><d:DNSManual><t:Type>IPv6</t:Type>"
       "<t:IPv6Address>2001:db8::53</t:IPv6Address></d:DNSManual>",
       kBothEnabled,
       {kFlags,
        R"(Set {"[DNS]Enabled":true,"[DNS/Manual]Enabled":false,"[DNS/IPv4/DHCP]Enabled":true,)"
        R"("[DNS/IPv6/DHCP]Enabled":true,"[DNS/IPv6/Discovery]Enabled":true,)"
        R"("[DNS/Manual]Search":["host:example.com","host:x\"y"],)"
        R"("[DNS/Manual]Servers":["ipv4:192.0.2.53","ipv6:2001:db8::53"]})"}},
      {"IPv6 server while IPv6 is off",
       "SetDNS",
       "<d:FromDHCP>false</d:FromDHCP><d:DNSManual><t:Type>IPv6</t:Type>"
       "<t:IPv6Address>2001:db8::53</t:IPv6Address></d:DNSManual>",
       R"({"[IPv4]Enabled":true,"[IPv6]Enabled":false})",
       {kFlags}},
      {"NTP get",
       "GetNTP",
       "",
       "",
       {R"(Get {"settings":["[IPv4]Enabled","[IPv6]Enabled","[NTP]Enabled",)"
        R"("[NTP/IPv4/DHCP]Enabled","[NTP/IPv4/DHCP]Servers","[NTP/IPv6/DHCP]Enabled",)"
        R"("[NTP/IPv6/DHCP]Servers","[NTP/IPv6/Discovery]Enabled","[NTP/IPv6/Discovery]Servers",)"
        R"("[NTP/Manual]Enabled","[NTP/Manual]Servers"]})"}},
      {"NTP names need no IP version",
       "SetNTP",
       "<d:FromDHCP>false</d:FromDHCP><d:NTPManual><t:Type>DNS</t:Type>"
       "<t:DNSname>ntp.example.com</t:DNSname></d:NTPManual>",
       R"({"[IPv4]Enabled":false,"[IPv6]Enabled":false})",
       {kFlags,
        R"(Set {"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,"[NTP/IPv4/DHCP]Enabled":false,)"
        R"("[NTP/IPv6/DHCP]Enabled":false,"[NTP/IPv6/Discovery]Enabled":false,)"
        R"("[NTP/Manual]Servers":["host:ntp.example.com"]})"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SimulatedProviders::SetGetAnswer(bus_, c.getAnswer);
    SimulatedProviders::ClearCalls(bus_);
    Call(c.operation, c.body);
    EXPECT_EQ(Received(), c.received);
  }
}

const char* const kSetMtu =
    "<d:InterfaceToken>eth0</d:InterfaceToken><d:NetworkInterface><t:MTU>1400</t:MTU>"
    "</d:NetworkInterface>";
const char* const kSetDnsV6 =
    "<d:FromDHCP>false</d:FromDHCP><d:DNSManual><t:Type>IPv6</t:Type>"
    "<t:IPv6Address>2001:db8::53</t:IPv6Address></d:DNSManual>";
const char* const kSetNtpV4 =
    "<d:FromDHCP>false</d:FromDHCP><d:NTPManual><t:Type>IPv4</t:Type>"
    "<t:IPv4Address>192.0.2.123</t:IPv4Address></d:NTPManual>";

TEST_F(NetworkOperationsTest, Replies) {
  const char* const kSuccess = R"({"success":true})";
  const struct {
    const char* what;
    const char* operation;
    const char* body;
    const char* getAnswer;  // "" for the simulator's own
    const char* setAnswer;
    const char* failing;  // the member that fails on the bus, or ""
    const char*
        fault;  // the fault expected, "" for an answer; "Receiver|*" any other receiver fault
    std::vector<std::string> contains;
    std::vector<std::string> absent;
  } kCases[] = {
      {"the whole interface",
       "GetNetworkInterfaces",
       "",
       R"({"[NIC/eth0]MAC":"00:11:22:33:44:55","[NIC/eth0]MTU":1500,)"
       R"("[NIC/eth0/AutoNegotiated]Enabled":true,"[NIC/eth0/Manual]LinkSpeed":100,)"
       R"("[NIC/eth0/Manual]FullDuplex":false,"[IPv4]Enabled":true,"[IPv4/DHCP]Enabled":false,)"
       R"("[IPv4/Manual]Address":"192.0.2.5","[IPv4/Manual]Netmask":24,"[IPv6]Enabled":false,)"
       R"("[IPv6/Stateless]AcceptRA":true,"[IPv6/Stateless]Addresses":["2001:db8::5"],)"
       R"("[IPv6/Manual]Addresses":["2001:db8::1/48","2001:db8::2/x"],)"
       R"("[IPv6/Stateful]Enabled":true,"[IPv6/Stateful]UseAddress":true,)"
       R"("[IPv6/Stateful]Addresses":["2001:db8::9/128"],"[NIC/eth0]EUI64":"211:22ff:fe33:4455"})",
       kSuccess,
       "",
       "",
       {R"(token="eth0"><tt:Enabled>true</tt:Enabled><tt:Info><tt:Name>eth0</tt:Name>)"
        "<tt:HwAddress>00:11:22:33:44:55</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info>",
        "<tt:AdminSettings><tt:AutoNegotiation>true</tt:AutoNegotiation><tt:Speed>100</tt:Speed>"
        "<tt:Duplex>Half</tt:Duplex></tt:AdminSettings><tt:OperSettings>"
        "<tt:AutoNegotiation>true</tt:AutoNegotiation><tt:Speed>100</tt:Speed>"
        "<tt:Duplex>Half</tt:Duplex></tt:OperSettings><tt:InterfaceType>6</tt:InterfaceType>",
        "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual><tt:Address>192.0.2.5"
        "</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:Manual><tt:LinkLocal>"
        "<tt:Address>127.0.0.1</tt:Address><tt:PrefixLength>8</tt:PrefixLength></tt:LinkLocal>"
        "<tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>",
        "<tt:IPv6><tt:Enabled>false</tt:Enabled><tt:Config>"
        "<tt:AcceptRouterAdvert>true</tt:AcceptRouterAdvert><tt:DHCP>Stateful</tt:DHCP>"
        "<tt:Manual><tt:Address>2001:db8::1</tt:Address><tt:PrefixLength>48</tt:PrefixLength>"
        "</tt:Manual><tt:Manual><tt:Address>2001:db8::2</tt:Address>"
        "<tt:PrefixLength>0</tt:PrefixLength></tt:Manual><tt:LinkLocal>"
        "<tt:Address>fe80::211:22ff:fe33:4455</tt:Address><tt:PrefixLength>64</tt:PrefixLength>"
        "</tt:LinkLocal><tt:FromDHCP><tt:Address>2001:db8::9</tt:Address>"
        "<tt:PrefixLength>128</tt:PrefixLength></tt:FromDHCP><tt:FromRA>"
        "<tt:Address>2001:db8::5</tt:Address><tt:PrefixLength>64</tt:PrefixLength></tt:FromRA>"
        "</tt:Config></tt:IPv6>"},
       {}},
      {"members absent or mistyped",
       "GetNetworkInterfaces",
       "",
       R"({"[IPv4]Enabled":1,"[NIC/eth0]MTU":"1500","[IPv6/Stateless]AcceptRA":"yes"})",
       kSuccess,
       "",
       "",
       {"<tt:MTU>0</tt:MTU>", "<tt:Speed>0</tt:Speed>",
        "<tt:AcceptRouterAdvert>false</tt:AcceptRouterAdvert><tt:DHCP>Off</tt:DHCP>",
        "<tt:Address>fe80::</tt:Address>"},
       {"<tt:IPv4>", "<tt:FromRA>"}},
      {"DHCP when the manual address is null",
       "GetNetworkInterfaces",
       "",
       R"({"[IPv4]Enabled":true,"[IPv4/DHCP]Enabled":false,"[IPv4/Manual]Address":null,)"
       R"("[IPv4/DHCP]Address":"10.0.0.9","[IPv4/DHCP]Netmask":23.5,)"
       R"("[IPv6/Stateful]Enabled":true,"[IPv6/Stateful]UseAddress":false})",
       kSuccess,
       "",
       "",
       {"<tt:FromDHCP><tt:Address>10.0.0.9</tt:Address><tt:PrefixLength>24</tt:PrefixLength>"
        "</tt:FromDHCP><tt:DHCP>true</tt:DHCP>",
        "<tt:DHCP>Stateless</tt:DHCP>"},
       {"<tt:Manual>"}},
      {"a list entry that is no text",
       "GetNetworkInterfaces",
       "",
       R"({"[IPv6/Manual]Addresses":[5]})",
       kSuccess,
       "",
       kActionFailed,
       {},
       {}},
      {"a reply that is no JSON",
       "GetNetworkInterfaces",
       "",
       "nope",
       kSuccess,
       "",
       kActionFailed,
       {},
       {}},
      {"a failing bus call passes on",
       "GetNetworkInterfaces",
       "",
       "",
       kSuccess,
       "Get",
       "Receiver|*",
       {},
       {}},

      {"stored", "SetNetworkInterfaces", kSetMtu, "", kSuccess, "", "", {"RebootNeeded>true<"}, {}},
      {"nothing to store",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth0</d:InterfaceToken><d:NetworkInterface/>",
       "",
       kSuccess,
       "",
       "",
       {"RebootNeeded>false<"},
       {}},
      {"another token",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth1</d:InterfaceToken><d:NetworkInterface/>",
       "",
       kSuccess,
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidNetworkInterface|"
       "The supplied network interface token does not exist.",
       {},
       {}},
      {"no interface",
       "SetNetworkInterfaces",
       "<d:InterfaceToken>eth0</d:InterfaceToken>",
       "",
       kSuccess,
       "",
       "Sender|ter:InvalidArgVal|No network interfaces provided.",
       {},
       {}},
      {"refused without errors",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[]})",
       "",
       kActionFailed,
       {},
       {}},
      {"MTU refused",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"key":"[NIC/eth0]MTU","code":4,"msg":"m"}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidMtuValue|The MTU value is invalid.",
       {},
       {}},
      {"speed refused",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"key":"[NIC/eth0/Manual]FullDuplex","code":4}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidInterfaceSpeed| The suggested speed is not supported.",
       {},
       {}},
      {"IPv4 refused",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"key":"[IPv4/Manual]Netmask","code":4}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidIPv4Address|The suggested IPv4 address is invalid.",
       {},
       {}},
      {"too many IPv6",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"key":"[IPv6/Manual]Addresses","code":14}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidIPv6Address|Too many IPv6 addresses were specified.",
       {},
       {}},
      {"IPv6 refused",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"key":"[IPv6/Manual]Addresses","code":6}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidIPv6Address|The suggested IPv6 address is invalid.",
       {},
       {}},
      {"another key",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"key":"[IPv4/DHCP]Enabled","code":3}]})",
       "",
       kActionFailed,
       {},
       {}},
      {"an error without key",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":[{"code":3}]})",
       "",
       kActionFailed,
       {},
       {}},
      {"an error that is no object",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       R"({"success":false,"errors":["MTU"]})",
       "",
       kActionFailed,
       {},
       {}},
      {"the set call fails",
       "SetNetworkInterfaces",
       kSetMtu,
       "",
       kSuccess,
       "Set",
       kActionFailed,
       {},
       {}},

      {"host name",
       "GetHostname",
       "",
       R"({"[Hostname]Name":"cam"})",
       kSuccess,
       "",
       "",
       {"<tt:FromDHCP>false</tt:FromDHCP><tt:Name>cam</tt:Name>"},
       {}},
      {"host name not JSON", "GetHostname", "", "[", kSuccess, "", kActionFailed, {}, {}},
      {"host name get fails", "GetHostname", "", "", kSuccess, "Get", kActionFailed, {}, {}},
      {"no name", "SetHostname", "", "", kSuccess, "", "Sender|ter:Tag|Name|No Tag", {}, {}},
      {"underscore",
       "SetHostname",
       "<d:Name>cam_1</d:Name>",
       "",
       kSuccess,
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidHostname|"
       "The requested hostname cannot be accepted by the NVT.",
       {},
       {}},
      {"name refused by code 3",
       "SetHostname",
       "<d:Name>cam</d:Name>",
       "",
       R"({"success":false,"errors":[{"code":3}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidHostname|"
       "The requested hostname cannot be accepted by the NVT.",
       {},
       {}},
      {"name: code 5 is no address here",
       "SetHostname",
       "<d:Name>cam</d:Name>",
       "",
       R"({"success":false,"errors":[{"code":5}]})",
       "",
       kActionFailed,
       {},
       {}},
      {"name: refused without errors",
       "SetHostname",
       "<d:Name>cam</d:Name>",
       "",
       R"({"success":false})",
       "",
       kActionFailed,
       {},
       {}},
      {"name: set fails",
       "SetHostname",
       "<d:Name>cam</d:Name>",
       "",
       kSuccess,
       "Set",
       kActionFailed,
       {},
       {}},
      {"name: an error without code passes on",
       "SetHostname",
       "<d:Name>cam</d:Name>",
       "",
       R"({"success":false,"errors":[{"key":"[Hostname]Name"}]})",
       "",
       "Receiver|*",
       {},
       {}},

      {"DNS off answers FromDHCP alone",
       "GetDNS",
       "",
       R"({"[DNS]Enabled":false,"[DNS/Manual]Enabled":true,"[DNS/Manual]Servers":["192.0.2.1"]})",
       kSuccess,
       "",
       "",
       {"<Device:DNSInformation><tt:FromDHCP>false</tt:FromDHCP></Device:DNSInformation>"},
       {}},
      {"manual DNS",
       "GetDNS",
       "",
       R"({"[DNS]Enabled":true,"[DNS/Manual]Enabled":true,"[Hostname]Domain":"d.example",)"
       R"("[DNS/Manual]Servers":["192.0.2.1","2001:db8::1","dns.example"],)"
       R"("[DNS/Manual]Search":["a.example"],"[DNS/IPv4/DHCP]Servers":["192.0.2.99"]})",
       kSuccess,
       "",
       "",
       {"<tt:FromDHCP>false</tt:FromDHCP><tt:SearchDomain>d.example</tt:SearchDomain>"
        "<tt:SearchDomain>a.example</tt:SearchDomain><tt:DNSManual><tt:Type>IPv4</tt:Type>"
        "<tt:IPv4Address>192.0.2.1</tt:IPv4Address></tt:DNSManual><tt:DNSManual>"
        "<tt:Type>IPv6</tt:Type><tt:IPv6Address>2001:db8::1</tt:IPv6Address></tt:DNSManual>"
        "<tt:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>dns.example</tt:IPv4Address>"
        "</tt:DNSManual></Device:DNSInformation>"},
       {}},
      {"DNS from DHCP",
       "GetDNS",
       "",
       R"({"[DNS]Enabled":true,"[IPv4]Enabled":true,"[IPv6]Enabled":true,)"
       R"("[DNS/IPv4/DHCP]Enabled":true,"[DNS/IPv4/DHCP]Servers":["192.0.2.2"],)"
       R"("[DNS/IPv6/DHCP]Enabled":false,"[DNS/IPv6/DHCP]Servers":["2001:db8::7"],)"
       R"("[DNS/IPv6/Discovery]Enabled":true,"[DNS/IPv6/Discovery]Servers":["2001:db8::2"],)"
       R"("[DNS/IPv6/Discovery]Search":["ra.example"],"[Hostname]Domain":""})",
       kSuccess,
       "",
       "",
       {"<tt:FromDHCP>true</tt:FromDHCP><tt:SearchDomain>ra.example</tt:SearchDomain>"
        "<tt:DNSFromDHCP><tt:Type>IPv4</tt:Type><tt:IPv4Address>192.0.2.2</tt:IPv4Address>"
        "</tt:DNSFromDHCP><tt:DNSFromDHCP><tt:Type>IPv6</tt:Type>"
        "<tt:IPv6Address>2001:db8::2</tt:IPv6Address></tt:DNSFromDHCP></Device:DNSInformation>"},
       {}},
      {"DNS server that is no text passes on",
       "GetDNS",
       "",
       R"({"[DNS]Enabled":true,"[DNS/Manual]Enabled":true,"[DNS/Manual]Servers":[1]})",
       kSuccess,
       "",
       "Receiver|*",
       {},
       {}},
      {"DNS get fails", "GetDNS", "", "", kSuccess, "Get", kActionFailed, {}, {}},
      {"DNS stored",
       "SetDNS",
       kSetDnsV6,
       kBothEnabled,
       kSuccess,
       "",
       "",
       {"<Device:SetDNSResponse></Device:SetDNSResponse>"},
       {}},
      {"IPv6 not enabled",
       "SetDNS",
       kSetDnsV6,
       R"({"[IPv6]Enabled":false})",
       kSuccess,
       "",
       "Sender|ter:InvalidArgVal|IPv6 is not enabled for 2001:db8::53",
       {},
       {}},
      {"DNS code 14",
       "SetDNS",
       kSetDnsV6,
       kBothEnabled,
       R"({"success":false,"errors":[{"code":14}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidIPv6Address|Too many IPv6 addresses were specified.",
       {},
       {}},
      {"DNS code 6",
       "SetDNS",
       kSetDnsV6,
       kBothEnabled,
       R"({"success":false,"errors":[{"code":6}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidIPv6Address|The suggested IPv6 address is invalid.",
       {},
       {}},
      {"DNS flags unreadable", "SetDNS", kSetDnsV6, "nope", kSuccess, "", kActionFailed, {}, {}},
      {"DNS address missing",
       "SetDNS",
       "<d:FromDHCP>false</d:FromDHCP><d:DNSManual><t:Type>IPv4</t:Type></d:DNSManual>",
       kBothEnabled,
       kSuccess,
       "",
       "Sender|ter:Tag|ter:IPv4Address|No Tag",
       {},
       {}},

      {"manual NTP",
       "GetNTP",
       "",
       R"({"[NTP]Enabled":true,"[NTP/Manual]Enabled":true,)"
       R"("[NTP/Manual]Servers":["192.0.2.1","2001:db8::1","ntp.example"]})",
       kSuccess,
       "",
       "",
       {"<tt:FromDHCP>false</tt:FromDHCP><tt:NTPManual><tt:Type>IPv4</tt:Type>"
        "<tt:IPv4Address>192.0.2.1</tt:IPv4Address></tt:NTPManual><tt:NTPManual>"
        "<tt:Type>IPv6</tt:Type><tt:IPv6Address>2001:db8::1</tt:IPv6Address></tt:NTPManual>"
        "<tt:NTPManual><tt:Type>DNS</tt:Type><tt:DNSname>ntp.example</tt:DNSname>"
        "</tt:NTPManual></Device:NTPInformation>"},
       {}},
      {"NTP from DHCP, DHCPv4 servers off",
       "GetNTP",
       "",
       R"({"[NTP]Enabled":true,"[IPv4]Enabled":true,"[NTP/IPv4/DHCP]Enabled":false,)"
       R"("[NTP/IPv4/DHCP]Servers":["192.0.2.1"]})",
       kSuccess,
       "",
       "",
       {"<Device:NTPInformation><tt:FromDHCP>true</tt:FromDHCP></Device:NTPInformation>"},
       {}},
      {"NTP code 14 is no address fault",
       "SetNTP",
       kSetNtpV4,
       kBothEnabled,
       R"({"success":false,"errors":[{"code":14}]})",
       "",
       kActionFailed,
       {},
       {}},
      {"NTP code 5",
       "SetNTP",
       kSetNtpV4,
       kBothEnabled,
       R"({"success":false,"errors":[{"code":5}]})",
       "",
       "Sender|ter:InvalidArgVal|ter:InvalidIPv4Address|The suggested IPv4 address is invalid.",
       {},
       {}},
      {"NTP name missing",
       "SetNTP",
       "<d:FromDHCP>false</d:FromDHCP><d:NTPManual><t:Type>DNS</t:Type></d:NTPManual>",
       kBothEnabled,
       kSuccess,
       "",
       "Sender|ter:Tag|ter:DNSname|No Tag",
       {},
       {}},
      {"NTP IPv4 not enabled",
       "SetNTP",
       kSetNtpV4,
       R"({"[IPv6]Enabled":true})",
       kSuccess,
       "",
       "Sender|ter:InvalidArgVal|IPv4 is not enabled for 192.0.2.123",
       {},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SimulatedProviders::SetGetAnswer(bus_, c.getAnswer);
    SimulatedProviders::SetAnswer(bus_, c.setAnswer);
    SimulatedProviders::FailMethod(bus_, "Get", "");
    SimulatedProviders::FailMethod(bus_, "Set", "");
    if (*c.failing)
      SimulatedProviders::FailMethod(bus_, c.failing, "com.vantrel.Error.Failed");
    const std::string out = Call(c.operation, c.body);
    const std::string fault = FaultOf(out);
    if (std::string(c.fault) == "Receiver|*") {
      EXPECT_EQ(fault.rfind("Receiver|", 0), 0u) << out;
      EXPECT_EQ(fault.find("Action Failed"), std::string::npos) << out;
    } else {
      EXPECT_EQ(fault, c.fault) << out;
    }
    for (const std::string& part : c.contains)
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    for (const std::string& part : c.absent)
      EXPECT_EQ(out.find(part), std::string::npos) << part << "\n" << out;
  }
}

// The refused operations: the permission first where they need one, then
// their elements, then "not implemented".
TEST_F(NetworkOperationsTest, RefusedOperations) {
  const char* const kNotImplemented =
      "Receiver|ter:ActionNotSupported|Optional Action Not Implemented";
  const char* const kNotAuthorized = "Sender|ter:NotAuthorized|Sender not authorized";
  const struct {
    const char* operation;
    bool permitted;
    const char* fault;
  } kCases[] = {
      {"GetDynamicDNS", false, kNotImplemented},
      {"SetDynamicDNS", false, kNotAuthorized},
      {"SetDynamicDNS", true, kNotImplemented},
      {"GetZeroConfiguration", false, kNotImplemented},
      {"SetZeroConfiguration", false, kNotAuthorized},
      {"SetZeroConfiguration", true, kNotImplemented},
      {"GetDot11Capabilities", false, kNotImplemented},
      {"ScanAvailableDot11Networks", false, kNotAuthorized},
      {"ScanAvailableDot11Networks", true, kNotImplemented},
      {"GetDot11Status", false, kNotImplemented},
      {"SetHostname", false, kNotAuthorized},
      {"SetNetworkInterfaces", false, kNotAuthorized},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + (c.permitted ? " permitted" : " not permitted"));
    permissions_->allowed =
        c.permitted ? std::vector<std::string>{kNetwork} : std::vector<std::string>{"{unrelated}"};
    EXPECT_EQ(FaultOf(Call(c.operation, "", true)), c.fault);
  }
}

// A failing bus call of the interface set is told on the logger "Networking".
TEST_F(NetworkOperationsTest, InterfaceSetWarnsWhenTheDaemonFails) {
  SimulatedProviders::FailMethod(bus_, "Set", "com.vantrel.Error.Failed");
  core::MemoryAppender log;
  // Loggers stay at ERROR until a program configures logging.
  core::Logger::GetLogger("Networking")->SetLevel(core::Logger::kWarning);
  core::Logger::AddAppender(&log, false);
  const std::string out = Call("SetNetworkInterfaces", kSetMtu);
  core::Logger::RemoveAppender(&log);
  EXPECT_EQ(FaultOf(out), kActionFailed);
  std::vector<std::string> messages;
  for (int i = 0; i < log.GetMessageCount(); ++i)
    messages.push_back(log.GetMessage(i));
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "SetNetworkInterfaces unable to connect to INetworkingV2Provider"),
            messages.end())
      << ::testing::PrintToString(messages) << out;
}

// Called directly, as the dispatcher never calls them: the refused operations
// with a request or response element missing, with and without the
// permission.
TEST_F(NetworkOperationsTest, RefusedOperationsCheckTheirElements) {
  using Operation = std::function<int(struct soap*, bool request, bool response)>;
  auto op = [](auto function, auto requestType, auto responseType) -> Operation {
    return [=](struct soap* soap, bool request, bool response) {
      decltype(requestType) in{};
      decltype(responseType) out{};
      return function(soap, request ? &in : nullptr, response ? &out : nullptr);
    };
  };
  const std::map<std::string, Operation> kOperations = {
      {"GetDynamicDNS",
       op(__Device__GetDynamicDNS, _Device__GetDynamicDNS{}, _Device__GetDynamicDNSResponse{})},
      {"SetDynamicDNS",
       op(__Device__SetDynamicDNS, _Device__SetDynamicDNS{}, _Device__SetDynamicDNSResponse{})},
      {"GetZeroConfiguration", op(__Device__GetZeroConfiguration, _Device__GetZeroConfiguration{},
                                  _Device__GetZeroConfigurationResponse{})},
      {"SetZeroConfiguration", op(__Device__SetZeroConfiguration, _Device__SetZeroConfiguration{},
                                  _Device__SetZeroConfigurationResponse{})},
      {"GetDot11Capabilities", op(__Device__GetDot11Capabilities, _Device__GetDot11Capabilities{},
                                  _Device__GetDot11CapabilitiesResponse{})},
      {"ScanAvailableDot11Networks",
       op(__Device__ScanAvailableDot11Networks, _Device__ScanAvailableDot11Networks{},
          _Device__ScanAvailableDot11NetworksResponse{})},
      {"GetDot11Status",
       op(__Device__GetDot11Status, _Device__GetDot11Status{}, _Device__GetDot11StatusResponse{})},
  };
  const char* const kNotImplemented =
      "Receiver|ter:ActionNotSupported|Optional Action Not Implemented";
  const char* const kNotAuthorized = "Sender|ter:NotAuthorized|Sender not authorized";
  const char* const kNoRequest = "Sender|ter:Tag|ter:request|No Tag";
  const char* const kNoResponse = "Sender|ter:Tag|ter:response|No Tag";
  const struct {
    const char* operation;
    bool permitted, request, response;
    const char* fault;
  } kCases[] = {
      {"GetDynamicDNS", false, false, true, kNotImplemented},
      {"GetDynamicDNS", false, true, false, kNoResponse},
      {"SetDynamicDNS", false, false, false, kNotAuthorized},
      {"SetDynamicDNS", true, false, true, kNoRequest},
      {"SetDynamicDNS", true, true, false, kNotImplemented},
      {"GetZeroConfiguration", false, true, false, kNoResponse},
      {"SetZeroConfiguration", false, true, false, kNotAuthorized},
      {"SetZeroConfiguration", true, false, true, kNotImplemented},
      {"SetZeroConfiguration", true, true, false, kNoResponse},
      {"GetDot11Capabilities", false, false, true, kNotImplemented},
      {"GetDot11Capabilities", false, true, false, kNoResponse},
      {"ScanAvailableDot11Networks", false, false, false, kNotAuthorized},
      {"ScanAvailableDot11Networks", true, false, false, kNoRequest},
      {"ScanAvailableDot11Networks", true, true, false, kNoResponse},
      {"ScanAvailableDot11Networks", true, true, true, kNotImplemented},
      {"GetDot11Status", false, false, false, kNoRequest},
      {"GetDot11Status", false, true, false, kNoResponse},
      {"GetDot11Status", false, true, true, kNotImplemented},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + (c.permitted ? " permitted" : "") +
                 (c.request ? " request" : "") + (c.response ? " response" : ""));
    permissions_->allowed =
        c.permitted ? std::vector<std::string>{kNetwork} : std::vector<std::string>{"{unrelated}"};
    struct soap* soap = soap_new();
    soap->version = 2;
    soap->proxy_from = "192.0.2.7";
    std::ostringstream out;
    soap->os = &out;
    EXPECT_NE(kOperations.at(c.operation)(soap, c.request, c.response), SOAP_OK);
    soap_send_fault(soap);
    EXPECT_EQ(FaultOf(out.str()), c.fault) << out.str();
    SoapData(soap).Destroy();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
}

}  // namespace
}  // namespace tavik::vorlan
