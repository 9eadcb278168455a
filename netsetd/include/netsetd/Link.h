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

// Readers of [NIC/eth0/Manual]FullDuplex and [NIC/eth0/Manual]LinkSpeed: the
// live link, or the stored value when the link cannot be read.
int read_duplex_mode(const netsetd_setting* entry, cJSON** value);
int read_link_speed(const netsetd_setting* entry, cJSON** value);

}  // namespace netsetd
