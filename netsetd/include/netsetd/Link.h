#pragma once

// The link mode of eth0 (speed, duplex, auto-negotiation) through the
// kernel's ethtool interface, and the readers of the link settings.

#include <cjson/cJSON.h>

#include <cstdint>

namespace netsetd {

struct netsetd_setting;

// Link data: valid is 1 when the interface settings could be read; the speed
// lists hold up to five speeds each, the rest 0.
struct ethtool_data_t {
  std::int32_t valid;
  std::int32_t autoneg;
  std::int32_t full_duplex;
  std::int32_t speed;
  std::int32_t half_duplex_speeds[5];
  std::int32_t full_duplex_speeds[5];
};
static_assert(sizeof(ethtool_data_t) == 14 * 4);

// The interface's name the daemon configures.
constexpr const char* kEth0 = "eth0";

// Fills the link data (all zero when the interface settings cannot be read).
// The speed lists come from the held [NIC/eth0]SupportedModes, else from the
// supported mask, which is then held there.
void ethtool_get_data(ethtool_data_t* data);

// Sets auto-negotiation, duplex and speed of the link data on eth0 (the
// rest of the interface settings as read back); 1 on success.
int ethtool_set_data(const ethtool_data_t& data);

// The link mode step: the stored (or default) speed, duplex and
// auto-negotiation go to the interface. 1 also when the interface settings
// cannot be read (nothing to set).
int apply_ethtool();

// Tests: the call that carries SIOCETHTOOL (ioctl by default). `request` is
// the ifreq whose ifr_data points at the 44-byte block.
using ethtool_ioctl_t = int (*)(int fd, unsigned long request, void* ifreq);
void set_ethtool_ioctl_for_testing(ethtool_ioctl_t call);

// Readers of [NIC/eth0/Manual]FullDuplex and [NIC/eth0/Manual]LinkSpeed: the
// live link, or the stored value when the link cannot be read.
int read_duplex_mode(const netsetd_setting* entry, cJSON** value);
int read_link_speed(const netsetd_setting* entry, cJSON** value);

}  // namespace netsetd
