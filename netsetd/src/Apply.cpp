#include "netsetd/Apply.h"

#include <arpa/inet.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "netsetd/ConfigFiles.h"
#include "netsetd/Dhcp.h"
#include "netsetd/Firewall.h"
#include "netsetd/GeneratedFile.h"
#include "netsetd/Link.h"
#include "netsetd/Log.h"
#include "netsetd/Netlink.h"
#include "netsetd/Network.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

struct AddressState {
  std::optional<netsetd_netlink_info> ipv4;
  NetlinkList ipv6;
  std::deque<std::string> added;
  std::deque<std::string> removed;
  std::uint32_t pending = 0;
  SignalEmitter emitter;
};

AddressState& State() {
  static AddressState state;
  return state;
}

// A text that does not parse counts as 0.
std::uint32_t Ipv4Number(const std::string& text) {
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
}

bool InList(const netsetd_netlink_info& node, const NetlinkList& list) {
  for (const netsetd_netlink_info& other : list) {
    if (addresses_equal(node.text.c_str(), other.text.c_str())) {
      return true;
    }
  }
  return false;
}

// The steps that count AND their result in; the others only run.
class Steps {
 public:
  void Count(int result) { result_ = result_ && result != 0; }
  int result() const { return result_ ? 1 : 0; }

 private:
  bool result_ = true;
};

int Emit(int (*emit)(const char*), const char* text) {
  return emit != nullptr ? emit(text) : 1;
}

struct SignalSource {
  GSource source;
  std::uint32_t* word;
};

gboolean Prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return *reinterpret_cast<SignalSource*>(source)->word != 0;
}

gboolean Check(GSource* source) {
  return *reinterpret_cast<SignalSource*>(source)->word != 0;
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
  send_signals(reinterpret_cast<SignalSource*>(source)->word);
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_signal_source_funcs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

std::uint32_t* pending_signals() {
  return &State().pending;
}

void set_signal_emitter(const SignalEmitter& emitter) {
  State().emitter = emitter;
}

void reset_address_state() {
  AddressState& state = State();
  state.ipv4.reset();
  state.ipv6.clear();
  state.added.clear();
  state.removed.clear();
  state.pending = 0;
}

void mark_signal_flag(std::uint32_t bits) {
  netsetd_log(kLogDebug, "%s:%d: Adding signal flag 0X%X", __func__, __LINE__, bits);
  State().pending |= bits;
  g_main_context_wakeup(nullptr);
}

bool detect_address_changes(bool signal) {
  AddressState& state = State();
  const std::optional<netsetd_netlink_info> ipv4 = netsetd_get_ipv4_addr();
  const NetlinkList ipv6 = get_bool("[IPv6]Enabled") ? netsetd_get_ipv6_addrs() : NetlinkList{};

  bool changed = false;
  if (ipv4 && !ipv4->text.empty() &&
      (!state.ipv4 || Ipv4Number(state.ipv4->text) != Ipv4Number(ipv4->text))) {
    changed = true;
    if (signal) {
      mark_signal_flag(SIGNAL_IPV4_CHANGE);
    }
  }
  for (const netsetd_netlink_info& node : ipv6) {
    if (!InList(node, state.ipv6)) {
      changed = true;
      state.added.push_back(node.text);
      if (signal) {
        mark_signal_flag(SIGNAL_IPV6_ADDED);
      }
    }
  }
  for (const netsetd_netlink_info& node : state.ipv6) {
    if (!InList(node, ipv6)) {
      changed = true;
      state.removed.push_back(node.text);
      if (signal) {
        mark_signal_flag(SIGNAL_IPV6_REMOVED);
      }
    }
  }
  state.ipv4 = ipv4;
  state.ipv6 = ipv6;
  return changed;
}

int send_signals(std::uint32_t* word) {
  AddressState& state = State();
  netsetd_log(kLogDebug, "%s:%d: Sending signals.  Flags=0X%4X", __func__, __LINE__, *word);
  int result = 1;
  const char* dropped = nullptr;
  if (*word & SIGNAL_IPV4_CHANGE) {
    const std::optional<netsetd_netlink_info> ipv4 = netsetd_get_ipv4_addr();
    if (ipv4 && !ipv4->text.empty()) {
      result = Emit(state.emitter.ipv4_address_change, ipv4->text.c_str());
      netsetd_log(kLogDebug, "%s:%d: Sending DBUS Signal %s=%s", __func__, __LINE__,
                  "IPv4AddressChange", ipv4->text.c_str());
      dropped = "IPv4AddressChange";
    }
    *word &= ~SIGNAL_IPV4_CHANGE;
  } else if (*word & (SIGNAL_IPV6_ADDED | SIGNAL_IPV6_REMOVED)) {
    const bool added = (*word & SIGNAL_IPV6_ADDED) != 0;
    std::deque<std::string>& queue = added ? state.added : state.removed;
    const char* name = added ? "IPv6AddressAdded" : "IPv6AddressRemoved";
    if (!queue.empty()) {
      const std::string text = queue.front();
      queue.pop_front();
      result = Emit(added ? state.emitter.ipv6_address_added : state.emitter.ipv6_address_removed,
                    text.c_str());
      netsetd_log(kLogDebug, "%s:%d: Sending DBUS Signal %s=%s", __func__, __LINE__, name,
                  text.c_str());
      dropped = name;
    }
    if (queue.empty()) {
      *word &= ~(added ? SIGNAL_IPV6_ADDED : SIGNAL_IPV6_REMOVED);
    }
  } else if (*word & SIGNAL_MTU_CHANGE) {
    const int mtu = get_int("[NIC/eth0]MTU");
    result = state.emitter.mtu_change != nullptr
                 ? state.emitter.mtu_change(static_cast<std::uint32_t>(mtu))
                 : 1;
    netsetd_log(kLogDebug, "%s:%d: Sending DBUS Signal %s=%d", __func__, __LINE__, "MTUChange",
                mtu);
    dropped = "MTUChange";
    *word &= ~SIGNAL_MTU_CHANGE;
  }
  if (!result && dropped != nullptr) {
    // One lost signal; the next change is still signalled.
    netsetd_log(kLogError, "%s: Could not send %s; dropped", __func__, dropped);
  }
  return result;
}

GSource* signal_source_new(std::uint32_t* word) {
  GSource* source = g_source_new(&g_signal_source_funcs, sizeof(SignalSource));
  reinterpret_cast<SignalSource*>(source)->word = word;
  return source;
}

int apply_settings(std::uint32_t flags, bool restart) {
  netsetd_log(kLogDebug, "%s:%d: Apply Flags: 0x%08X (restart=%d)", __func__, __LINE__, flags,
              restart ? 1 : 0);
  Steps steps;
  const auto step = [&](std::uint32_t bits, const char* line) {
    if ((flags & bits) == 0) {
      return false;
    }
    if (line != nullptr) {
      netsetd_log(kLogInfo, "%s: %s", __func__, line);
    }
    return true;
  };
  if (step(APPLY_INIT, nullptr) && detect_address_changes(false)) {
    netsetd_log(kLogDebug, "%s:%d: Detected initial ip addresses on netsetd boot.", __func__,
                __LINE__);
  }
  if (step(APPLY_IPV6_KERNEL_FLAG, "Setting IPv6 kernel flag")) {
    steps.Count(set_ipv6_kernel_flag());
  }
  if (step(APPLY_ACCEPT_RA, "Turning accept_ra on/off")) {
    steps.Count(set_accept_ra());
  }
  if (step(APPLY_INIT, "Initializing lo and eth0")) {
    steps.Count(link_lo_up());
    steps.Count(link_eth0_up());
    construct_default_hostname();
  }
  if (step(APPLY_HOSTNAME, "Setting hostname")) {
    netsetd_write_hostname();
    steps.Count(run_hostname_command());
  }
  if (step(APPLY_ETHTOOL, "Using ethtool ioctl to set up NIC")) {
    steps.Count(apply_ethtool());
  }
  if (step(APPLY_IPV4_ADDRESSES, "Applying IPv4 Addresses")) {
    steps.Count(set_ipv4_addresses());
  }
  if (step(APPLY_IPV6_ADDRESSES, "If IPv6 enabled, applying IPv6 addresses")) {
    steps.Count(set_ipv6_addresses());
  }
  if (step(APPLY_RESOLV_CONF, "Writing resolv.conf")) {
    netsetd_write_resolvconf();
  }
  if (flags & APPLY_WEBSERVER) {
    disable_ssl_on_no_cert();
    netsetd_log(kLogInfo, "%s: Writting Lighttpd port configuration", __func__);
    netsetd_write_lighttpdconf();
    if (restart) {
      netsetd_log(kLogInfo, "%s: Restarting Lighttpd webserver", __func__);
      reload_webserver();
    }
  }
  if (step(APPLY_IPTABLES | APPLY_IP6TABLES,
           "Writing and applying iptables restore file")) {
    steps.Count(apply_iptables());
  }
  if (step(APPLY_IP6TABLES, "Writing and applying ip6tables restore file")) {
    steps.Count(apply_ip6tables());
  }
  if (step(APPLY_IPV4_ROUTES, "Applying IPv4 routes")) {
    steps.Count(set_ipv4_routes());
  }
  if (step(APPLY_IPV6_ROUTES, "If IPv6 enabled, applying IPv6 routes") &&
      get_bool("[IPv6]Enabled")) {
    steps.Count(set_ipv6_routes());
  }
  if (step(APPLY_DHCPV4, "If DHCPv4 enabled, start it")) {
    start_dhcpv4();
  }
  if (step(APPLY_DHCPV6, "If IPv6 and DHCPv6 enabled, start the DHCPv6 client")) {
    start_dhcpv6();
  }
  if (step(APPLY_MTU, "Set the MTU on eth0")) {
    steps.Count(set_mtu());
    if (restart) {
      mark_signal_flag(SIGNAL_MTU_CHANGE);
    }
  }
  if (step(APPLY_NTP_CONF, "Writing ntp.conf")) {
    netsetd_write_ntpconf();
    if (restart) {
      netsetd_log(kLogInfo, "%s: Reloading NTPd", __func__);
      steps.Count(reload_ntp_angel());
    }
  }
  detect_address_changes(true);
  return steps.result();
}

bool write_settings_dump(const char* name) {
  std::unique_ptr<GeneratedFile> file = open_netsetd_file(name);
  if (file == nullptr) {
    return false;
  }
  for (const netsetd_setting* entry = netsetd_settings; entry->key != nullptr; ++entry) {
    cJSON* value = nullptr;
    if (entry->read_func == nullptr || !entry->read_func(entry, &value) || value == nullptr) {
      cJSON_Delete(value);
      continue;
    }
    char* text = cJSON_Print(value);
    cJSON_Delete(value);
    if (text != nullptr) {
      file->Printf("%s = %s\n", entry->key, text);
      cJSON_free(text);
    }
  }
  return file->Close();
}

}  // namespace netsetd
