#include "tavik/trelund/ZoomProvider.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/TimeStruct.h"
#include "vcp2/trans/vcp2trans_imgctrl_0006.h"

namespace tavik::trelund {
namespace {

constexpr vcp2_address kImageControl = 6;
constexpr std::uint16_t kZoomPosition = 2048;
constexpr std::uint16_t kFocusModeAuto = 1794;
constexpr int kNoErrorRecord = -1;

int TakeErrorId(vcp2_error_imgctrl_0006_error*& record) {
  const int id = record != nullptr ? record->id : kNoErrorRecord;
  std::free(record);
  record = nullptr;
  return id;
}

}  // namespace

ZoomProvider::ZoomProvider(void* transport)
    : logger_(tavik::core::Logger::GetLogger("ZoomProvider")),
      transport_(transport),
      mover_(std::make_unique<ContinuousMover>(this, transport)) {
  thread_ = boost::thread([this] { mover_->run(); });
}

ZoomProvider::~ZoomProvider() {
  {
    boost::lock_guard<boost::mutex> lock(mover_->mutex_);
    mover_->stop_ = true;
    ++mover_->commands_;
    mover_->signal_.notify_all();
  }
  thread_.join();
}

unsigned int ZoomProvider::GetMagnificationThousandthsX() const {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  std::uint16_t echo = 0;
  std::int32_t current = 0, default_value = 0, minimum = 0, maximum = 0;
  std::uint8_t q_bits = 0;
  const int result =
      vcp2trans_imgctrl_0006_get_param(transport_, kImageControl, &error, kZoomPosition, 0, &echo,
                                       &current, &default_value, &minimum, &maximum, &q_bits);
  const int error_id = TakeErrorId(error);
  if (result == 0) {
    logger_->Trace("%s retrieved param %d (should be %d), cur %x, def %x, min %x, max %x, q %d",
                   "GetMagnificationThousandthsX", echo, kZoomPosition, current, default_value,
                   minimum, maximum, q_bits);
    return static_cast<unsigned int>(current);
  }
  logger_->Notice(
      "FAILED %s retrieved param %d (should be %d), cur %x, def %x, min %x, max %x, q %d, ret=%d "
      "(error_id %d)",
      "GetMagnificationThousandthsX", echo, kZoomPosition, current, default_value, minimum, maximum,
      q_bits, result, error_id);
  return 0;
}

void ZoomProvider::SetMagnificationThousandthsX(unsigned int value, int) {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  const int result = vcp2trans_imgctrl_0006_set_param(
      transport_, kImageControl, &error, kZoomPosition, static_cast<std::int32_t>(value), 0);
  const int error_id = TakeErrorId(error);
  if (result != 0) {
    logger_->Notice("FAILED %s() ret == %d (error_id %d)", "SetMagnificationThousandthsX", result,
                    error_id);
  } else {
    logger_->Trace("%s (zoomFactor = %d(%d%%)", "SetMagnificationThousandthsX",
                   static_cast<int>(value), static_cast<int>(value >> 8));
  }
}

unsigned int ZoomProvider::GetMaxMagnificationThousandthsX() const {
  return kMaxZoom;
}

void ZoomProvider::ZoomRelative(int direction, int) {
  int step;
  switch (direction) {
    case -1:
      logger_->Debug("Starting zoom out");
      step = -kZoomStep;
      break;
    case 1:
      logger_->Debug("Starting zoom in");
      step = kZoomStep;
      break;
    case 0:
      logger_->Debug("Stopping zoom");
      step = 0;
      break;
    default:
      throw tavik::osa::Exception("Bad value for zoomDirection");
  }
  boost::lock_guard<boost::mutex> lock(mover_->mutex_);
  mover_->step_ = step;
  ++mover_->commands_;
  mover_->signal_.notify_all();
}

ZoomProvider::ContinuousMover::ContinuousMover(ZoomProvider* owner, void* transport)
    : owner_(owner), transport_(transport) {}

ZoomProvider::ContinuousMover::~ContinuousMover() = default;

bool ZoomProvider::ContinuousMover::ReadAutoFocus() {
  vcp2_error_imgctrl_0006_error* error = nullptr;
  std::uint16_t echo = 0;
  std::int32_t current = 0, default_value = 0, minimum = 0, maximum = 0;
  std::uint8_t q_bits = 0;
  const int result =
      vcp2trans_imgctrl_0006_get_param(transport_, kImageControl, &error, kFocusModeAuto, 0, &echo,
                                       &current, &default_value, &minimum, &maximum, &q_bits);
  const int error_id = TakeErrorId(error);
  bool on = true;  // what a failed read counts as
  if (result != 0) {
    owner_->logger_->Error("Failed to get auto focus mode: err=%d", error_id);
  } else {
    on = current != 0;
  }
  owner_->logger_->Trace("Get auto focus returning %s", on ? "true" : "false");
  return on;
}

void ZoomProvider::ContinuousMover::WriteAutoFocus(bool on) {
  owner_->logger_->Trace("Setting auto focus to %s", on ? "true" : "false");
  vcp2_error_imgctrl_0006_error* error = nullptr;
  const int result = vcp2trans_imgctrl_0006_set_param(transport_, kImageControl, &error,
                                                      kFocusModeAuto, on ? 1 : 0, 0);
  const int error_id = TakeErrorId(error);
  if (result != 0) {
    owner_->logger_->Error("Failed to set auto focus mode: err=%d", error_id);
  }
}

void ZoomProvider::ContinuousMover::run() {
  tavik::core::Logger* logger = owner_->logger_;
  const unsigned maximum = owner_->GetMaxMagnificationThousandthsX();
  bool auto_focus_was_on = ReadAutoFocus();
  std::uint64_t seen = 0;
  for (;;) {
    {
      boost::lock_guard<boost::mutex> lock(mutex_);
      if (stop_) {
        logger->Trace("Continuous move thread exiting");
        return;
      }
    }
    bool moved = false;
    bool auto_focus_on = auto_focus_was_on;
    for (bool last = false; !last;) {
      const tavik::osa::TimeStruct t0(true);
      int step;
      {
        boost::lock_guard<boost::mutex> lock(mutex_);
        step = step_;
        seen = commands_;
      }
      const unsigned current = owner_->GetMagnificationThousandthsX();
      if (step == 0) {
        break;
      }
      long long target = static_cast<long long>(current) + step;
      if (step > 0 && static_cast<unsigned long long>(target) >= maximum) {
        target = maximum;
        logger->Trace("Zoom-in limit reached");
        last = true;
      } else if (step < 0 && target <= 0) {
        target = 0;
        logger->Trace("Zoom-out limit reached");
        last = true;
      }
      if (target != static_cast<long long>(current)) {
        if (auto_focus_on) {
          logger->Trace("Turning off autofocus");
          WriteAutoFocus(false);
          auto_focus_on = false;  // also when the write failed
        }
        logger->Trace("Moving to %d (%d%%)", static_cast<int>(target),
                      static_cast<int>(target >> 8));
        owner_->SetMagnificationThousandthsX(static_cast<unsigned>(target), 0);
        const tavik::osa::TimeStruct t1(true);
        const long long spent =
            static_cast<long long>(t1.CombinedMicroseconds() - t0.CombinedMicroseconds());
        if (spent < kZoomStepIntervalUSecs) {
          std::this_thread::sleep_for(std::chrono::microseconds(kZoomStepIntervalUSecs - spent));
        }
        moved = true;
      }
    }
    if (auto_focus_was_on && !auto_focus_on) {
      WriteAutoFocus(true);
    }
    if (moved) {
      logger->Trace("Triggering auto-focus");
      vcp2_error_imgctrl_0006_error* error = nullptr;
      std::uint8_t index = 0;
      const int result =
          vcp2trans_imgctrl_0006_trigger_focus(transport_, kImageControl, &error, 0, &index);
      const int error_id = TakeErrorId(error);
      if (result != 0) {
        logger->Error("Failed to trigger auto-focus: err=%d", error_id);
      }
    }
    boost::unique_lock<boost::mutex> lock(mutex_);
    logger->Trace("Waiting for continuous move command");
    // A command or stop given since the step was last read is acted on
    // without waiting.
    while (commands_ == seen && !stop_) {
      signal_.wait(lock);
    }
    seen = commands_;
    lock.unlock();
    auto_focus_was_on = ReadAutoFocus();
  }
}

}  // namespace tavik::trelund
