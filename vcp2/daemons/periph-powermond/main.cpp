// periph-powermond: the camera's current and power monitors as peripherals of
// the power_monitor class.
#include "vcp2PowerMonitor.h"

int main(int argc, char** argv) {
  return vcp2::daemons::RunDeviceDaemon(
      argc, argv, "vcp2_power_monitor_000f", "power_monitor_peripheral_address",
      "Couldn't get vcp2_address configuration values.  Shutting down.",
      [](uint16_t address) { return std::make_unique<vcp2PowerMonitorMain>(address); });
}
