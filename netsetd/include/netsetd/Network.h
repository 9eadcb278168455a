#pragma once

// The apply steps that change eth0's network stack: the kernel IPv6
// switches, the loopback and eth0 links, the IPv4 and IPv6 addresses, the
// default gateways and the multicast route, and the MTU. Each reads its
// settings when it runs and answers 1 for success, 0 for failure.
//
// The programs (ip, ifconfig, route) are found by name on PATH and run by
// argument vector; what the board's shell loops did is done here in code.
//
// Single-threaded: the daemon's main loop only.

#include <string>
#include <vector>

namespace netsetd {

int set_ipv6_kernel_flag();
int set_accept_ra();

int link_lo_up();
int link_eth0_up();

int set_ipv4_addresses();
int set_ipv6_addresses();
int add_ipv6_address(const char* text);

int set_ipv4_routes();
int set_ipv6_routes();
int add_ipv4_gateway(const char* gateway);
int single_ipv6_default_gateway(bool add, const char* gateway);
// Deletes every IPv4 default route of eth0; the exit code of the loop (0
// unless it had to give up).
int remove_ipv4_routes();
int remove_ipv6_user_gateways();
void add_multicast_route();

int set_mtu();

// 1 when a file system of type "nfs" is mounted.
int is_nfs_mounted();

// The addresses (with prefix) of the global IPv6 addresses that the output of
// "ip -6 addr show" lists, the dynamic ones or the others.
std::vector<std::string> global_ipv6_addresses(const std::string& output, bool dynamic);

// A mount table (the text of /proc/mounts) holds a file system of type "nfs".
bool mounts_have_nfs(const std::string& table);

// Tests: the mount table is_nfs_mounted reads ("/proc/mounts" by default).
void set_mounts_file_for_testing(const std::string& path);

// The dotted netmask of a prefix length (32 or more: all ones, 0 or less:
// 0.0.0.0).
std::string netmask_text(int length);

}  // namespace netsetd
