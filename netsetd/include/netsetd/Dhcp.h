#pragma once

// The DHCPv4 (udhcpc) and DHCPv6 (dhcp6c) clients of eth0: started in the
// background by argument vector, stopped through their process id files.
// When a client is not wanted, the settings it learned go back to their
// defaults.
//
// Single-threaded: the daemon's main loop only.

namespace netsetd {

constexpr const char* kDhcpv4PidFile = "/var/run/udhcpc.eth0.pid";
constexpr const char* kDhcpv6PidFile = "/var/run/dhcp6c.pid";

void start_dhcpv4();
void start_dhcpv6();
void stop_any_dhcpv4();
void stop_any_dhcpv6();

}  // namespace netsetd
