// The network protocols, default gateways and IP address filter against the
// simulated networking provider: the request texts it receives, byte for
// byte, for a table of requests and replies, the answers and faults, and the
// certificate store's and stream configuration's follow-ups of a protocol
// change.
#include "NetworkOperationsFixture.h"
#include "tavik/vorlan/onvif/ProtocolFollowUps.h"

namespace tavik::vorlan {
namespace {

using namespace tavik::vorlan::test;

// Records the follow-ups instead of calling the store and the streams.
class RecordedFollowUps : public onvif::ProtocolFollowUps {
 public:
  RecordedFollowUps() { Replace(this); }
  ~RecordedFollowUps() override { Replace(nullptr); }
  std::string LegacyPathId() override {
    calls.push_back("LegacyPathId");
    return legacyPath;
  }
  bool SetTls(const std::string& path_id) override {
    calls.push_back("SetTls " + path_id);
    return tlsTaken;
  }
  void UpdateRtspPort() override { calls.push_back("UpdateRtspPort"); }

  std::string legacyPath = "path-1";
  bool tlsTaken = true;
  std::vector<std::string> calls;
};

struct Case {
  const char* what;
  const char* operation;
  std::string body;
  std::string getAnswer;                // "" for the simulator's own
  std::vector<std::string> setAnswers;  // one per "Set", then {"success":true}
  std::string fault;  // "" for an answer; "Receiver|*" a receiver fault of another text
  std::vector<std::string> received;
  std::vector<std::string> contains = {};
  std::vector<std::string> absent = {};
};

class NetworkProtocolFilterTest : public NetworkOperationsTest {
 protected:
  void Run(const Case& c) {
    SCOPED_TRACE(c.what);
    SimulatedProviders::SetGetAnswer(bus_, c.getAnswer);
    SimulatedProviders::QueueSetAnswers(bus_, c.setAnswers);
    SimulatedProviders::ClearCalls(bus_);
    const std::string out = Call(c.operation, c.body);
    const std::string fault = FaultOf(out);
    if (c.fault.ends_with("*")) {
      EXPECT_EQ(fault.rfind(c.fault.substr(0, c.fault.size() - 1), 0), 0u) << out;
      EXPECT_NE(fault, kActionFailed);
    } else {
      EXPECT_EQ(fault, c.fault) << out;
    }
    EXPECT_EQ(Received(), c.received);
    for (const std::string& part : c.contains)
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    for (const std::string& part : c.absent)
      EXPECT_EQ(out.find(part), std::string::npos) << part << "\n" << out;
  }
};

const char* const kProtocolKeys =
    R"(Get {"settings":["[Webserver/HTTP]Enabled","[Webserver/HTTP]Port",)"
    R"("[Webserver/HTTPS]Enabled","[Webserver/HTTPS]Port","[RTSP]Enabled","[RTSP]Port"]})";
const char* const kProtocols =
    R"({"success":true,"errors":[],"[Webserver/HTTP]Enabled":true,"[Webserver/HTTP]Port":80,)"
    R"("[Webserver/HTTPS]Enabled":false,"[Webserver/HTTPS]Port":443,"[RTSP]Enabled":true,)"
    R"("[RTSP]Port":554})";
const char* const kHttpsOn =
    R"({"success":true,"[Webserver/HTTP]Enabled":true,"[Webserver/HTTP]Port":80,)"
    R"("[Webserver/HTTPS]Enabled":true,"[Webserver/HTTPS]Port":443,"[RTSP]Enabled":true,)"
    R"("[RTSP]Port":554})";

std::string Protocol(const char* name, bool enabled, std::vector<int> ports = {}) {
  std::string text = std::string("<d:NetworkProtocols><t:Name>") + name + "</t:Name><t:Enabled>" +
                     (enabled ? "true" : "false") + "</t:Enabled>";
  for (int port : ports)
    text += "<t:Port>" + std::to_string(port) + "</t:Port>";
  return text + "</d:NetworkProtocols>";
}

std::string Failed(int code) {
  return R"({"success":false,"errors":[{"key":"[RTSP]Port","code":)" + std::to_string(code) +
         R"(,"msg":"no"}]})";
}

TEST_F(NetworkProtocolFilterTest, Protocols) {
  const struct {
    Case c;
    std::vector<std::string> followUps;
    std::string legacyPath = "path-1";
    bool tlsTaken = true;
  } kCases[] = {
      {{"get",
        "GetNetworkProtocols",
        "",
        kProtocols,
        {},
        "",
        {kProtocolKeys},
        {"<tt:Name>HTTP</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>80</tt:Port>",
         "<tt:Name>HTTPS</tt:Name><tt:Enabled>false</tt:Enabled><tt:Port>443</tt:Port>",
         "<tt:Name>RTSP</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>554</tt:Port>"}},
       {}},
      {{"get with an error entry",
        "GetNetworkProtocols",
        "",
        R"({"success":true,"errors":[{"code":1}]})",
        {},
        kActionFailed,
        {kProtocolKeys}},
       {}},
      {{"get without success",
        "GetNetworkProtocols",
        "",
        R"({"[RTSP]Port":554})",
        {},
        kActionFailed,
        {kProtocolKeys}},
       {}},
      {{"no list: nothing read", "SetNetworkProtocols", "", kProtocols, {}, "", {}}, {}},
      {{"the current values: nothing sent",
        "SetNetworkProtocols",
        Protocol("HTTP", true, {80}) + Protocol("HTTPS", false) + Protocol("RTSP", true, {554}),
        kProtocols,
        {},
        "",
        {kProtocolKeys}},
       {}},
      {{"every member, in their order",
        "SetNetworkProtocols",
        Protocol("RTSP", false, {8554}) + Protocol("HTTPS", true, {8443}) +
            Protocol("HTTP", false, {8080}),
        kProtocols,
        {},
        "",
        {kProtocolKeys,
         R"(Set {"[Webserver/HTTP]Enabled":false,"[Webserver/HTTP]Port":8080,)"
         R"("[Webserver/HTTPS]Enabled":true,"[Webserver/HTTPS]Port":8443,"[RTSP]Enabled":false,)"
         R"("[RTSP]Port":8554})"}},
       {"LegacyPathId", "SetTls path-1", "UpdateRtspPort"}},
      {{"only the RTSP port, the first of two",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {8554, 9554}),
        kProtocols,
        {},
        "",
        {kProtocolKeys, R"(Set {"[RTSP]Port":8554})"}},
       {"UpdateRtspPort"}},
      {{"a later entry overrides, one without ports keeps the port",
        "SetNetworkProtocols",
        Protocol("HTTP", true, {8080}) + Protocol("HTTP", false, {8081}) + Protocol("HTTP", false),
        kProtocols,
        {},
        "",
        {kProtocolKeys, R"(Set {"[Webserver/HTTP]Enabled":false,"[Webserver/HTTP]Port":8081})"}},
       {}},
      {{"no ports at all",
        "SetNetworkProtocols",
        Protocol("RTSP", false),
        kProtocols,
        {},
        "",
        {kProtocolKeys, R"(Set {"[RTSP]Enabled":false})"}},
       {}},
      {{"HTTPS without a legacy path",
        "SetNetworkProtocols",
        Protocol("HTTPS", true, {443}),
        kProtocols,
        {},
        "Sender|ter:InvalidArgVal|ter:ClientAuth|Trying to enable client "
        "authentication, but client authentication is not configured.",
        {kProtocolKeys}},
       {"LegacyPathId"},
       ""},
      {{"HTTPS off assigns the empty path",
        "SetNetworkProtocols",
        Protocol("HTTPS", false),
        kHttpsOn,
        {},
        "",
        {kProtocolKeys, R"(Set {"[Webserver/HTTPS]Enabled":false})"}},
       {"SetTls "}},
      {{"the store refuses the path: settings stay",
        "SetNetworkProtocols",
        Protocol("HTTPS", false),
        kHttpsOn,
        {},
        kActionFailed,
        {kProtocolKeys, R"(Set {"[Webserver/HTTPS]Enabled":false})"}},
       {"SetTls "},
       "path-1",
       false},
      {{"a name the schema does not know",
        "SetNetworkProtocols",
        Protocol("HTTP", false) + Protocol("FTP", true),
        kProtocols,
        {},
        "Sender|Validation constraint violation: invalid value in element 't:Name'",
        {}},
       {}},
      {{"port in use",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {80}),
        kProtocols,
        {Failed(11)},
        "Sender|ter:InvalidArgVal|ter:PortAlreadyInUse|The selected port is already in use.",
        {kProtocolKeys, R"(Set {"[RTSP]Port":80})"}},
       {}},
      {{"service not supported",
        "SetNetworkProtocols",
        Protocol("RTSP", false),
        kProtocols,
        {Failed(10)},
        "Sender|ter:InvalidArgVal|ter:ServiceNotSupported|The supplied network service is not "
        "supported.",
        {kProtocolKeys, R"(Set {"[RTSP]Enabled":false})"}},
       {}},
      {{"port out of range",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {70000}),
        kProtocols,
        {Failed(4)},
        "Sender|ter:InvalidArgVal|Port must be in the range [1..65535]",
        {kProtocolKeys, R"(Set {"[RTSP]Port":70000})"}},
       {}},
      {{"another code",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {8554}),
        kProtocols,
        {Failed(5)},
        kActionFailed,
        {kProtocolKeys, R"(Set {"[RTSP]Port":8554})"}},
       {}},
      {{"refused without errors",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {8554}),
        kProtocols,
        {R"({"success":false,"errors":[]})"},
        kActionFailed,
        {kProtocolKeys, R"(Set {"[RTSP]Port":8554})"}},
       {}},
      {{"an unreadable write reply",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {8554}),
        kProtocols,
        {"not json"},
        kActionFailed,
        {kProtocolKeys, R"(Set {"[RTSP]Port":8554})"}},
       {}},
      {{"current values unreadable",
        "SetNetworkProtocols",
        Protocol("RTSP", true, {8554}),
        "[1",
        {},
        kActionFailed,
        {kProtocolKeys}},
       {}},
  };
  for (const auto& k : kCases) {
    RecordedFollowUps followUps;
    followUps.legacyPath = k.legacyPath;
    followUps.tlsTaken = k.tlsTaken;
    Run(k.c);
    EXPECT_EQ(followUps.calls, k.followUps) << k.c.what;
  }
}

// The RTSP follow-up is told on the operation's logger before it runs.
TEST_F(NetworkProtocolFilterTest, RtspFollowUpIsLogged) {
  RecordedFollowUps followUps;
  SimulatedProviders::SetGetAnswer(bus_, kProtocols);
  core::MemoryAppender log;
  core::Logger::GetLogger("Device:SetNetworkProtocols")->SetLevel(core::Logger::kDebug);
  core::Logger::AddAppender(&log, false);
  const std::string out = Call("SetNetworkProtocols", Protocol("RTSP", true, {8554}));
  core::Logger::RemoveAppender(&log);
  EXPECT_EQ(FaultOf(out), "") << out;
  std::vector<std::string> messages;
  for (int i = 0; i < log.GetMessageCount(); ++i)
    messages.push_back(log.GetMessage(i));
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "Reconfiguring Pemberk to pick up port change"),
      messages.end())
      << ::testing::PrintToString(messages);
  EXPECT_EQ(followUps.calls, std::vector<std::string>{"UpdateRtspPort"});
}

// Either permission lets a client through the front web server change the
// protocols; without both nothing is read.
TEST_F(NetworkProtocolFilterTest, ProtocolPermissions) {
  RecordedFollowUps followUps;
  SimulatedProviders::SetGetAnswer(bus_, kProtocols);
  const struct {
    std::vector<std::string> allowed;
    const char* fault;
    std::vector<std::string> received;
  } kCases[] = {
      {{kNetwork}, "", {kProtocolKeys}},
      {{"{6138ed72-3613-458a-b1a8-79cba62ae49c}"}, "", {kProtocolKeys}},
      {{kHostname}, "Sender|ter:NotAuthorized|Sender not authorized", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.allowed[0]);
    permissions_->allowed = c.allowed;
    SimulatedProviders::ClearCalls(bus_);
    EXPECT_EQ(FaultOf(Call("SetNetworkProtocols", Protocol("HTTP", true, {80}), true)), c.fault);
    EXPECT_EQ(Received(), c.received);
  }
}

// Called directly, as no envelope can carry them: a protocol outside HTTP,
// HTTPS and RTSP after the current values are read, and the permission
// checked before the request element.
TEST_F(NetworkProtocolFilterTest, ProtocolRequestsOutsideTheSchema) {
  RecordedFollowUps followUps;
  SimulatedProviders::SetGetAnswer(bus_, kProtocols);
  tt__NetworkProtocol protocols[2] = {};
  protocols[0].Name = tt__NetworkProtocolType__HTTP;
  protocols[1].Name = static_cast<tt__NetworkProtocolType>(3);
  _Device__SetNetworkProtocols request{};
  request.__sizeNetworkProtocols = 2;
  request.NetworkProtocols = protocols;
  const struct {
    const char* what;
    bool permitted;
    _Device__SetNetworkProtocols* request;
    const char* fault;
    std::vector<std::string> received;
  } kCases[] = {
      {"unknown name", true, &request, "Sender|ter:InvalidArgs|Invalid Args", {kProtocolKeys}},
      {"no request", true, nullptr, "Sender|ter:Tag|ter:request|No Tag", {}},
      {"no request, no permission",
       false,
       nullptr,
       "Sender|ter:NotAuthorized|Sender not authorized",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    permissions_->allowed =
        c.permitted ? std::vector<std::string>{kNetwork} : std::vector<std::string>{"{unrelated}"};
    SimulatedProviders::ClearCalls(bus_);
    struct soap* soap = soap_new();
    soap->version = 2;
    soap->proxy_from = "192.0.2.7";
    std::ostringstream out;
    soap->os = &out;
    _Device__SetNetworkProtocolsResponse response{};
    EXPECT_NE(__Device__SetNetworkProtocols(soap, c.request, &response), SOAP_OK);
    soap_send_fault(soap);
    EXPECT_EQ(FaultOf(out.str()), c.fault) << out.str();
    SoapData(soap).Destroy();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    EXPECT_EQ(Received(), c.received);
  }
  EXPECT_TRUE(followUps.calls.empty());
}

const char* const kGatewayKeys =
    R"(Get {"settings":["[IPv4]Enabled","[IPv6]Enabled","[IPv4/Manual]Gateways",)"
    R"("[IPv4/DHCP]Enabled","[IPv4/DHCP]Gateways","[IPv6/Manual]Gateways",)"
    R"("[IPv6/Stateless]AcceptRA","[IPv6/Stateless]Gateways"]})";
const char* const kFlags = R"(Get {"settings":["[IPv4]Enabled","[IPv6]Enabled"]})";
const char* const kBothEnabled = R"({"[IPv4]Enabled":true,"[IPv6]Enabled":true})";

std::string Gateways(std::vector<std::string> v4, std::vector<std::string> v6) {
  std::string text;
  for (const auto& a : v4)
    text += "<d:IPv4Address>" + a + "</d:IPv4Address>";
  for (const auto& a : v6)
    text += "<d:IPv6Address>" + a + "</d:IPv6Address>";
  return text;
}

std::string GatewayRefused(int code) {
  return R"({"success":false,"errors":[{"key":"[IPv4/Manual]Gateways","code":)" +
         std::to_string(code) + "}]}";
}

TEST_F(NetworkProtocolFilterTest, Gateways) {
  const std::string kWritten =
      R"(Set {"[IPv4/Manual]Gateways":["ipv4:192.0.2.1"],"[IPv6/Manual]Gateways":[]})";
  const Case kCases[] = {
      {"manual and learnt, once each, in byte order",
       "GetNetworkDefaultGateway",
       "",
       R"({"[IPv4]Enabled":true,"[IPv6]Enabled":true,"[IPv4/Manual]Gateways":["9.9.9.9",)"
       R"("10.0.0.1"],"[IPv4/DHCP]Enabled":true,"[IPv4/DHCP]Gateways":["10.0.0.1","10.0.0.2"],)"
       R"("[IPv6/Manual]Gateways":["2001:db8::1"],"[IPv6/Stateless]AcceptRA":false,)"
       R"("[IPv6/Stateless]Gateways":["fe80::1"],"success":false,"errors":[{"code":1}]})",
       {},
       "",
       {kGatewayKeys},
       {"<tt:IPv4Address>10.0.0.1</tt:IPv4Address><tt:IPv4Address>10.0.0.2</tt:IPv4Address>"
        "<tt:IPv4Address>9.9.9.9</tt:IPv4Address><tt:IPv6Address>2001:db8::1</tt:IPv6Address>"
        "</"},
       {"fe80::1"}},
      {"a disabled family and learnt IPv6 gateways",
       "GetNetworkDefaultGateway",
       "",
       R"({"[IPv4]Enabled":false,"[IPv6]Enabled":true,"[IPv4/Manual]Gateways":["192.0.2.1"],)"
       R"("[IPv6/Stateless]AcceptRA":true,"[IPv6/Stateless]Gateways":["fe80::1","fe80::1"]})",
       {},
       "",
       {kGatewayKeys},
       {"<tt:IPv6Address>fe80::1</tt:IPv6Address></"},
       {"192.0.2.1", "<tt:IPv4Address>"}},
      {"an entry that is no text",
       "GetNetworkDefaultGateway",
       "",
       R"({"[IPv4]Enabled":true,"[IPv4/Manual]Gateways":[1]})",
       {},
       kActionFailed,
       {kGatewayKeys}},
      {"both families, empty entries skipped",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1", "", "192.0.2.2"}, {"2001:db8::1"}),
       kBothEnabled,
       {},
       "",
       {kFlags, R"(Set {"[IPv4/Manual]Gateways":["ipv4:192.0.2.1","ipv4:192.0.2.2"],)"
                R"("[IPv6/Manual]Gateways":["ipv6:2001:db8::1"]})"}},
      {"only IPv6 clears IPv4, texts escaped",
       "SetNetworkDefaultGateway",
       Gateways({}, {"a&quot;b\\c"}),
       kBothEnabled,
       {},
       "",
       {kFlags, R"(Set {"[IPv4/Manual]Gateways":[],"[IPv6/Manual]Gateways":["ipv6:a\"b\\c"]})"}},
      {"nothing given clears both",
       "SetNetworkDefaultGateway",
       "",
       kBothEnabled,
       {},
       "",
       {kFlags, R"(Set {"[IPv4/Manual]Gateways":[],"[IPv6/Manual]Gateways":[]})"}},
      {"IPv6 while IPv6 is off",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {"2001:db8::1"}),
       R"({"[IPv4]Enabled":true})",
       {},
       "Sender|ter:InvalidArgVal|IPv6 is not enabled",
       {kFlags}},
      {"IPv4 while IPv4 is off",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       R"({"[IPv6]Enabled":true})",
       {},
       "Sender|ter:InvalidArgVal|IPv4 is not enabled",
       {kFlags}},
      {"refused without errors is success",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       kBothEnabled,
       {R"({"success":false,"errors":[]})"},
       "",
       {kFlags, kWritten}},
      {"code 5",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       kBothEnabled,
       {GatewayRefused(5)},
       "Sender|ter:InvalidArgVal|ter:InvalidGatewayAddress|The suggested IPv4 address is invalid.",
       {kFlags, kWritten}},
      {"code 6",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       kBothEnabled,
       {GatewayRefused(6)},
       "Sender|ter:InvalidArgVal|ter:InvalidGatewayAddress|The suggested IPv6 address is invalid.",
       {kFlags, kWritten}},
      {"code 14",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       kBothEnabled,
       {GatewayRefused(14)},
       "Sender|ter:InvalidArgVal|ter:InvalidGatewayAddress|Too many gateways were specified.",
       {kFlags, kWritten}},
      {"another code",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       kBothEnabled,
       {GatewayRefused(2)},
       "Sender|ter:InvalidArgVal|ter:InvalidGatewayAddress|The supplied gateway address was "
       "invalid.",
       {kFlags, kWritten}},
      {"an error entry that is no object",
       "SetNetworkDefaultGateway",
       Gateways({"192.0.2.1"}, {}),
       kBothEnabled,
       {R"({"success":false,"errors":[5]})"},
       kActionFailed,
       {kFlags, kWritten}},
  };
  for (const Case& c : kCases)
    Run(c);
}

// A failing bus call on a write passes on as a receiver fault with the bus's
// own text; on a read it fails the action.
TEST_F(NetworkProtocolFilterTest, BusFailures) {
  RecordedFollowUps followUps;
  SimulatedProviders::SetGetAnswer(bus_, kBothEnabled);
  SimulatedProviders::FailMethod(bus_, "Set", "com.vantrel.Error.Failed");
  const std::string gateway =
      FaultOf(Call("SetNetworkDefaultGateway", Gateways({"192.0.2.1"}, {})));
  EXPECT_EQ(gateway.rfind("Receiver|", 0), 0u) << gateway;
  EXPECT_NE(gateway, kActionFailed);
  EXPECT_NE(gateway.find("networkingV2::Set failed"), std::string::npos) << gateway;
  SimulatedProviders::FailMethod(bus_, "Get", "com.vantrel.Error.Failed");
  for (const char* operation : {"GetNetworkProtocols", "GetNetworkDefaultGateway",
                                "GetIPAddressFilter", "SetNetworkDefaultGateway"}) {
    EXPECT_EQ(FaultOf(Call(operation, "")), kActionFailed) << operation;
  }
  EXPECT_TRUE(followUps.calls.empty());
}

const char* const kFilterKeys =
    R"(Get {"settings":["[IPv4]Enabled","[IPv6]Enabled","[IPTables/Allow]IPv4List",)"
    R"("[IPTables/Deny]IPv4List","[IPTables/Allow]IPv6List","[IPTables/Deny]IPv6List"]})";

std::string Filter(const char* type, std::vector<std::string> v4, std::vector<std::string> v6) {
  std::string text = std::string("<d:IPAddressFilter><t:Type>") + type + "</t:Type>";
  for (const auto& a : v4) {
    const auto slash = a.find('/');
    text += "<t:IPv4Address><t:Address>" + a.substr(0, slash) + "</t:Address><t:PrefixLength>" +
            a.substr(slash + 1) + "</t:PrefixLength></t:IPv4Address>";
  }
  for (const auto& a : v6) {
    const auto slash = a.find('/');
    text += "<t:IPv6Address><t:Address>" + a.substr(0, slash) + "</t:Address><t:PrefixLength>" +
            a.substr(slash + 1) + "</t:PrefixLength></t:IPv6Address>";
  }
  return text + "</d:IPAddressFilter>";
}

const char* const kDenyFilter =
    R"({"[IPv4]Enabled":true,"[IPv6]Enabled":true,"[IPTables/Allow]IPv4List":[],)"
    R"("[IPTables/Deny]IPv4List":["192.0.2.1/32","10.0.0.0"],"[IPTables/Allow]IPv6List":[],)"
    R"("[IPTables/Deny]IPv6List":["2001:db8::/32"]})";
const char* const kAllowFilter =
    R"({"[IPv4]Enabled":true,"[IPv6]Enabled":false,"[IPTables/Allow]IPv4List":)"
    R"(["192.0.2.1/32","192.0.2.7"],"[IPTables/Deny]IPv4List":["0.0.0.0/0"],)"
    R"("[IPTables/Allow]IPv6List":["2001:db8::1/128"],"[IPTables/Deny]IPv6List":["::/0"]})";
const char* const kOneAllowed =
    R"({"[IPv6]Enabled":true,"[IPTables/Allow]IPv4List":["192.0.2.1/32"]})";

std::string Written(const char* type, const std::string& v4, const std::string& v6) {
  return std::string(R"(Set {"[IPTables/)") + type + R"(]IPv4List":[)" + v4 + R"(],"[IPTables/)" +
         type + R"(]IPv6List":[)" + v6 + "]}";
}

TEST_F(NetworkProtocolFilterTest, AddressFilter) {
  const char* const kInvalid4 =
      "Sender|ter:InvalidArgVal|ter:InvalidIPv4Address|The suggested IPv4 address is invalid.";
  const char* const kInvalid6 =
      "Sender|ter:InvalidArgVal|ter:InvalidIPv6Address|The suggested IPv6 address is invalid.";
  const char* const kNo4 =
      "Sender|ter:InvalidArgVal|ter:NoIPv4Address|The IPv4 address to be removed does not exist.";
  const char* const kNo6 =
      "Sender|ter:InvalidArgVal|ter:NoIPv6Address|The IPv6 address to be removed does not exist.";
  const char* const kInvalidArgs = "Sender|ter:InvalidArgs|Invalid Args";
  const Case kCases[] = {
      {"empty allow lists: the deny filter",
       "GetIPAddressFilter",
       "",
       kDenyFilter,
       {},
       "",
       {kFilterKeys},
       {"<tt:Type>Deny</tt:Type><tt:IPv4Address><tt:Address>192.0.2.1</tt:Address>"
        "<tt:PrefixLength>32</tt:PrefixLength></tt:IPv4Address><tt:IPv4Address>"
        "<tt:Address>10.0.0.0</tt:Address><tt:PrefixLength>24</tt:PrefixLength></tt:IPv4Address>"
        "<tt:IPv6Address><tt:Address>2001:db8::</tt:Address><tt:PrefixLength>32</tt:PrefixLength>"
        "</tt:IPv6Address></"}},
      {"the allow filter, IPv6 off",
       "GetIPAddressFilter",
       "",
       kAllowFilter,
       {},
       "",
       {kFilterKeys},
       {"<tt:Type>Allow</tt:Type><tt:IPv4Address><tt:Address>192.0.2.1</tt:Address>"
        "<tt:PrefixLength>32</tt:PrefixLength></tt:IPv4Address><tt:IPv4Address>"
        "<tt:Address>192.0.2.7</tt:Address><tt:PrefixLength>24</tt:PrefixLength>"
        "</tt:IPv4Address></"},
       {"0.0.0.0", "IPv6Address"}},
      {"an entry that is no text",
       "GetIPAddressFilter",
       "",
       R"({"[IPTables/Deny]IPv4List":[true]})",
       {},
       kActionFailed,
       {kFilterKeys}},
      {"add to a deny filter whatever the type",
       "AddIPAddressFilter",
       Filter("Allow", {"192.0.2.9/32"}, {"2001:db8::9/64"}),
       kDenyFilter,
       {},
       "",
       {kFilterKeys, Written("Deny", R"("192.0.2.1/32","10.0.0.0","192.0.2.9/32")",
                             R"("2001:db8::/32","2001:db8::9/64")")}},
      {"add leaves the checks to the daemon",
       "AddIPAddressFilter",
       Filter("Deny", {"a\"b/40"}, {}),
       kOneAllowed,
       {R"({"success":false,"errors":[{"code":5}]})"},
       kInvalid4,
       {kFilterKeys, Written("Allow", R"("192.0.2.1/32","a\"b/40")", "")}},
      {"add over an entry that is no text",
       "AddIPAddressFilter",
       Filter("Deny", {"192.0.2.9/32"}, {}),
       R"({"[IPTables/Allow]IPv4List":[1]})",
       {},
       "Receiver|*",
       {kFilterKeys}},
      {"remove prefix 0",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/0"}, {}),
       kDenyFilter,
       {},
       kInvalid4,
       {kFilterKeys}},
      {"remove prefix 33",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/33"}, {}),
       kDenyFilter,
       {},
       kInvalid4,
       {kFilterKeys}},
      {"remove an IPv6 address as IPv4",
       "RemoveIPAddressFilter",
       Filter("Deny", {"2001:db8::1/32"}, {}),
       kDenyFilter,
       {},
       kInvalid4,
       {kFilterKeys}},
      {"remove prefixes 1 and 32",
       "RemoveIPAddressFilter",
       Filter("Deny", {"128.0.0.0/1", "192.0.2.1/32"}, {}),
       R"({"[IPTables/Deny]IPv4List":["128.0.0.0/1","192.0.2.1/32","192.0.2.1/32","10.0.0.1/8"]})",
       {},
       "",
       {kFilterKeys, Written("Deny", R"("10.0.0.1/8")", "")}},
      {"remove IPv6 prefix 7",
       "RemoveIPAddressFilter",
       Filter("Deny", {}, {"2001:db8::/7"}),
       kDenyFilter,
       {},
       kInvalid6,
       {kFilterKeys}},
      {"remove IPv6 prefixes 8 and 128",
       "RemoveIPAddressFilter",
       Filter("Deny", {}, {"2001:db8::/8", "2001:db8::1/128"}),
       R"({"[IPTables/Deny]IPv6List":["2001:db8::/8","2001:db8::1/128","::1/128"]})",
       {},
       "",
       {kFilterKeys, Written("Deny", "", R"("::1/128")")}},
      {"remove two of which one exists",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/32", "192.0.2.99/32"}, {}),
       kDenyFilter,
       {},
       "",
       {kFilterKeys, Written("Deny", R"("10.0.0.0")", R"("2001:db8::/32")")}},
      {"remove two of which none exists",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.98/32", "192.0.2.99/32"}, {}),
       kDenyFilter,
       {},
       kNo4,
       {kFilterKeys}},
      {"remove matches the stored text exactly",
       "RemoveIPAddressFilter",
       Filter("Deny", {"10.0.0.0/24"}, {}),
       kDenyFilter,
       {},
       kNo4,
       {kFilterKeys}},
      {"remove a missing IPv6 address",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/32"}, {"2001:db8::/33"}),
       kDenyFilter,
       {},
       kNo6,
       {kFilterKeys}},
      {"remove from the allow filter",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/32"}, {}),
       kAllowFilter,
       {},
       "",
       {kFilterKeys, Written("Allow", R"("192.0.2.7")", R"("2001:db8::1/128")")}},
      {"remove the last allow entry",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/32"}, {}),
       kOneAllowed,
       {},
       kInvalidArgs,
       {kFilterKeys}},
      {"remove over entries that are no text",
       "RemoveIPAddressFilter",
       Filter("Deny", {"192.0.2.1/32"}, {}),
       R"({"[IPTables/Deny]IPv4List":[5,"192.0.2.1/32"],"[IPTables/Deny]IPv6List":[null]})",
       {},
       "",
       {kFilterKeys, Written("Deny", R"("")", R"("")")}},
      {"set deny with nothing",
       "SetIPAddressFilter",
       Filter("Deny", {}, {}),
       kAllowFilter,
       {},
       "",
       {kFilterKeys, Written("Allow", "", ""), Written("Deny", "", "")}},
      {"set allow",
       "SetIPAddressFilter",
       Filter("Allow", {"192.0.2.5/32"}, {"2001:db8::5/128"}),
       kDenyFilter,
       {},
       "",
       {kFilterKeys, kFlags, Written("Deny", R"("0.0.0.0/0")", R"("::/0")"),
        Written("Allow", R"("192.0.2.5/32")", R"("2001:db8::5/128")")}},
      {"set allow with nothing",
       "SetIPAddressFilter",
       Filter("Allow", {}, {}),
       kDenyFilter,
       {},
       kInvalidArgs,
       {kFilterKeys, kFlags}},
      {"set allow with only IPv6 while IPv6 is off",
       "SetIPAddressFilter",
       Filter("Allow", {}, {"2001:db8::5/128"}),
       kAllowFilter,
       {},
       kInvalidArgs,
       {kFilterKeys, kFlags}},
      {"a refused switch changes nothing more",
       "SetIPAddressFilter",
       Filter("Deny", {"192.0.2.5/32"}, {}),
       kAllowFilter,
       {R"({"success":false,"errors":[]})"},
       kActionFailed,
       {kFilterKeys, Written("Allow", "", "")}},
  };
  for (const Case& c : kCases)
    Run(c);
}

// A replace the daemon refuses writes the lists read before back (only the
// lists: the daemon refuses the reply's other members); the replace's fault
// is answered unless the restore fails too.
TEST_F(NetworkProtocolFilterTest, RefusedReplaceRestoresTheLists) {
  const std::string before =
      R"({"success":true,"errors":[],"[IPv4]Enabled":true,"[IPv6]Enabled":false,)"
      R"("[IPTables/Allow]IPv4List":["192.0.2.1/32"],"[IPTables/Deny]IPv4List":["0.0.0.0/0"],)"
      R"("[IPTables/Allow]IPv6List":[],"[IPTables/Deny]IPv6List":["::/0"]})";
  const std::string body = Filter("Allow", {"300.0.0.1/32"}, {});
  const std::vector<std::string> sent = {kFilterKeys, kFlags,
                                         Written("Deny", R"("0.0.0.0/0")", R"("::/0")"),
                                         Written("Allow", R"("300.0.0.1/32")", "")};
  const struct {
    const char* what;
    std::vector<std::string> answers;
    const char* fault;
  } kCases[] = {
      {"restored",
       {R"({"success":true})", R"({"success":false,"errors":[{"code":5}]})", R"({"success":true})"},
       "Sender|ter:InvalidArgVal|ter:InvalidIPv4Address|The suggested IPv4 address is invalid."},
      {"the restore fails too",
       {R"({"success":true})", R"({"success":false,"errors":[{"code":5}]})",
        R"({"success":false,"errors":[]})"},
       kActionFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SimulatedProviders::SetGetAnswer(bus_, before);
    SimulatedProviders::QueueSetAnswers(bus_, c.answers);
    SimulatedProviders::ClearCalls(bus_);
    EXPECT_EQ(FaultOf(Call("SetIPAddressFilter", body)), c.fault);
    std::vector<std::string> received = Received();
    ASSERT_EQ(received.size(), sent.size() + 1);
    const std::string restore = received.back().substr(4);
    received.pop_back();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(received.back().rfind("Set ", 0), 0u);
    EXPECT_EQ(nlohmann::json::parse(restore),
              nlohmann::json::parse(
                  R"({"[IPTables/Allow]IPv4List":["192.0.2.1/32"],"[IPTables/Deny]IPv4List":)"
                  R"(["0.0.0.0/0"],"[IPTables/Allow]IPv6List":[],"[IPTables/Deny]IPv6List":)"
                  R"(["::/0"]})"))
        << restore;
  }
}

// The IP filter changes need the request's IPAddressFilter member.
TEST_F(NetworkProtocolFilterTest, FilterMemberRequired) {
  SimulatedProviders::SetGetAnswer(bus_, kDenyFilter);
  EXPECT_EQ(FaultOf(Call("SetIPAddressFilter", "")), "Sender|ter:Tag|ter:IPAddressFilter|No Tag");
  EXPECT_EQ(FaultOf(Call("AddIPAddressFilter", "")), "Sender|ter:Tag|IPAddressFilter|No Tag");
  EXPECT_EQ(FaultOf(Call("RemoveIPAddressFilter", "")), "Sender|ter:Tag|IPAddressFilter|No Tag");
  EXPECT_TRUE(Received().empty());
}

}  // namespace
}  // namespace tavik::vorlan
