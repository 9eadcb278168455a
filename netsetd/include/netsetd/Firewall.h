#pragma once

// The IPv4 and IPv6 firewall rule files (/tmp/.netsetd/iptables.rules and
// ip6tables.rules) and their loading with iptables-restore and
// ip6tables-restore, the file as standard input.
//
// A new connection passes INPUT only through ADDR_FILTER: ping and IGMP
// always, other traffic only to the enabled web and RTSP ports and the
// listed ports; ADDR_FILTER accepts the allow list, drops the deny list and
// accepts the rest.
//
// Single-threaded: the daemon's main loop only.

namespace netsetd {

// Writes one rules file; 1 when every part of it could be made.
int write_iptables_rules_file(bool ipv6);

// Write and load (when the IP version is enabled); 1 on success.
int apply_iptables();
int apply_ip6tables();

}  // namespace netsetd
