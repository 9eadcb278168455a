#pragma once

#include "tavik/osa/TimeStruct.h"

namespace tavik::osa {

// Implemented by the owner of a Timer.
class ITimerCallback {
 public:
  virtual ~ITimerCallback() = default;
  // `time` is the expiry time given to Start; `data` the pointer given with it.
  virtual void OnTimerExpired(const TimeStruct& time, void* data) = 0;
};

struct _PosixTimerContext;

// Calls back an object once at an absolute wall-clock time.
//
// Callbacks run on the framework's timer thread ("TimerService"), one at a
// time, never inside a signal handler, so they may log and lock. A wall-clock
// step moves the expiry with the clock. Thread-safe. Stop and the destructor
// wait for a callback of this timer that is already running on the timer
// thread (unless called from that callback), so after they return the
// callback is not running and will not be called.
//
// Failures throw tavik::osa::Exception.
class Timer {
 public:
  // Throws "Illegal NULL callback" for a null callback (not owned).
  explicit Timer(ITimerCallback* callback);
  virtual ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Arms the timer to fire once at `when` (seconds and microseconds since
  // 1970); a time in the past fires at once. Replaces an earlier Start that
  // has not fired.
  void Start(const TimeStruct& when, void* data);
  // Disarms the timer; stopping a timer that is not armed succeeds.
  void Stop();
  // Disarms the timer and calls the callback on the calling thread with the
  // time and data of the last Start (zero and null if never started).
  void Expire();
  // Resolution of the wall clock in microseconds (truncated).
  static unsigned GetResolution();

 private:
  _PosixTimerContext* context_;
};

}  // namespace tavik::osa
