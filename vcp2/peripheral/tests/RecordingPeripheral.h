#pragma once

// A peripheral whose messageSend keeps the frames it is given.

#include <vector>

#include "vcp2/peripheral/vcp2Peripheral.h"

namespace vcp2::test {

class RecordingPeripheral : public vcp2Peripheral {
 public:
  using vcp2Peripheral::vcp2Peripheral;
  int messageSend(vcp2_message* frame) override {
    sent.push_back(*frame);
    return 0;
  }
  std::vector<vcp2_message> sent;
};

}  // namespace vcp2::test
