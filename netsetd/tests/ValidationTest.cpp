// The validators of single values and the value rules, with the messages a
// client sees. None of them reads the settings store.

#include "netsetd/Validation.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "NetsetdTestSupport.h"
#include "netsetd/Response.h"

namespace netsetd {
namespace {

using testing::Json;
using testing::Named;
using testing::Parse;
using testing::Text;

struct Case {
  validate_func_t validator;
  const char* key;
  std::string value;
  bool passes;
  std::string errors;  // the response's "errors" array
  std::string after;   // the value afterwards; empty: unchanged
};

std::string E(const char* key, int code, const std::string& msg) {
  return std::string("{\"key\":\"") + key + "\",\"code\":" + std::to_string(code) + ",\"msg\":\"" +
         msg + "\"}";
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    Named item(c.key, c.value);
    ASSERT_NE(item.Item(), nullptr);
    Json response(json_response_new());
    EXPECT_EQ(c.validator(item.Item(), response.get()), c.passes ? 1 : 0);
    EXPECT_EQ(Text(cJSON_GetObjectItem(response.get(), "errors")), "[" + c.errors + "]");
    EXPECT_EQ(item.ValueText(), c.after.empty() ? Text(Parse(c.value).get()) : c.after);
  }
}

TEST(ValidationTest, TypesAndRanges) {
  constexpr const char* kApply = "[Settings]Apply";
  constexpr const char* kMtu = "[NIC/eth0]MTU";
  constexpr const char* kPort = "[RTSP]Port";
  constexpr const char* kSpeed = "[NIC/eth0/Manual]LinkSpeed";
  RunCases({
      {verify_is_bool, kApply, "true", true, "", ""},
      {verify_is_bool, kApply, "false", true, "", ""},
      {verify_is_bool, kApply, "1", false, E(kApply, 3, "Value wasn't a boolean"), ""},
      {verify_is_bool, kApply, "null", false, E(kApply, 3, "Value wasn't a boolean"), ""},
      {verify_is_number, kSpeed, "100", true, "", ""},
      {verify_is_number, kSpeed, "\"100\"", false, E(kSpeed, 3, "Value wasn't a number"), ""},
      {verify_mtu, kMtu, "1200", true, "", ""},
      {verify_mtu, kMtu, "1500", true, "", ""},
      {verify_mtu, kMtu, "1199", false, E(kMtu, 4, "Invalid MTU (1199) (must be 1200 to 1500)"),
       ""},
      {verify_mtu, kMtu, "1501", false, E(kMtu, 4, "Invalid MTU (1501) (must be 1200 to 1500)"),
       ""},
      {verify_mtu, kMtu, "\"x\"", false,
       E(kMtu, 3, "Value wasn't a number") + "," +
           E(kMtu, 4, "Invalid MTU (0) (must be 1200 to 1500)"),
       ""},
      {verify_port, kPort, "1", true, "", ""},
      {verify_port, kPort, "65535", true, "", ""},
      {verify_port, kPort, "0", false, E(kPort, 4, "Port out of range"), ""},
      {verify_port, kPort, "65536", false, E(kPort, 4, "Port out of range"), ""},
      {verify_port, kPort, "\"80\"", false, E(kPort, 4, "Port out of range"), ""},
  });
}

TEST(ValidationTest, AddressesNetmasksAndHostNames) {
  constexpr const char* kAddress = "[IPv4/Manual]Address";
  constexpr const char* kMask = "[IPv4/Manual]Netmask";
  constexpr const char* kName = "[Hostname]Name";
  constexpr const char* kDomain = "[Hostname]Domain";
  const std::string k64(64, 'a');
  const std::string k63(63, 'a');
  RunCases({
      {verify_ipv4_or_null, kAddress, "null", true, "", ""},
      {verify_ipv4_or_null, kAddress, "\"192.168.1.10\"", true, "", ""},
      {verify_ipv4_or_null, kAddress, "\"239.255.255.255\"", true, "", ""},
      {verify_ipv4_or_null, kAddress, "\"240.0.0.0\"", false,
       E(kAddress, 3, "String '240.0.0.0' wasn't a valid IPv4 address"), ""},
      {verify_ipv4_or_null, kAddress, "\"127.0.0.1\"", false,
       E(kAddress, 3, "String '127.0.0.1' wasn't a valid IPv4 address"), ""},
      {verify_ipv4_or_null, kAddress, "\"0.1.2.3\"", false,
       E(kAddress, 3, "String '0.1.2.3' wasn't a valid IPv4 address"), ""},
      {verify_ipv4_or_null, kAddress, "\"192.168.01.1\"", false,
       E(kAddress, 3, "String '192.168.01.1' wasn't a valid IPv4 address"), ""},
      {verify_ipv4_or_null, kAddress, "\"192.168.1.256\"", false,
       E(kAddress, 3, "String '192.168.1.256' wasn't a valid IPv4 address"), ""},
      {verify_ipv4_or_null, kAddress, "5", false, E(kAddress, 3, "Value wasn't a string"), ""},
      {verify_netmask, kMask, "24", true, "", ""},
      {verify_netmask, kMask, "\"255.255.255.0\"", true, "", "24"},
      {verify_netmask, kMask, "\"255.255.254.0\"", true, "", "23"},
      {verify_netmask, kMask, "\"255.0.255.0\"", false,
       E(kMask, 3, "Value was neither an IPv4 netmask nor a length of such"), ""},
      {verify_netmask, kMask, "32", false, E(kMask, 3, "Value wasn't a valid ipv4 netmask length"),
       ""},
      {verify_netmask, kMask, "\"255.255.255.255\"", false,
       E(kMask, 3, "Value wasn't a valid ipv4 netmask length"), "32"},
      {verify_netmask, kMask, "0", false, E(kMask, 3, "Value wasn't a valid ipv4 netmask length"),
       ""},
      {verify_netmask, kMask, "null", false,
       E(kMask, 3, "Value was neither an IPv4 netmask nor a length of such"), ""},
      {verify_hostname, kName, "\"camera-1.example_net\"", true, "", ""},
      {verify_hostname, kName, "\"" + k63 + "\"", true, "", ""},
      {verify_hostname, kName, "\"" + k64 + "\"", false,
       E(kName, 3, "Value wasn't a valid hostname"), ""},
      {verify_hostname, kName, "\"1234\"", false, E(kName, 3, "Value wasn't a valid hostname"), ""},
      {verify_hostname, kName, "\"1.2.3.4\"", false, E(kName, 3, "Value wasn't a valid hostname"),
       ""},
      {verify_hostname, kName, "\"-cam\"", false, E(kName, 3, "Value wasn't a valid hostname"), ""},
      {verify_hostname, kName, "\"cam;reboot\"", false,
       E(kName, 3, "Value wasn't a valid hostname"), ""},
      {verify_hostname, kName, "null", false, E(kName, 3, "Hostname value was NULL"), ""},
      {verify_domain, kDomain, "3", false, E(kDomain, 3, "Value wasn't a string"), ""},
      {verify_domain, kDomain, "\"example.com\"", true, "", ""},
  });
}

TEST(ValidationTest, FileNamesMustNameRegularFilesThatAreSafeInConfiguration) {
  constexpr const char* kCert = "[Webserver/HTTPS]Certificate";
  char dir_pattern[] = "/tmp/netsetd-file.XXXXXX";
  const std::string dir = ::mkdtemp(dir_pattern);
  const std::string plain = dir + "/cert.pem";
  const std::string quoted = dir + "/a\"b.pem";
  const std::string slashed = dir + "/a\\b.pem";
  const std::string broken = dir + "/a\nb.pem";
  for (const std::string& path : {plain, quoted, slashed, broken}) {
    std::ofstream(path) << "x";
  }
  auto js = [](const std::string& s) { return Text(Json(cJSON_CreateString(s.c_str())).get()); };
  RunCases({
      {verify_is_file, kCert, "null", true, "", ""},
      {verify_is_file, kCert, js(plain), true, "", ""},
      {verify_is_file, kCert, js(dir), false, E(kCert, 4, "Not a file"), ""},
      {verify_is_file, kCert, js(dir + "/missing"), false, E(kCert, 4, "Not a file"), ""},
      {verify_is_file, kCert, js(quoted), false, E(kCert, 4, "Not a file"), ""},
      {verify_is_file, kCert, js(slashed), false, E(kCert, 4, "Not a file"), ""},
      {verify_is_file, kCert, js(broken), false, E(kCert, 4, "Not a file"), ""},
      {verify_is_file, kCert, "1", false, E(kCert, 3, "Value isn't a string"), ""},
  });
}

TEST(ValidationTest, PortLists) {
  constexpr const char* kKey = "[IPTables/Allow]UdpSourcePorts";
  const std::string kRange = E(kKey, 4, "JSON array had a value which wasn't a port range");
  RunCases({
      {verify_port_list, kKey, "[2049, [6700, 8000]]", true, "", ""},
      {verify_port_list, kKey, "[]", true, "", ""},
      {verify_port_list, kKey, "[[8000, 6700]]", false, kRange, ""},
      {verify_port_list, kKey, "[[6700, 8000, 9000]]", false, kRange, ""},
      {verify_port_list, kKey, "[[6700, 6700]]", false, kRange, ""},
      {verify_port_list, kKey, "[[0, 10]]", false, kRange, ""},
      {verify_port_list, kKey, "[[1, \"2\"]]", false, kRange, ""},
      {verify_port_list, kKey, "[70000]", false,
       E(kKey, 4, "JSON array had number which is invalid as a port"), ""},
      {verify_port_list, kKey, "[\"22\"]", false,
       E(kKey, 3, "JSON array had a non-numeric (or range) value"), ""},
      {verify_port_list, kKey, "{}", false, E(kKey, 3, "Value wasn't a JSON array"), ""},
  });
}

TEST(ValidationTest, FirewallPrefixLists) {
  constexpr const char* k4 = "[IPTables/Allow]IPv4List";
  constexpr const char* k6 = "[IPTables/Deny]IPv6List";
  std::string seventeen = "[";
  for (int i = 0; i < 17; ++i) {
    seventeen += std::string(i ? "," : "") + "\"10.0.0." + std::to_string(i + 1) + "/32\"";
  }
  seventeen += "]";
  RunCases({
      {verify_ipv4_prefixes, k4, "[\"192.168.0.0/16\",\"0.0.0.0/0\",\"10.1.2.3/32\"]", true, "",
       ""},
      {verify_ipv4_prefixes, k4, "[\"192.168.0.1\"]", false,
       E(k4, 5, "'192.168.0.1' doesn't include a prefix length"), ""},
      {verify_ipv4_prefixes, k4, "[\"127.0.0.1/8\"]", false,
       E(k4, 5, "'127.0.0.1/8' doesn't contain a valid ipv4 address"), ""},
      {verify_ipv4_prefixes, k4, "[\"0.0.0.0/8\"]", false,
       E(k4, 5, "'0.0.0.0/8' doesn't contain a valid ipv4 address"), ""},
      {verify_ipv4_prefixes, k4, "[\"10.0.0.0/33\"]", false,
       E(k4, 5, "'10.0.0.0/33' doesn't contain a valid prefix length"), ""},
      {verify_ipv4_prefixes, k4, "[\"10.0.0.0/+8\"]", false,
       E(k4, 5, "'10.0.0.0/+8' doesn't contain a valid prefix length"), ""},
      {verify_ipv4_prefixes, k4, "[\"10.0.0.0/\"]", false,
       E(k4, 5, "'10.0.0.0/' doesn't contain a valid prefix length"), ""},
      {verify_ipv4_prefixes, k4, seventeen, false,
       E(k4, 14, "There are too many elements in the provided array."), ""},
      {verify_ipv4_prefixes, k4, "[1]", false,
       E(k4, 3, "Found unexpected non-string in JSON array"), ""},
      {verify_ipv6_prefixes, k6, "[\"2001:db8::/32\",\"::/0\"]", true, "", ""},
      {verify_ipv6_prefixes, k6, "[\"2001:db8::\"]", false,
       E(k6, 6, "'2001:db8::' doesn't include a prefix length"), ""},
      {verify_ipv6_prefixes, k6, "[\"2001:zz8::/32\"]", false,
       E(k6, 6, "'2001:zz8::/32' doesn't contain a valid ipv6 address"), ""},
      {verify_ipv6_prefixes, k6, "[\"2001:db8::/129\"]", false,
       E(k6, 6, "'2001:db8::/129' doesn't contain a valid prefix length"), ""},
  });
}

TEST(ValidationTest, UnicastIpv6AddressLists) {
  constexpr const char* kKey = "[IPv6/Manual]Addresses";
  RunCases({
      {verify_unicast6_arr, kKey, "[\"2001:db8::5/64\",\"fd00::1/128\"]", true, "", ""},
      {verify_unicast6_arr, kKey, "[\"2001:db8::5/0\"]", false,
       E(kKey, 6, "'2001:db8::5/0' doesn't contain a valid prefix length"), ""},
      {verify_unicast6_arr, kKey, "[\"::1/128\"]", false,
       E(kKey, 6, "Cannot use localhost address ::1 for eth0"), ""},
      {verify_unicast6_arr, kKey, "[\"::/64\"]", false,
       E(kKey, 6, "Cannot use undefined address ::0 for eth0"), ""},
      {verify_unicast6_arr, kKey, "[\"ff02::1/64\"]", false,
       E(kKey, 6, "Cannot use multicast addresses for eth0"), ""},
      {verify_unicast6_arr, kKey, "[\"nonsense/64\"]", false,
       E(kKey, 6, "'nonsense/64' doesn't contain a valid ipv6 address") + "," +
           E(kKey, 1, "Couldn't convert an address for evaluation"),
       ""},
  });
}

TEST(ValidationTest, ServerListsStripTheirPrefixesAndCountTheirElements) {
  constexpr const char* kNtp = "[NTP/Manual]Servers";
  constexpr const char* kGw4 = "[IPv4/DHCP]Gateways";
  constexpr const char* kDns = "[DNS/Manual]Servers";
  constexpr const char* kSearch = "[DNS/Manual]Search";
  const std::string long_name(245, '1');
  const std::string domain60(60, 'd');
  RunCases({
      {verify_ntp_servers_any, kNtp,
       "[\"ipv4:10.0.0.1\",\"ipv6:2001:db8::1\",\"host:ntp.example\"]", true, "",
       "[\"10.0.0.1\",\"2001:db8::1\",\"ntp.example\"]"},
      {verify_ntp_servers_any, kNtp, "[\"pool.ntp.org\",\"10.0.0.1\",\"fe80::1\"]", true, "", ""},
      {verify_ntp_servers_any, kNtp, "[\"ipv4:10.0.0.300\"]", false,
       E(kNtp, 5, "'10.0.0.300' isn't a valid ipv4 address"), "[\"10.0.0.300\"]"},
      {verify_ntp_servers_any, kNtp, "[\"ipv6:2001::db8::1\"]", false,
       E(kNtp, 6, "'2001::db8::1' isn't a valid ipv6 address"), "[\"2001::db8::1\"]"},
      {verify_ntp_servers_any, kNtp, "[\"host:1234\"]", false,
       E(kNtp, 3, "'1234' isn't a valid server name"), "[\"1234\"]"},
      {verify_ntp_servers_any, kNtp, "[\"bad name\"]", false,
       E(kNtp, 3, "'bad name' isn't a valid server name or ip"), ""},
      {verify_ntp_servers_any, kNtp, "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"]", true, "", ""},
      {verify_ntp_servers_any, kNtp, "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\"]", false,
       E(kNtp, 14, "Too many NTP servers provided in array"), ""},
      {verify_servers_host_ipv4, kGw4, "[\"ipv6:2001:db8::1\"]", false,
       E(kGw4, 3, "'ipv6:2001:db8::1' isn't a valid server name or ip"), ""},
      {verify_servers_host_ipv4, kGw4, "[\"gw.local\",\"10.0.0.1\",\"ipv4:10.0.0.2\"]", true, "",
       "[\"gw.local\",\"10.0.0.1\",\"10.0.0.2\"]"},
      {verify_dns_servers_any, kDns, "[\"10.0.0.1\",\"10.0.0.2\",\"2001:db8::1\"]", true, "", ""},
      {verify_dns_servers_any, kDns, "[\"10.0.0.1\",\"10.0.0.2\",\"10.0.0.3\",\"10.0.0.4\"]", false,
       E(kDns, 14, "Too many DNS servers provided in array"), ""},
      {verify_dns_servers_any, kDns, "[\"dns.example\"]", false,
       E(kDns, 3, "'dns.example' isn't a valid server name or ip"), ""},
      {verify_dns_servers_ipv4, kDns, "[\"" + long_name + "\"]", false,
       E(kDns, 3, "'" + long_name + "' isn't a valid server name or ip") + "," +
           E(kDns, 14, "DNS server name too long"),
       ""},
      {verify_search_domains, kSearch, "[\"a.example\",\"b.example\"]", true, "", ""},
      {verify_search_domains, kSearch, "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"]", false,
       E(kSearch, 14, "Too many DNS servers provided in array"), ""},
      {verify_search_domains, kSearch,
       "[\"" + domain60 + "\",\"" + domain60 + "\",\"" + domain60 + "\",\"" + domain60 + "\"]",
       true, "", ""},
      {verify_search_domains, kSearch,
       "[\"" + domain60 + "\",\"" + domain60 + "\",\"" + domain60 + "\",\"" + domain60 +
           "\",\"abcdefghi\"]",
       false, E(kSearch, 14, "Search domains are too long"), ""},
      {verify_search_domains, kSearch, "[\"10.0.0.1\"]", false,
       E(kSearch, 3, "'10.0.0.1' isn't a valid server name or ip"), ""},
      {verify_search_domains, kSearch, "\"a.example\"", false,
       E(kSearch, 3, "Value wasn't a JSON array"), ""},
  });
}

TEST(ValidationTest, ErrorsAreNotAddedTwice) {
  Json response(json_response_new());
  json_response_add_error(response.get(), 5, "[A]B", "first");
  json_response_add_error(response.get(), 5, "[A]B", "second");
  json_response_add_error(response.get(), 5, "[A]C", "other key");
  json_response_add_error(response.get(), 1, nullptr, "no key");
  json_response_add_error(response.get(), 1, nullptr, "no key again");
  json_response_add_error(response.get(), 5, nullptr, "code seen with a key");
  EXPECT_EQ(Text(response.get()),
            "{\"success\":false,\"errors\":[{\"key\":\"[A]B\",\"code\":5,\"msg\":\"first\"},"
            "{\"key\":\"[A]C\",\"code\":5,\"msg\":\"other key\"},"
            "{\"code\":1,\"msg\":\"no key\"}]}");
}

TEST(ValidationTest, ListeningTcpPortsAreInUseOnBothFamilies) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family);
    const int fd = ::socket(family, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    unsigned short port = 0;
    if (family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    } else {
      int only = 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
      }
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin6_port);
    }
    EXPECT_FALSE(is_tcp_port_in_use(port)) << "bound but not listening";
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(is_tcp_port_in_use(port));
    Named item("[TCP/Port]InUse", std::to_string(port));
    Json response(json_response_new());
    EXPECT_EQ(verify_port_not_in_use(item.Item(), response.get()), 0);
    EXPECT_EQ(Text(cJSON_GetObjectItem(response.get(), "errors")),
              "[" + E("[TCP/Port]InUse", 4, "Port is in use") + "]");
    ::close(fd);
  }
}

}  // namespace
}  // namespace netsetd
