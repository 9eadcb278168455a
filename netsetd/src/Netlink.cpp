#include "netsetd/Netlink.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "netsetd/Link.h"
#include "netsetd/Log.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr int kReceiveRetries = 5;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The attributes after a fixed header of `header_size` bytes, walked with
// their own length checks so that no attribute reaches past the message.
template <typename Visit>
void ForEachAttribute(const nlmsghdr* message, std::size_t header_size, Visit visit) {
  if (message->nlmsg_len < NLMSG_LENGTH(header_size)) {
    return;
  }
  const auto* attribute = reinterpret_cast<const rtattr*>(
      reinterpret_cast<const char*>(NLMSG_DATA(message)) + NLMSG_ALIGN(header_size));
  int remaining = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(header_size)));
  for (; RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
    visit(attribute);
  }
}

std::optional<std::string> AddressText(int family, const rtattr* attribute) {
  const std::size_t size = family == AF_INET6 ? 16 : 4;
  if ((family != AF_INET && family != AF_INET6) || RTA_PAYLOAD(attribute) < size) {
    return std::nullopt;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family, RTA_DATA(attribute), text, sizeof text) == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<netsetd_netlink_info> AddressNode(const nlmsghdr* message, bool stateless_only) {
  if (message->nlmsg_type != RTM_NEWADDR || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) {
    return std::nullopt;
  }
  const auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
  if (header->ifa_index != ::if_nametoindex(kEth0)) {
    return std::nullopt;
  }
  if (stateless_only && (header->ifa_scope != 0 || (header->ifa_flags & IFA_F_PERMANENT) != 0)) {
    return std::nullopt;
  }
  std::optional<std::string> address;
  ForEachAttribute(message, sizeof(ifaddrmsg), [&](const rtattr* attribute) {
    if (attribute->rta_type == IFA_LOCAL ||
        (attribute->rta_type == IFA_ADDRESS && !address.has_value())) {
      std::optional<std::string> text = AddressText(header->ifa_family, attribute);
      if (text) {
        address = std::move(text);
      }
    }
  });
  if (!address) {
    return std::nullopt;
  }
  return netsetd_netlink_info{*address, header->ifa_prefixlen};
}

// The MAC of eth0 from a link message, or none.
std::optional<std::vector<unsigned char>> LinkMac(const nlmsghdr* message) {
  if (message->nlmsg_type != RTM_NEWLINK || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
    return std::nullopt;
  }
  const auto* header = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
  if (static_cast<unsigned>(header->ifi_index) != ::if_nametoindex(kEth0)) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned char>> mac;
  ForEachAttribute(message, sizeof(ifinfomsg), [&](const rtattr* attribute) {
    if (attribute->rta_type == IFLA_ADDRESS && attribute->rta_len == RTA_LENGTH(6)) {
      const auto* bytes = static_cast<const unsigned char*>(RTA_DATA(attribute));
      mac = std::vector<unsigned char>(bytes, bytes + 6);
    }
  });
  return mac;
}

NetlinkList AddressList(bool ipv6) {
  return get_netlink_info(RTM_GETADDR, ipv6, ip_addr_callback);
}

cJSON* AddressArray(const NetlinkList& list) {
  cJSON* array = cJSON_CreateArray();
  for (const netsetd_netlink_info& node : list) {
    const std::string text = node.text + "/" + std::to_string(node.number);
    cJSON_AddItemToArray(array, cJSON_CreateString(text.c_str()));
  }
  return array;
}

int ReadString(const netsetd_setting* entry, cJSON** value,
               const std::optional<std::string>& text) {
  if (!text) {
    netsetd_log(kLogError, "%s: Can't retrieve %s value", __func__, entry->key);
    return 0;
  }
  *value = cJSON_CreateString(text->c_str());
  if (*value == nullptr) {
    netsetd_log(kLogCritical, "%s:%d: Out of memory retrieving %s value", __func__, __LINE__,
                entry->key);
    return 0;
  }
  return 1;
}

int ReadGateways(cJSON** value, bool learned_only) {
  cJSON* array = cJSON_CreateArray();
  for (const netsetd_netlink_info& node : netsetd_get_ipv6_gateways()) {
    if (!learned_only || node.number == kGatewayLearned) {
      cJSON_AddItemToArray(array, cJSON_CreateString(node.text.c_str()));
    }
  }
  *value = array;
  return array != nullptr ? 1 : 0;
}

}  // namespace

NetlinkList get_netlink_info(int type, bool ipv6, netlink_callback_t callback) {
  NetlinkList list;
  if (callback == nullptr) {
    netsetd_log(kLogWarning, "%s: called with null callback function", __func__);
    return list;
  }
  Socket sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.get() < 0) {
    netsetd_log(kLogCritical, "%s:%d: can't create AF_NETLINK socket %d", __func__, __LINE__,
                sock.get());
    return list;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    netsetd_log(kLogCritical, "%s:%d: can't bind AF_NETLINK socket", __func__, __LINE__);
    return list;
  }
  // A kernel that never ends the dump must not hold the main loop for good.
  timeval timeout{1, 0};
  ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  struct {
    nlmsghdr header;
    unsigned char family[4];
  } request{};
  static_assert(sizeof(request) == 20);
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = static_cast<unsigned short>(type);
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;  // 0x301
  request.header.nlmsg_seq = static_cast<unsigned>(std::time(nullptr));
  request.header.nlmsg_pid = 0;
  request.family[0] = ipv6 ? AF_INET6 : AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    netsetd_log(kLogCritical, "%s:%d: can't sendto AF_NETLINK socket", __func__, __LINE__);
    return list;
  }

  std::vector<char> buffer(kBufferSize);
  bool done = false;
  int retries = 0;
  while (!done) {
    const ssize_t received = ::recv(sock.get(), buffer.data(), buffer.size(), 0);
    if (received < 0) {
      if ((errno == EINTR || errno == EAGAIN) && ++retries <= kReceiveRetries) {
        continue;
      }
      break;
    }
    if (received == 0) {
      break;
    }
    done = netlink_walk(buffer.data(), static_cast<std::size_t>(received), callback, &list);
  }
  if (list.empty()) {
    netsetd_log(kLogWarning, "%s: no data returned", __func__);
  }
  return list;
}

bool netlink_walk(const char* data, std::size_t size, netlink_callback_t callback,
                  NetlinkList* list) {
  bool done = false;
  std::size_t remaining = size;
  const char* at = data;
  while (remaining >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, at, sizeof header);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > remaining) {
      break;
    }
    if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
      done = true;
    }
    // The callbacks read the message in place: keep it aligned.
    std::vector<std::uint32_t> aligned((header.nlmsg_len + 3) / 4);
    std::memcpy(aligned.data(), at, header.nlmsg_len);
    std::optional<netsetd_netlink_info> node =
        callback(reinterpret_cast<const nlmsghdr*>(aligned.data()));
    if (node) {
      list->push_front(std::move(*node));
    }
    const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step >= remaining) {
      break;
    }
    at += step;
    remaining -= step;
  }
  return done;
}

std::optional<netsetd_netlink_info> ip_addr_callback(const nlmsghdr* message) {
  return AddressNode(message, false);
}

std::optional<netsetd_netlink_info> stateless_addr_callback(const nlmsghdr* message) {
  return AddressNode(message, true);
}

std::optional<netsetd_netlink_info> gateways_callback(const nlmsghdr* message) {
  if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
    return std::nullopt;
  }
  const auto* header = static_cast<const rtmsg*>(NLMSG_DATA(message));
  const int kind = header->rtm_protocol == RTPROT_BOOT || header->rtm_protocol == RTPROT_STATIC
                       ? kGatewayUserDefined
                       : kGatewayLearned;
  if (header->rtm_type == RTN_LOCAL) {
    return std::nullopt;
  }
  std::optional<std::string> gateway;
  bool has_destination = false;
  ForEachAttribute(message, sizeof(rtmsg), [&](const rtattr* attribute) {
    if (attribute->rta_type == RTA_GATEWAY) {
      gateway = AddressText(header->rtm_family, attribute);
      if (gateway) {
        netsetd_log(kLogDebug, "%s:%d: Route GW %s type=%d proto=%d scope=%d", __func__, __LINE__,
                    gateway->c_str(), header->rtm_type, header->rtm_protocol, header->rtm_scope);
      }
    } else if (attribute->rta_type == RTA_DST) {
      has_destination = true;
    }
  });
  if (!gateway) {
    return std::nullopt;
  }
  if (has_destination) {
    netsetd_log(kLogDebug, "%s:%d: %s has a dst, which means it isn't default gateway", __func__,
                __LINE__, gateway->c_str());
    return std::nullopt;
  }
  return netsetd_netlink_info{*gateway, kind};
}

std::optional<netsetd_netlink_info> hw_addr_callback(const nlmsghdr* message) {
  const std::optional<std::vector<unsigned char>> mac = LinkMac(message);
  if (!mac) {
    return std::nullopt;
  }
  const std::vector<unsigned char>& m = *mac;
  unsigned char address[16] = {};
  const unsigned char identifier[8] = {
      static_cast<unsigned char>(m[0] ^ 0x02), m[1], m[2], 0xff, 0xfe, m[3], m[4], m[5]};
  std::memcpy(address + 8, identifier, sizeof identifier);
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET6, address, text, sizeof text) == nullptr || std::strlen(text) < 2) {
    return std::nullopt;
  }
  return netsetd_netlink_info{text + 2, 0};
}

std::optional<netsetd_netlink_info> mac_addr_callback(const nlmsghdr* message) {
  const std::optional<std::vector<unsigned char>> mac = LinkMac(message);
  if (!mac) {
    return std::nullopt;
  }
  char text[13];
  std::snprintf(text, sizeof text, "%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX", (*mac)[0], (*mac)[1],
                (*mac)[2], (*mac)[3], (*mac)[4], (*mac)[5]);
  return netsetd_netlink_info{text, 0};
}

std::optional<netsetd_netlink_info> netsetd_get_ipv4_addr() {
  NetlinkList list = AddressList(false);
  if (list.empty()) {
    return std::nullopt;
  }
  return list.front();
}

NetlinkList netsetd_get_ipv6_addrs() {
  NetlinkList list = AddressList(true);
  const std::optional<std::string> linklocal = netsetd_get_linklocal();
  if (linklocal) {
    const std::string bare = linklocal->substr(0, linklocal->find('/'));
    list.remove_if([&](const netsetd_netlink_info& node) { return node.text == bare; });
  }
  return list;
}

NetlinkList netsetd_get_stateless_addrs() {
  return get_netlink_info(RTM_GETADDR, true, stateless_addr_callback);
}

NetlinkList netsetd_get_ipv6_gateways() {
  return get_netlink_info(RTM_GETROUTE, true, gateways_callback);
}

std::optional<std::string> netsetd_get_eui64() {
  NetlinkList list = get_netlink_info(RTM_GETLINK, true, hw_addr_callback);
  if (list.empty()) {
    netsetd_log(kLogCritical, "%s:%d: unable to retrieve EUI-64", __func__, __LINE__);
    return std::nullopt;
  }
  return list.front().text;
}

std::optional<std::string> netsetd_get_mac_addr() {
  NetlinkList list = get_netlink_info(RTM_GETLINK, true, mac_addr_callback);
  if (list.empty()) {
    netsetd_log(kLogCritical, "%s:%d: unable to retrieve mac address", __func__, __LINE__);
    return std::nullopt;
  }
  return list.front().text;
}

std::optional<std::string> netsetd_get_linklocal() {
  const std::optional<std::string> eui64 = netsetd_get_eui64();
  if (!eui64) {
    netsetd_log(kLogCritical, "%s:%d: unable to retrieve link local address", __func__, __LINE__);
    return std::nullopt;
  }
  return "fe80::" + *eui64 + "/64";
}

bool addresses_equal(const char* a, const char* b) {
  in6_addr first{};
  in6_addr second{};
  return a != nullptr && b != nullptr && ::inet_pton(AF_INET6, a, &first) == 1 &&
         ::inet_pton(AF_INET6, b, &second) == 1 && std::memcmp(&first, &second, sizeof first) == 0;
}

int read_ipv4_actual_address(const netsetd_setting* entry, cJSON** value) {
  const std::optional<netsetd_netlink_info> address = netsetd_get_ipv4_addr();
  return ReadString(entry, value,
                    address ? std::optional<std::string>(address->text) : std::nullopt);
}

int read_ipv4_actual_netmask(const netsetd_setting* entry, cJSON** value) {
  const std::optional<netsetd_netlink_info> address = netsetd_get_ipv4_addr();
  if (!address) {
    netsetd_log(kLogError, "%s: Can't retrieve %s value", __func__, entry->key);
    return 0;
  }
  *value = cJSON_CreateNumber(address->number);
  return *value != nullptr ? 1 : 0;
}

int read_ipv6_linklocal(const netsetd_setting* entry, cJSON** value) {
  if (!get_bool("[IPv6]Enabled")) {
    *value = cJSON_CreateNull();
    return 1;
  }
  const std::optional<std::string> linklocal = netsetd_get_linklocal();
  if (!linklocal) {
    netsetd_log(kLogError, "%s: can't retrieve %s value", __func__, entry->key);
    return 0;
  }
  return ReadString(entry, value, linklocal);
}

int read_ipv6_actual_addresses(const netsetd_setting*, cJSON** value) {
  *value = get_bool("[IPv6]Enabled") ? AddressArray(netsetd_get_ipv6_addrs()) : cJSON_CreateArray();
  return *value != nullptr ? 1 : 0;
}

int read_ipv6_stateless_addresses(const netsetd_setting*, cJSON** value) {
  const bool wanted = get_bool("[IPv6]Enabled") && get_bool("[IPv6/Stateless]AcceptRA");
  *value = wanted ? AddressArray(netsetd_get_stateless_addrs()) : cJSON_CreateArray();
  return *value != nullptr ? 1 : 0;
}

int read_ipv6_actual_gateways(const netsetd_setting*, cJSON** value) {
  return ReadGateways(value, false);
}

int read_ipv6_stateless_gateways(const netsetd_setting*, cJSON** value) {
  return ReadGateways(value, true);
}

int read_mac_address(const netsetd_setting* entry, cJSON** value) {
  return ReadString(entry, value, netsetd_get_mac_addr());
}

int read_eui64(const netsetd_setting* entry, cJSON** value) {
  return ReadString(entry, value, netsetd_get_eui64());
}

}  // namespace netsetd
