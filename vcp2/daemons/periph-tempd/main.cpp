// periph-tempd: the camera's temperature sensors as peripherals of the
// temperature_sensor class.
#include "vcp2TemperatureSensor.h"

int main(int argc, char** argv) {
  return vcp2::daemons::RunDeviceDaemon(
      argc, argv, "vcp2_temperature_sensor_0009", "temperature_peripheral_address",
      "Couldn't get vcp2_address configuration values.  Shutting down.",
      [](uint16_t address) { return std::make_unique<vcp2TemperatureMain>(address); });
}
