#include "netsetd/Link.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "netsetd/Log.h"
#include "netsetd/Settings.h"

namespace netsetd {
namespace {

constexpr const char* kSupportedModes = "[NIC/eth0]SupportedModes";
static_assert(sizeof(ethtool_cmd) == 44);

int DefaultIoctl(int fd, unsigned long request, void* ifreq) {
  return ::ioctl(fd, request, ifreq);
}

ethtool_ioctl_t g_ioctl = DefaultIoctl;

bool ethtool_ioctl_get_cmd(ethtool_cmd* cmd) {
  std::memset(cmd, 0, sizeof *cmd);
  cmd->cmd = ETHTOOL_GSET;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    netsetd_log(kLogWarning, "%s: Could not open AF_INET socket %d", __func__, fd);
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, kEth0, IFNAMSIZ - 1);
  request.ifr_data = reinterpret_cast<char*>(cmd);
  const int rc = g_ioctl(fd, SIOCETHTOOL, &request);
  ::close(fd);
  if (rc < 0) {
    netsetd_log(kLogWarning, "%s: ioctl failure for %s AF_INET socket with ETHTOOL_GSET", __func__,
                kEth0);
    return false;
  }
  return true;
}

void FillList(const cJSON* array, std::int32_t* list) {
  int i = 0;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, array) {
    if (i == 5) {
      break;
    }
    list[i++] = cJSON_IsNumber(element) ? element->valueint : 0;
  }
}

cJSON* ListArray(const std::int32_t* list) {
  cJSON* array = cJSON_CreateArray();
  for (int i = 0; i < 5 && array != nullptr; ++i) {
    cJSON_AddItemToArray(array, cJSON_CreateNumber(list[i]));
  }
  return array;
}

int ReadLink(const netsetd_setting* entry, cJSON** value, bool duplex) {
  ethtool_data_t data{};
  ethtool_get_data(&data);
  if (data.valid) {
    *value = duplex ? cJSON_CreateBool(data.full_duplex != 0) : cJSON_CreateNumber(data.speed);
    return *value != nullptr ? 1 : 0;
  }
  netsetd_log(kLogWarning,
              "%s: Could not get valid ethtool data for %s, using tavik-setting value instead",
              __func__, entry->key);
  if (!read_setting(entry, value)) {
    netsetd_log(kLogError, "%s: Failure getting %s from tavik-settings", __func__, entry->key);
    return 0;
  }
  return 1;
}

// The stored (or default) value of a key, when it has the wanted type.
bool StoredValue(const char* key, bool number, cJSON** value) {
  const netsetd_setting* entry = find_setting(key);
  *value = nullptr;
  if (entry == nullptr || !read_setting(entry, value)) {
    return false;
  }
  if (number ? cJSON_IsNumber(*value) : cJSON_IsBool(*value)) {
    return true;
  }
  cJSON_Delete(*value);
  *value = nullptr;
  return false;
}

}  // namespace

void set_ethtool_ioctl_for_testing(ethtool_ioctl_t call) {
  g_ioctl = call != nullptr ? call : DefaultIoctl;
}

int ethtool_set_data(const ethtool_data_t& data) {
  if (!data.valid) {
    netsetd_log(kLogError, "%s: Passed an invalid ethtool_data_t object", __func__);
    return 0;
  }
  ethtool_cmd cmd;
  if (!ethtool_ioctl_get_cmd(&cmd)) {
    return 0;
  }
  cmd.cmd = ETHTOOL_SSET;
  cmd.autoneg = data.autoneg ? 1 : 0;
  cmd.duplex = data.full_duplex ? 1 : 0;
  cmd.speed = static_cast<std::uint16_t>(data.speed & 0xffff);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    netsetd_log(kLogWarning, "%s: Could not open AF_INET socket", __func__);
    return 0;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, kEth0, IFNAMSIZ - 1);
  request.ifr_data = reinterpret_cast<char*>(&cmd);
  const int rc = g_ioctl(fd, SIOCETHTOOL, &request);
  ::close(fd);
  if (rc < 0) {
    netsetd_log(kLogWarning, "%s: ioctl failure on AF_INET socket with ETHTOOL_SSET", __func__);
    return 0;
  }
  return 1;
}

int apply_ethtool() {
  ethtool_data_t data{};
  ethtool_get_data(&data);
  if (!data.valid) {
    netsetd_log(kLogError, "%s: Not setting ethtool because could not get existing", __func__);
    return 1;
  }
  const struct {
    const char* key;
    bool number;
    std::int32_t* field;
  } kValues[] = {
      {"[NIC/eth0/Manual]LinkSpeed", true, &data.speed},
      {"[NIC/eth0/Manual]FullDuplex", false, &data.full_duplex},
      {"[NIC/eth0/AutoNegotiated]Enabled", false, &data.autoneg},
  };
  bool good = true;
  for (const auto& v : kValues) {
    cJSON* value = nullptr;
    // Once one value is wrong the rest are reported as wrong too.
    if (good && StoredValue(v.key, v.number, &value)) {
      *v.field = v.number ? value->valueint : (cJSON_IsTrue(value) ? 1 : 0);
    } else {
      good = false;
      netsetd_log(kLogError, v.number ? "%s: Value for %s was not a number"
                                      : "%s: Value for %s was not a boolean",
                  __func__, v.key);
    }
    cJSON_Delete(value);
  }
  if (!good) {
    return 0;
  }
  return ethtool_set_data(data);
}

void ethtool_get_data(ethtool_data_t* data) {
  std::memset(data, 0, sizeof *data);
  ethtool_cmd cmd;
  if (!ethtool_ioctl_get_cmd(&cmd)) {
    return;
  }
  data->valid = 1;
  data->autoneg = cmd.autoneg == 1 ? 1 : 0;
  data->full_duplex = cmd.duplex == 1 ? 1 : 0;
  data->speed = cmd.speed;

  const netsetd_setting* entry = find_setting(kSupportedModes);
  cJSON* stored = nullptr;
  if (entry != nullptr && get_setting_not_default(entry, &stored)) {
    std::unique_ptr<cJSON, JsonDeleter> modes(stored);
    const cJSON* full = cJSON_GetObjectItemCaseSensitive(modes.get(), "full_duplex");
    const cJSON* half = cJSON_GetObjectItemCaseSensitive(modes.get(), "half_duplex");
    if (cJSON_IsArray(full) && cJSON_IsArray(half)) {
      FillList(full, data->full_duplex_speeds);
      FillList(half, data->half_duplex_speeds);
      return;
    }
  }
  netsetd_log(kLogDebug, "%s:%d: Ethtool capabilities cache miss", __func__, __LINE__);
  const struct {
    std::uint32_t bit;
    int speed;
    bool full;
  } kModes[] = {{0x1, 10, false}, {0x4, 100, false},  {0x10, 1000, false},  {0x2, 10, true},
                {0x8, 100, true}, {0x20, 1000, true}, {0x1000, 10000, true}};
  int half_count = 0;
  int full_count = 0;
  for (const auto& mode : kModes) {
    if ((cmd.supported & mode.bit) == 0) {
      continue;
    }
    if (mode.full) {
      data->full_duplex_speeds[full_count++] = mode.speed;
    } else {
      data->half_duplex_speeds[half_count++] = mode.speed;
    }
  }
  cJSON* holder = cJSON_CreateObject();
  cJSON* modes = cJSON_AddObjectToObject(holder, kSupportedModes);
  if (modes != nullptr) {
    cJSON_AddItemToObject(modes, "full_duplex", ListArray(data->full_duplex_speeds));
    cJSON_AddItemToObject(modes, "half_duplex", ListArray(data->half_duplex_speeds));
    if (entry != nullptr && entry->save_func != nullptr) {
      entry->save_func(modes);
    }
  }
  cJSON_Delete(holder);
}

int read_duplex_mode(const netsetd_setting* entry, cJSON** value) {
  return ReadLink(entry, value, true);
}

int read_link_speed(const netsetd_setting* entry, cJSON** value) {
  return ReadLink(entry, value, false);
}

}  // namespace netsetd
