#pragma once

// Validation of proposed setting values: one validator per kind of value
// (each adds its errors to the response under the item's key and answers 1
// when the value passes), the group checks over a whole Set request, and the
// value rules they share.
//
// Validators may rewrite the item in the request: a dotted netmask becomes its
// length, and the "ipv4:", "ipv6:", "host:" prefixes of server list elements
// are removed, so what is saved is the rewritten value.

#include <cjson/cJSON.h>

#include <optional>

namespace netsetd {

int verify_is_bool(cJSON* item, cJSON* response);
int verify_is_number(cJSON* item, cJSON* response);
int verify_is_string(cJSON* item, cJSON* response);
int verify_arr_strs(cJSON* item, cJSON* response);
int verify_is_file(cJSON* item, cJSON* response);
int verify_ipv4_or_null(cJSON* item, cJSON* response);
int verify_netmask(cJSON* item, cJSON* response);
int verify_mtu(cJSON* item, cJSON* response);
int verify_port(cJSON* item, cJSON* response);
int verify_port_not_in_use(cJSON* item, cJSON* response);
int verify_hostname(cJSON* item, cJSON* response);
int verify_domain(cJSON* item, cJSON* response);
int verify_port_list(cJSON* item, cJSON* response);
int verify_ipv4_prefixes(cJSON* item, cJSON* response);
int verify_ipv6_prefixes(cJSON* item, cJSON* response);
int verify_unicast6_arr(cJSON* item, cJSON* response);
// Server lists; the suffix names the kinds allowed.
int verify_servers_host_ipv4(cJSON* item, cJSON* response);
int verify_servers_host_ipv6(cJSON* item, cJSON* response);
int verify_ntp_servers_host_ipv4(cJSON* item, cJSON* response);
int verify_ntp_servers_host_ipv6(cJSON* item, cJSON* response);
int verify_ntp_servers_any(cJSON* item, cJSON* response);
int verify_dns_servers_ipv4(cJSON* item, cJSON* response);
int verify_dns_servers_ipv6(cJSON* item, cJSON* response);
int verify_dns_servers_any(cJSON* item, cJSON* response);
int verify_search_domains(cJSON* item, cJSON* response);

// Validates every member of a Set request, then the group checks; 1 when the
// request may be saved.
int verify_settings(cJSON* request, cJSON* response);

int verify_group_http_or_https(cJSON* request, cJSON* response);
int verify_group_network_ports(cJSON* request, cJSON* response);
int verify_group_https_certificate(cJSON* request, cJSON* response);
int verify_group_eth0_mode(cJSON* request, cJSON* response);
int verify_group_accept_ra(cJSON* request, cJSON* response);

// Value rules.
bool is_valid_ipv4(const char* text);
// The length of a contiguous dotted netmask, or none.
std::optional<int> netmask_length(const char* text);
bool is_valid_hostname(const char* text);
bool is_valid_ipv6(const char* text);
// A TCP socket listens on the port (IPv4 or IPv6); also true when
// /proc/net/tcp cannot be read.
bool is_tcp_port_in_use(unsigned short port);
// A text that may go into the web server's configuration as a file name: no
// double quote, backslash or control character.
bool is_safe_config_path(const char* text);

}  // namespace netsetd
