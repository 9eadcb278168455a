#pragma once

#include <cstdint>

#include "tavik/interfaces/IFocusV2Provider.h"

namespace tavik::core {
class Logger;
}

namespace tavik::trelund {

// The motorised focus: positions are percentages of the focus actuator's
// travel (the linear actuator at peripheral address 8); auto focus and the
// back-focus calibration go to the image control peripheral (address 6).
// Failed transactions are logged at NOTICE and otherwise ignored.
//
// One caller at a time (the bus server's listen thread); the transport
// handle is not owned and is shared with the service's other peripheral
// users.
class FocusProvider : public tavik::interfaces::IFocusV2Provider {
 public:
  // Reads the actuator's range once; a failure goes unnoticed.
  explicit FocusProvider(void* transport);
  ~FocusProvider() override;

  void AutoFocus(bool global) override;
  void AutoBackFocus() override;
  double GetMinPosition() override;
  double GetMaxPosition() override;
  double GetMinTranslation() override;
  double GetMaxTranslation() override;
  // Percent of the travel; refreshes the range. 0.0 when the read fails or
  // the range is empty.
  double GetPosition() override;
  // Not limited to the range: 110 % goes beyond the actuator's maximum.
  void SetPosition(double percent) override;
  // Starts one auto focus whatever the amount.
  void RelativeFocus(double amount) override;

 private:
  // Reads position and range; false (logged by the caller) on failure.
  int ReadPosition(std::uint32_t* position, int* error_id);

  tavik::core::Logger* logger_;
  void* transport_;
  std::uint32_t min_pos_ = 0;
  std::uint32_t max_pos_ = 0;
};

}  // namespace tavik::trelund
