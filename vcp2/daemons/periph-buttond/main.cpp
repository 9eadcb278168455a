// periph-buttond: the camera's push buttons as peripherals of the button
// class.
#include "vcp2Button.h"

int main(int argc, char** argv) {
  return vcp2::daemons::RunDeviceDaemon(
      argc, argv, "vcp2_button_0002", "button_peripheral_address",
      "Couldn't get vc2p_address configuration values.  Shutting down.",
      [](uint16_t address) { return std::make_unique<vcp2ButtonMain>(address); });
}
