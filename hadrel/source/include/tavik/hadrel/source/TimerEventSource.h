#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "tavik/hadrel/EventSource.h"
#include "tavik/osa/Thread.h"

namespace tavik::hadrel::source {

// Fires a TimerEvent ("eventType" = the type name) on its own thread at once
// when started and then every "Interval.sec" seconds (10 by default), the
// period running from the start of one firing to the start of the next. When
// the handlers take longer than the period, the next event follows at once;
// an interval of 0 fires back to back.
//
// The monitor's thread configures, starts and stops; the handlers run on the
// worker thread "TimerEventSource". Stop wakes the wait at once, also when it
// lands before the wait has begun.
class TimerEventSource : public EventSource, public tavik::osa::Runnable {
 public:
  static constexpr int kDefaultInterval = 10;

  explicit TimerEventSource(const std::string& name);
  ~TimerEventSource() override;

  // Reads "Interval.sec"; a missing or unreadable value is the default (debug
  // line), a negative one the default with a warning.
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  // Throws "TimerEventSource::StartListening already running" when the
  // worker exists.
  void StartListening() override;
  void StopListening() override;
  std::string GetName() const override { return "EventSource{Timer}"; }
  void Run() override;
  void Stop() override;

  unsigned GetInterval() const { return interval_; }

 private:
  // Waits up to `ms` milliseconds; false when a stop was asked.
  bool WaitFor(long long ms);

  std::atomic<bool> running_{false};
  unsigned interval_ = kDefaultInterval;
  std::string name_;
  std::unique_ptr<tavik::osa::Thread> thread_;
  std::mutex wait_mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;  // Guarded by wait_mutex_.
};

}  // namespace tavik::hadrel::source
