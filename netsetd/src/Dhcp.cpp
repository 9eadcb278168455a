#include "netsetd/Dhcp.h"

#include <csignal>
#include <string>
#include <vector>

#include "netsetd/Command.h"
#include "netsetd/Link.h"
#include "netsetd/Log.h"
#include "netsetd/Netlink.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

void Stop(const char* function, const char* pid_file) {
  reap_children();
  const int rc = kill_from_pid_file(pid_file, SIGTERM);
  if (rc != 0) {
    netsetd_log(kLogDebug, "%s:%d: Received code %d on '%s %s'", function, __LINE__, rc,
                "kill $(cat)", pid_file);
  }
}

void Reset(const std::vector<const char*>& keys) {
  for (const char* key : keys) {
    restore_setting_default(key);
  }
}

}  // namespace

void stop_any_dhcpv4() {
  netsetd_log(kLogInfo, "%s: Stopping any running DHCPv4 client", __func__);
  Stop(__func__, kDhcpv4PidFile);
}

void stop_any_dhcpv6() {
  netsetd_log(kLogInfo, "%s: Stopping any running DHCPv6 client", __func__);
  Stop(__func__, kDhcpv6PidFile);
}

void start_dhcpv4() {
  stop_any_dhcpv4();
  if (!get_bool("[IPv4/DHCP]Enabled")) {
    Reset({"[IPv4/DHCP]Address", "[IPv4/DHCP]Netmask", "[IPv4/DHCP]Gateways",
           "[NTP/IPv4/DHCP]Servers", "[DNS/IPv4/DHCP]Servers", "[DNS/IPv4/DHCP]Search"});
    return;
  }
  // The host name option and the MAC as client identifier (option 61).
  const std::vector<std::string> argv = {
      "udhcpc", "-p",   kDhcpv4PidFile, "-i", kEth0, "-T10", "-t2", "-A60", "-f", "-a", "-S",
      "-x",     "hostname:" + get_string("[Hostname]Name").value_or(""),
      "-x",     "0x3d:" + netsetd_get_mac_addr().value_or("")};
  const std::string text = command_text(argv);
  netsetd_log(kLogDebug, "%s:%d: DHCPv4 is enabled.  Starting client: '%s'", __func__, __LINE__,
              text.c_str());
  if (start_background(argv) > 0) {
    netsetd_console(__func__, "Started IPv4 DHCP client in background");
  } else {
    netsetd_log(kLogWarning, "%s: Couldn't start dhcpv4 with '%s'", __func__, text.c_str());
  }
}

void start_dhcpv6() {
  stop_any_dhcpv6();
  if (!(get_bool("[IPv6]Enabled") && get_bool("[IPv6/Stateful]Enabled"))) {
    Reset({"[IPv6/Stateful]Addresses", "[NTP/IPv6/DHCP]Servers", "[DNS/IPv6/DHCP]Servers",
           "[DNS/IPv6/DHCP]Search"});
    return;
  }
  const std::vector<std::string> argv = {"dhcp6c", "-c", "/etc/dhcpv6/dhcp6c.conf", "-p",
                                         kDhcpv6PidFile, kEth0};
  const std::string text = command_text(argv);
  netsetd_log(kLogDebug, "%s:%d: DHCPv6 is enabled.  Starting client: '%s'", __func__, __LINE__,
              text.c_str());
  if (start_background(argv) > 0) {
    netsetd_console(__func__, "Started DHCPv6 client in background");
  } else {
    netsetd_log(kLogWarning, "%s: Couldn't start dhcp6c with '%s'", __func__, text.c_str());
  }
}

}  // namespace netsetd
