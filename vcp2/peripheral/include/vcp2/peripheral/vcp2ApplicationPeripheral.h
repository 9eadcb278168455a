#pragma once

// A peripheral that sends its frames through the peripheral-side transport
// handle it was given.

#include "vcp2/peripheral/vcp2Peripheral.h"

class vcp2ApplicationPeripheral : public vcp2Peripheral {
 public:
  vcp2ApplicationPeripheral(void* logCookie, void* transport, uint16_t peripheralAddress,
                            uint16_t id, const vcp2_version& api,
                            const vcp2_version& implementation, uint16_t capabilitiesMask,
                            uint8_t queueDepth, uint8_t location);
  ~vcp2ApplicationPeripheral() override;

  // vcp2_transport_peripheral_send_message on the transport handle.
  int messageSend(vcp2_message* frame) override;
};
