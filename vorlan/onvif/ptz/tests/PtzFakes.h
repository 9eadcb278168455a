#pragma once

// Test support of the coordinate space tests: an environment whose
// positioning object drives two recording axes and whose lens drives a
// recording zoom, and helpers for the vectors.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/interfaces/IZoomProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"

namespace tavik::vorlan::onvif::test {

// One axis of the head: fixed limits and position (thousandths of a degree),
// commands recorded as text. Test thread only.
class FakeAxis : public interfaces::IAxisProvider {
 public:
  FakeAxis(int min, int max, int position) : min_(min), max_(max), position_(position) {}

  void SetPosition(int position, int priority) override {
    calls.push_back("SetPosition " + std::to_string(position) + " " + std::to_string(priority));
  }
  void SetPositionAtSpeed(int position, double speed, int priority) override {
    char text[96];
    std::snprintf(text, sizeof text, "SetPositionAtSpeed %d %g %d", position, speed, priority);
    calls.push_back(text);
  }
  int GetPosition() const override { return position_; }
  void SetRelativeVelocity(double velocity, int priority) override {
    char text[96];
    std::snprintf(text, sizeof text, "SetRelativeVelocity %g %d", velocity, priority);
    calls.push_back(text);
  }
  double GetRelativeVelocity() const override { return 0.0; }
  int GetMinPosition() const override { return min_; }
  int GetMaxPosition() const override { return max_; }
  void Cancel() override {}

  std::vector<std::string> calls;

 private:
  int min_, max_, position_;
};

// The lens's zoom drive: a maximum and a current magnification, commands
// recorded; the next `fail` ZoomRelative calls with the given direction throw
// instead. Any thread: the timed zoom calls it on its timer thread.
class FakeZoom : public interfaces::IZoomProvider {
 public:
  FakeZoom(unsigned max, unsigned now) : max_(max), now_(now) {}

  void SetMagnificationThousandthsX(unsigned magnification, int priority) override {
    Record("Set " + std::to_string(magnification) + " " + std::to_string(priority));
  }
  unsigned GetMagnificationThousandthsX() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  unsigned GetMaxMagnificationThousandthsX() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return max_;
  }
  void ZoomRelative(int direction, int priority) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++attempts_;
      changed_.notify_all();
      if (fail_ > 0 && direction == fail_direction_) {
        --fail_;
        throw osa::Exception("zoom drive unplugged");
      }
    }
    Record("Zoom " + std::to_string(direction) + " " + std::to_string(priority));
  }

  void Fail(int direction, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_direction_ = direction;
    fail_ = count;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Waits until `n` commands were recorded (or tried, with `attempts`).
  bool WaitFor(std::size_t n, bool attempts = false,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return (attempts ? static_cast<std::size_t>(attempts_) : calls_.size()) >= n;
    });
  }

 private:
  void Record(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(text);
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  unsigned max_;
  unsigned now_;
  int fail_direction_ = 0;
  int fail_ = 0;
  int attempts_ = 0;
  std::vector<std::string> calls_;
};

// The environment's clock, set by the test: seconds after a fixed start.
class TestClock : public osa::ITimeSource {
 public:
  static constexpr unsigned kStart = 1000000;
  void GetTime(osa::TimeStruct& out) const override { out = now_; }
  void Set(double seconds) {
    const unsigned whole = static_cast<unsigned>(seconds);
    now_ = osa::TimeStruct(kStart + whole, static_cast<unsigned>((seconds - whole) * 1e6 + 0.5));
  }

 private:
  osa::TimeStruct now_{kStart, 0};
};

// An environment over local settings holding a positioning object on two
// fake axes (pan 0..0: no pan limits; tilt as given) and, on request, a lens
// on a fake zoom, on a test clock. The axes, the zoom and the clock stay owned
// by the environment.
class FakeHead {
 public:
  explicit FakeHead(int tilt_min = -90000, int tilt_max = 0, int pan = 0, int tilt = 0,
                    const core::IniFile& settings = core::IniFile())
      : clock(new TestClock), env(std::make_unique<VorlanEnv>(settings, clock)) {
    pan_axis = new FakeAxis(0, 0, pan);
    tilt_axis = new FakeAxis(tilt_min, tilt_max, tilt);
    env->AddImp(TypeInfo::Of<imp::PositioningImp>(),
                new imp::PositioningImp(pan_axis, tilt_axis, env.get()));
  }
  FakeZoom* AddLens(unsigned max, unsigned now) {
    zoom = new FakeZoom(max, now);
    env->AddImp(TypeInfo::Of<imp::LensImp>(), new imp::LensImp(nullptr, nullptr, zoom));
    return zoom;
  }

  TestClock* clock;
  std::unique_ptr<VorlanEnv> env;
  FakeAxis* pan_axis = nullptr;
  FakeAxis* tilt_axis = nullptr;
  FakeZoom* zoom = nullptr;
};

// Vectors; an absent coordinate is a null pointer.
struct Vector2 {
  Vector2(const float* px, const float* py) {
    if (px) {
      x = *px;
      v.x = &x;
    }
    if (py) {
      y = *py;
      v.y = &y;
    }
  }
  Vector2(const Vector2&) = delete;
  Vector2& operator=(const Vector2&) = delete;
  float x = 0.0f, y = 0.0f;
  tt__Vector2D v;
};

inline tt__Vector1D Vector1(float x) {
  tt__Vector1D v;
  v.x = x;
  return v;
}

// The fault a call throws, as "subcode/sub-subcode: reason", or "none".
inline std::string FaultOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const IFaultException& e) {
    return e.GetSubcode() + "/" + e.GetSecondSubcode() + ": " + e.what() +
           (e.IsSenderFault() ? "" : " (receiver)");
  }
  return "none";
}

}  // namespace tavik::vorlan::onvif::test
