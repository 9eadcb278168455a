// periph-ledd: the camera's LEDs as peripherals of the led class.
#include "vcp2Led.h"

int main(int argc, char** argv) {
  return vcp2::daemons::RunDeviceDaemon(
      argc, argv, "vcp2_led_0001", "led_peripheral_address",
      "Couldn't get vc2p_address configuration values.  Shutting down.",
      [](uint16_t address) { return std::make_unique<vcp2LedMain>(address); });
}
