#include "tavik/trelund/FocusProvider.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tavik/core/Logger.h"
#include "vcp2/trans/vcp2trans_imgctrl_0006.h"
#include "vcp2/trans/vcp2trans_linear_actuator_000d.h"

namespace tavik::trelund {
namespace {

constexpr vcp2_address kFocusActuator = 8;
constexpr vcp2_address kImageControl = 6;
// Shown for the error id when the transport failed and no record exists.
constexpr int kNoErrorRecord = -1;

template <typename Record>
int TakeErrorId(Record*& record) {
  const int id = record != nullptr ? record->id : kNoErrorRecord;
  std::free(record);
  record = nullptr;
  return id;
}

}  // namespace

FocusProvider::FocusProvider(void* transport)
    : logger_(tavik::core::Logger::GetLogger("FocusProvider")), transport_(transport) {
  std::uint32_t position = 0;
  int error_id = 0;
  (void)ReadPosition(&position, &error_id);
}

FocusProvider::~FocusProvider() = default;

int FocusProvider::ReadPosition(std::uint32_t* position, int* error_id) {
  vcp2_error_linear_actuator_000d_error* error = nullptr;
  std::uint32_t min = 0, max = 0;
  const int result = vcp2trans_linear_actuator_000d_get_position(transport_, kFocusActuator, &error,
                                                                 0, position, &min, &max);
  *error_id = TakeErrorId(error);
  if (result == 0) {
    min_pos_ = min;
    max_pos_ = max;
  }
  return result;
}

double FocusProvider::GetPosition() {
  std::uint32_t position = 0;
  int error_id = 0;
  if (ReadPosition(&position, &error_id) != 0) {
    logger_->Notice("Failed to retrieve focus position (%d): ", error_id);
    return 0.0;
  }
  if (max_pos_ <= min_pos_) {
    logger_->Notice("Empty focus range (%u..%u)", min_pos_, max_pos_);
    return 0.0;
  }
  // Unsigned differences: a position below the minimum gives a huge value.
  return static_cast<double>(static_cast<std::uint32_t>(position - min_pos_)) * 100.0 /
         static_cast<double>(static_cast<std::uint32_t>(max_pos_ - min_pos_));
}

void FocusProvider::SetPosition(double percent) {
  logger_->Trace("Setting focus position to %f", percent);
  if (max_pos_ <= min_pos_) {
    // No good range yet: read it before moving.
    std::uint32_t position = 0;
    int error_id = 0;
    const int result = ReadPosition(&position, &error_id);
    if (result != 0 || max_pos_ <= min_pos_) {
      logger_->Notice("FAILED %s() ret == %d (error_id %d)", "SetPosition",
                      result != 0 ? result : -1, error_id);
      return;
    }
  }
  const double target =
      static_cast<double>(min_pos_) + percent / 100.0 * static_cast<double>(max_pos_ - min_pos_);
  std::uint32_t position;
  if (!(target > 0.0)) {
    position = 0;  // negative (and NaN)
  } else if (target >= 4294967296.0) {
    position = std::numeric_limits<std::uint32_t>::max();
  } else {
    position = static_cast<std::uint32_t>(target);
  }
  vcp2_error_linear_actuator_000d_error* error = nullptr;
  const int result =
      vcp2trans_linear_actuator_000d_set_position(transport_, kFocusActuator, &error, 0, position);
  const int error_id = TakeErrorId(error);
  if (result != 0) {
    logger_->Notice("FAILED %s() ret == %d (error_id %d)", "SetPosition", result, error_id);
  } else {
    logger_->Trace("%s (SetPosition = %f)", "SetPosition", percent);
  }
}

void FocusProvider::AutoFocus(bool global) {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  std::uint8_t index = 0;
  const int result =
      vcp2trans_imgctrl_0006_trigger_focus(transport_, kImageControl, &error, 0, &index);
  const int error_id = TakeErrorId(error);
  if (result != 0) {
    logger_->Notice("FAILED %s() ret == %d (error_id %d)", "AutoFocus", result, error_id);
  } else {
    logger_->Trace("%s (globalFocus=%d)", "AutoFocus", global ? 1 : 0);
  }
}

void FocusProvider::RelativeFocus(double) {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  std::uint8_t index = 0;
  const int result =
      vcp2trans_imgctrl_0006_trigger_focus(transport_, kImageControl, &error, 0, &index);
  const int error_id = TakeErrorId(error);
  if (result != 0) {
    logger_->Notice("FAILED %s() ret == %d (error_id %d)", "RelativeFocus", result, error_id);
  } else {
    logger_->Trace("%s (focus_idx=%d)", "RelativeFocus", index);
  }
}

void FocusProvider::AutoBackFocus() {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  std::uint8_t reply = 0;
  const int result =
      vcp2trans_imgctrl_0006_move_to_zcal(transport_, kImageControl, &error, 0, &reply);
  const int error_id = TakeErrorId(error);
  if (result != 0) {
    logger_->Notice("FAILED %s() ret == %d (error_id %d)", "AutoBackFocus", result, error_id);
  }
}

double FocusProvider::GetMinPosition() {
  logger_->Warning("FocusProvider::GetMinPosition not implemented");
  return 0.0;
}

double FocusProvider::GetMaxPosition() {
  logger_->Warning("FocusProvider::GetMaxPosition not implemented");
  return 100.0;
}

double FocusProvider::GetMinTranslation() {
  logger_->Warning("FocusProvider::GetMinTranslation not implemented not implemented");
  return 0.0;
}

double FocusProvider::GetMaxTranslation() {
  logger_->Warning("FocusProvider::GetMaxTranslation not implemented");
  return 100.0;
}

}  // namespace tavik::trelund
