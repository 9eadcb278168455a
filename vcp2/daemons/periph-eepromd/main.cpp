// periph-eepromd: the camera's EEPROMs as eeprom_partition_table and
// eeprom_raw peripherals.
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <vector>

#include "vcp2/daemons/DeviceDaemon.h"
#include "vcp2EepromMain.h"
#include "vmark/core/Settings.h"

int main(int argc, char** argv) {
  static const char kName[] = "vcp2_eeprom_partition_table_0013";
  if (vmark_core_configuration_init(kName) != 0) {
    std::fprintf(stderr, "ERROR: alloc shared_ptr failed\n");
    sd_notify(0, "ERRNO=5");
    return 1;
  }
  std::vector<uint16_t> addresses, rawAddresses;
  {
    vcp2::daemons::ConfigInts tables, raws;
    if (!tables.read("eeprom_peripheral_address") || !raws.read("eeprom_raw_peripheral_address")) {
      vmark_core_configuration_deinit();
      std::fprintf(stderr, "Couldn't get vcp2_address configuration values.  Shutting down.\n");
      sd_notify(0, "READY=1");
      return 0;
    }
    if (tables.count() == 0 || tables.count() != raws.count()) {
      vmark_core_configuration_deinit();
      std::fprintf(stderr, "Invalid eeprom address configuration\n");
      sd_notify(0, "ERRNO=5");
      return 1;
    }
    for (int i = 0; i < tables.count(); ++i) {
      addresses.push_back(static_cast<uint16_t>(tables[i] & 0xFFFF));
      rawAddresses.push_back(static_cast<uint16_t>(raws[i] & 0xFFFF));
    }
  }
  std::vector<uint16_t> list;
  for (size_t i = 0; i < addresses.size(); ++i) {
    list.push_back(addresses[i]);
    list.push_back(rawAddresses[i]);
  }
  list.push_back(0);
  vmark_core_configuration_deinit();
  try {
    vcp2EepromMain eepromMain(static_cast<uint32_t>(addresses.size()), addresses, rawAddresses);
    return vcp2_peripheral_main(argc, argv, kName, list.data(), &eepromMain);
  } catch (...) {
    std::fprintf(stderr, "eepromMain threw exception\n");
    sd_notify(0, "ERRNO=5");
    return 1;
  }
}
