#include "netsetd/Network.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "netsetd/Command.h"
#include "netsetd/Link.h"
#include "netsetd/Log.h"
#include "netsetd/Netlink.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

using Argv = std::vector<std::string>;

std::string g_mounts_file = "/proc/mounts";

// A bound for the route deletion loop: a route program that never fails
// (a broken stand-in) must not hold the daemon for ever.
constexpr int kMaxRouteDeletions = 64;

int Run(const Argv& argv, bool quiet_stderr = false) {
  CommandOptions options;
  options.discard_stderr = quiet_stderr;
  return run_command(argv, options);
}

bool WriteProcFile(const char* path, const char* text) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fputs(text, file) >= 0;
  return std::fclose(file) == 0 && written;
}

std::vector<std::string> ShowGlobalIpv6(const Argv& show, bool dynamic, int* rc) {
  std::string output;
  CommandOptions options;
  options.output = &output;
  *rc = run_command(show, options);
  return global_ipv6_addresses(output, dynamic);
}

}  // namespace

std::vector<std::string> global_ipv6_addresses(const std::string& output, bool dynamic) {
  std::vector<std::string> addresses;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // An address line: "inet6 <address>/<length> scope global [flags]".
    // ip puts flags such as "tentative" or "deprecated" before "dynamic".
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
      tokens.push_back(word);
    }
    if (tokens.size() < 4 || tokens[0] != "inet6" || tokens[2] != "scope" ||
        tokens[3] != "global" || tokens[1].find(':') == std::string::npos ||
        tokens[1][0] == '-') {
      continue;
    }
    bool is_dynamic = false;
    for (std::size_t i = 4; i < tokens.size(); ++i) {
      is_dynamic = is_dynamic || tokens[i] == "dynamic";
    }
    if (is_dynamic == dynamic) {
      addresses.push_back(tokens[1]);
    }
  }
  return addresses;
}

bool mounts_have_nfs(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device;
    std::string mount_point;
    std::string type;
    if (fields >> device >> mount_point >> type && type == "nfs") {
      return true;
    }
  }
  return false;
}

void set_mounts_file_for_testing(const std::string& path) {
  g_mounts_file = path;
}

std::string netmask_text(int length) {
  std::uint32_t mask = 0;
  if (length >= 32) {
    mask = 0xffffffffu;
  } else if (length > 0) {
    mask = ~((1u << (32 - length)) - 1u);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", mask >> 24, (mask >> 16) & 0xff,
                (mask >> 8) & 0xff, mask & 0xff);
  return text;
}

int set_ipv6_kernel_flag() {
  return WriteProcFile("/proc/sys/net/ipv6/conf/all/disable_ipv6",
                       get_bool("[IPv6]Enabled") ? "0" : "1")
             ? 1
             : 0;
}

int set_accept_ra() {
  if (!get_bool("[IPv6]Enabled")) {
    return 1;
  }
  const bool accept = get_bool("[IPv6/Stateless]AcceptRA");
  if (!WriteProcFile("/proc/sys/net/ipv6/conf/default/accept_ra", accept ? "1" : "0")) {
    return 0;
  }
  netsetd_console(__func__, "Now %s IPv6 router advertisements", accept ? "accepting" : "ignoring");
  if (!accept) {
    int rc = 0;
    for (const std::string& address :
         ShowGlobalIpv6({"ip", "-6", "addr", "show", kEth0}, true, &rc)) {
      Run({"ip", "addr", "del", address, "dev", kEth0});
    }
  }
  return 1;
}

int link_lo_up() {
  int result = 1;
  int rc = Run({"ip", "addr", "add", "127.0.0.1/8", "dev", "lo"}, true);
  if (rc == 2) {
    netsetd_log(kLogNotice, "%s: Loopback device already exists", __func__);
  } else if (rc != 0) {
    netsetd_log(kLogError, "%s: System call to create loopback returned %d", __func__, rc);
    result = 0;
  }
  rc = Run({"ip", "link", "set", "lo", "up"});
  if (rc != 0) {
    netsetd_log(kLogError, "%s: System call to up loopback returned %d", __func__, rc);
    return 0;
  }
  return result;
}

int link_eth0_up() {
  const Argv argv = {"ip", "link", "set", kEth0, "up"};
  const int rc = Run(argv);
  if (rc != 0) {
    netsetd_log(kLogError, "%s: System call '%s' returned %d", __func__,
                command_text(argv).c_str(), rc);
    return 0;
  }
  return 1;
}

int is_nfs_mounted() {
  std::ifstream mounts(g_mounts_file);
  if (!mounts) {
    netsetd_log(kLogError, "%s: Couldn't read /proc/mounts, assuming not NFS mounted", __func__);
    return 0;
  }
  std::ostringstream table;
  table << mounts.rdbuf();
  return mounts_have_nfs(table.str()) ? 1 : 0;
}

int set_ipv4_addresses() {
  const bool dhcp = get_bool("[IPv4/DHCP]Enabled");
  const std::optional<std::string> address =
      get_string(dhcp ? "[IPv4/DHCP]Address" : "[IPv4/Manual]Address");
  const int length = get_int(dhcp ? "[IPv4/DHCP]Netmask" : "[IPv4/Manual]Netmask");
  const bool nfs = is_nfs_mounted() != 0;
  int result = 1;
  if ((!address || address->empty() || length == 0) && !nfs) {
    netsetd_log(kLogInfo, "%s: Deconfiguring eth0", __func__);
    Run({"ifconfig", kEth0, "0.0.0.0"});
    return 1;
  }
  if (nfs) {
    netsetd_log(kLogWarning, "%s: Not changing ip config because of NFS mount", __func__);
  } else {
    netsetd_log(kLogInfo, "%s: Setting IPv4 address=%s/%d", __func__, address->c_str(), length);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address->c_str(), &parsed) != 1) {
      netsetd_log(kLogError, "%s: '%s' is not an IPv4 address", __func__, address->c_str());
      result = 0;
    } else {
      const std::uint32_t host = ntohl(parsed.s_addr);
      const std::string mask = netmask_text(length);
      in_addr mask_bits{};
      ::inet_pton(AF_INET, mask.c_str(), &mask_bits);
      const std::uint32_t broadcast = host | ~ntohl(mask_bits.s_addr);
      char broadcast_text[16];
      std::snprintf(broadcast_text, sizeof broadcast_text, "%u.%u.%u.%u", broadcast >> 24,
                    (broadcast >> 16) & 0xff, (broadcast >> 8) & 0xff, broadcast & 0xff);
      const Argv argv = {"ifconfig", kEth0, *address, "netmask", mask, "broadcast", broadcast_text};
      netsetd_log(kLogDebug, "%s:%d: Running '%s'", __func__, __LINE__,
                  command_text(argv).c_str());
      const int rc = Run(argv);
      if (rc != 0) {
        netsetd_log(kLogError, "%s: ifconfig returned %d", __func__, rc);
        result = 0;
      } else {
        netsetd_console(__func__, "Set eth0 IPv4 address %s/%d", address->c_str(), length);
      }
    }
  }
  add_multicast_route();
  return result;
}

int add_ipv6_address(const char* text) {
  std::string address = text;
  if (address.find('/') == std::string::npos) {
    address += "/64";
    netsetd_log(kLogWarning, "%s: Manual address missing netmask. Using %s/64", __func__, text);
  }
  const int rc = Run({"ip", "-6", "addr", "add", address, "dev", kEth0});
  if (rc != 0) {
    netsetd_log(kLogError, "%s: Couldn't add manual address %s", __func__, address.c_str());
    return 0;
  }
  netsetd_console(__func__, "Added eth0 IPv6 address %s", address.c_str());
  return 1;
}

int set_ipv6_addresses() {
  // Every permanent global address goes; the dynamic ones belong to the
  // router advertisements and the DHCPv6 client.
  int rc = 0;
  const Argv show = {"ip", "-6", "addr", "show", "dev", kEth0};
  const std::vector<std::string> permanent = ShowGlobalIpv6(show, false, &rc);
  for (const std::string& address : permanent) {
    const int del = Run({"ip", "addr", "del", address, "dev", kEth0});
    if (del != 0) {
      rc = del;
    }
  }
  if (rc != 0) {
    netsetd_log(kLogError, "%s: Error flushing global permanent ipv6 addresses on eth0", __func__);
    netsetd_log(kLogDebug, "%s:%d: Flush command was '%s' and 'ip addr del <address> dev eth0'",
                __func__, __LINE__, command_text(show).c_str());
  }
  if (!get_bool("[IPv6]Enabled")) {
    netsetd_log(kLogDebug, "%s:%d: Not setting any IPv6 addresses because IPv6 is disabled",
                __func__, __LINE__);
    return 1;
  }
  int result = 1;
  for (const std::string& address : get_string_array("[IPv6/Manual]Addresses")) {
    result &= add_ipv6_address(address.c_str());
  }
  if (get_bool("[IPv6/Stateful]Enabled") && get_bool("[IPv6/Stateful]UseAddress")) {
    for (const std::string& address : get_string_array("[IPv6/Stateful]Addresses")) {
      result &= add_ipv6_address(address.c_str());
    }
  }
  if (!result) {
    netsetd_log(kLogInfo, "%s: Failure setting IPv6 addresses", __func__);
  }
  return result;
}

int set_mtu() {
  const Argv argv = {"ip", "link", "set", kEth0, "mtu", std::to_string(get_int("[NIC/eth0]MTU"))};
  const int rc = Run(argv);
  if (rc != 0) {
    netsetd_log(kLogError, "%s: System call '%s' returned %d", __func__,
                command_text(argv).c_str(), rc);
    return 0;
  }
  return 1;
}

int remove_ipv4_routes() {
  // Like "while route del default gw 0.0.0.0 dev eth0; do :; done": each
  // call deletes one default route until none is left.
  int rc = 0;
  int count = 0;
  while (Run({"route", "del", "default", "gw", "0.0.0.0", "dev", kEth0}, true) == 0) {
    if (++count == kMaxRouteDeletions) {
      rc = 1;
      break;
    }
  }
  if (rc != 0) {
    netsetd_log(kLogWarning, "%s: System call to remove gateways failed. %d", __func__, rc);
  } else {
    netsetd_log(kLogDebug, "%s:%d: Removed all IPv4 routes", __func__, __LINE__);
  }
  return rc;
}

void add_multicast_route() {
  // The table is listed numerically: a name lookup of every route could
  // hang on a network without a name server.
  std::string table;
  CommandOptions options;
  options.output = &table;
  run_command({"route", "-n"}, options);
  if (table.find("224.0.0.0") != std::string::npos) {
    netsetd_log(kLogDebug, "%s:%d: Added multicast route", __func__, __LINE__);
    return;
  }
  const Argv argv = {"route", "add", "-net", "224.0.0.0", "netmask", "240.0.0.0", "dev", kEth0};
  const int rc = Run(argv);
  if (rc != 0) {
    netsetd_log(kLogNotice, "%s: System call '%s' returned %d", __func__,
                command_text(argv).c_str(), rc);
  } else {
    netsetd_log(kLogDebug, "%s:%d: Added multicast route", __func__, __LINE__);
  }
}

int add_ipv4_gateway(const char* gateway) {
  const Argv argv = {"route", "add", "default", "gw", gateway, kEth0};
  if (Run(argv, true) != 0) {
    netsetd_log(kLogWarning, "%s: System call to add %s gateway failed", __func__, gateway);
    return 0;
  }
  netsetd_log(kLogInfo, "%s: Added %s as a gateway with '%s'", __func__, gateway,
              command_text(argv).c_str());
  netsetd_console(__func__, "Added %s as IPv4 default gateway", gateway);
  return 1;
}

int set_ipv4_routes() {
  const bool dhcp = get_bool("[IPv4/DHCP]Enabled");
  const std::vector<std::string> gateways =
      get_string_array(dhcp ? "[IPv4/DHCP]Gateways" : "[IPv4/Manual]Gateways");
  const std::optional<std::string> address =
      get_string(dhcp ? "[IPv4/DHCP]Address" : "[IPv4/Manual]Address");
  if (!address) {
    return 1;
  }
  remove_ipv4_routes();
  add_multicast_route();
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    if (!add_ipv4_gateway(gateways[i].c_str())) {
      netsetd_log(kLogNotice, "%s: Failed at adding %d-th gateway %s %s", __func__,
                  static_cast<int>(i), gateways[i].c_str(), dhcp ? "from dhcp" : "set manually");
    }
  }
  return 1;
}

int single_ipv6_default_gateway(bool add, const char* gateway) {
  const Argv argv = {"route", "-A", "inet6", add ? "add" : "del", "default", "gw", gateway, kEth0};
  netsetd_log(kLogDebug, "%s:%d: Running %s", __func__, __LINE__, command_text(argv).c_str());
  const int rc = Run(argv, true);
  if (rc != 0) {
    netsetd_log(kLogWarning, "%s: System call to %s ipv6 gateway %s failed. %d", __func__,
                add ? "add" : "remove", gateway, rc);
    return 0;
  }
  netsetd_log(kLogInfo, "%s: %s %s as an IPv6 default gateway", __func__,
              add ? "Added" : "Removed", gateway);
  if (add) {
    netsetd_console(__func__, "Added %s as IPv6 default gateway", gateway);
  }
  return 1;
}

int remove_ipv6_user_gateways() {
  netsetd_log(kLogDebug, "%s:%d: Removing all user-defined IPv6 gateways", __func__, __LINE__);
  int result = 1;
  for (const netsetd_netlink_info& gateway : netsetd_get_ipv6_gateways()) {
    if (gateway.number == kGatewayUserDefined) {
      result &= single_ipv6_default_gateway(false, gateway.text.c_str());
    }
  }
  return result;
}

int set_ipv6_routes() {
  remove_ipv6_user_gateways();
  int result = 1;
  for (const std::string& gateway : get_string_array("[IPv6/Manual]Gateways")) {
    result &= single_ipv6_default_gateway(true, gateway.c_str());
  }
  return result;
}

}  // namespace netsetd
