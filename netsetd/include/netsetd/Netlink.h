#pragma once

// Live queries of eth0 over a routing netlink socket (addresses, gateways,
// hardware address), made anew on every call, and the readers of the live
// settings.

#include <cjson/cJSON.h>
#include <linux/netlink.h>

#include <list>
#include <optional>
#include <string>

namespace netsetd {

struct netsetd_setting;

// One result: an address text and a prefix length, or a gateway text and its
// kind.
struct netsetd_netlink_info {
  std::string text;
  int number = 0;
};
using NetlinkList = std::list<netsetd_netlink_info>;

constexpr int kGatewayLearned = 1;
constexpr int kGatewayUserDefined = 2;

// Makes a node of one message, or none. The message's length has been
// checked against the received data and the message is 4-byte aligned.
using netlink_callback_t = std::optional<netsetd_netlink_info> (*)(const nlmsghdr* message);

// Walks the messages of one received block, handing each to the callback and
// putting its node at the front of the list; stops at a message whose length
// is short or runs past the block. True when a done (or error) message ended
// the dump.
bool netlink_walk(const char* data, std::size_t size, netlink_callback_t callback,
                  NetlinkList* list);

// Runs one dump request (type, AF_INET6 when ipv6 else AF_INET); the nodes
// are in the reverse order of the kernel's messages.
NetlinkList get_netlink_info(int type, bool ipv6, netlink_callback_t callback);

std::optional<netsetd_netlink_info> ip_addr_callback(const nlmsghdr* message);
std::optional<netsetd_netlink_info> stateless_addr_callback(const nlmsghdr* message);
std::optional<netsetd_netlink_info> gateways_callback(const nlmsghdr* message);
std::optional<netsetd_netlink_info> hw_addr_callback(const nlmsghdr* message);
std::optional<netsetd_netlink_info> mac_addr_callback(const nlmsghdr* message);

std::optional<netsetd_netlink_info> netsetd_get_ipv4_addr();
NetlinkList netsetd_get_ipv6_addrs();
NetlinkList netsetd_get_stateless_addrs();
NetlinkList netsetd_get_ipv6_gateways();
std::optional<std::string> netsetd_get_eui64();
std::optional<std::string> netsetd_get_mac_addr();
std::optional<std::string> netsetd_get_linklocal();

// Both texts parse as IPv6 addresses with equal 128 bits.
bool addresses_equal(const char* a, const char* b);

// Readers of the live entries.
int read_ipv4_actual_address(const netsetd_setting* entry, cJSON** value);
int read_ipv4_actual_netmask(const netsetd_setting* entry, cJSON** value);
int read_ipv6_linklocal(const netsetd_setting* entry, cJSON** value);
int read_ipv6_actual_addresses(const netsetd_setting* entry, cJSON** value);
int read_ipv6_stateless_addresses(const netsetd_setting* entry, cJSON** value);
int read_ipv6_actual_gateways(const netsetd_setting* entry, cJSON** value);
int read_ipv6_stateless_gateways(const netsetd_setting* entry, cJSON** value);
int read_mac_address(const netsetd_setting* entry, cJSON** value);
int read_eui64(const netsetd_setting* entry, cJSON** value);

}  // namespace netsetd
