#include "vcp2/daemons/DeviceDaemon.h"

#include <systemd/sd-daemon.h>

#include <cstdio>

#include "vmark/core/Settings.h"
#include "vmark/core/Status.h"

namespace vcp2::daemons {

int RunDeviceDaemon(int argc, char** argv, const char* component, const char* address_key,
                    const char* missing_text,
                    const std::function<std::unique_ptr<vcp2PeripheralMain>(uint16_t)>& make) {
  if (vmark_core_configuration_init(component) != 0) {
    std::fprintf(stderr, "ERROR: vmark_core_configuration_init failed\n");
    sd_notify(0, "ERRNO=5");
    return 1;
  }
  int address = -1;
  if (vmark_core_configuration_get_int_value(address_key, &address) != 0) {
    vmark_core_configuration_deinit();
    std::fprintf(stderr, "%s\n", missing_text);
    sd_notify(0, "READY=1");
    return 0;
  }
  const uint16_t addresses[2] = {static_cast<uint16_t>(address & 0xFFFF), 0};
  // The device opens the component again: only one may be open at a time.
  vmark_core_configuration_deinit();
  std::unique_ptr<vcp2PeripheralMain> main = make(addresses[0]);
  return vcp2_peripheral_main(argc, argv, component, addresses, main.get());
}

ConfigStrings::~ConfigStrings() {
  if (_values != nullptr) {
    vmark_core_free_string_array(_values);
  }
}

bool ConfigStrings::read(const char* key) {
  return vmark_core_configuration_get_arrayofstring_value(key, &_values, &_count) == 0;
}

ConfigInts::~ConfigInts() {
  if (_values != nullptr) {
    vmark_core_free_int_array(_values);
  }
}

bool ConfigInts::read(const char* key) {
  return vmark_core_configuration_get_arrayofint_value(key, &_values, &_count) == 0;
}

}  // namespace vcp2::daemons
