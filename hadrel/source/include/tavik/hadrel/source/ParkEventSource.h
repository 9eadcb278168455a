#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "tavik/hadrel/EventSource.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {
class HadrelEnv;
}

namespace tavik::hadrel::source {

class MotionStateCommon;

// Fires one ParkEvent ("eventType" = the type name) when the motion-state
// provider has reported the idle state 0 for the dwell time ("DwellTime.sec",
// 10 by default): between the dwell time and one second more after the
// report. Any other idle state cancels it; a new 0 restarts the count.
//
// Idle changes arrive on the bus's dispatch thread from construction on; the
// worker thread "ParkEventSource" counts seconds and runs the handlers. The
// armed flag and the count change together under one lock, so neither a
// report nor a step of the worker is lost. Any failure inside the worker ends
// it (a handler's failure is caught by the dispatch and does not).
class ParkEventSource : public EventSource, public tavik::osa::Runnable {
 public:
  static constexpr unsigned kDefaultDwellTime = 10;

  // Throws "Parameter pEnv was NULL" for a null environment.
  ParkEventSource(const std::string& name, HadrelEnv* env);
  ~ParkEventSource() override;

  // Reads "DwellTime.sec", then asks the provider for its current idle state
  // and handles it as a report (a failed question is a warning).
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  void StartListening() override;
  void StopListening() override;
  std::string GetName() const override { return "EventSource{Park}"; }
  void Run() override;
  void Stop() override;

  void HandleIdleStateChange(int state);

  unsigned GetDwellTime() const { return dwell_time_; }

 private:
  // Waits one second; false when a stop was asked.
  bool WaitSecond();

  tavik::core::Logger* logger_;
  MotionStateCommon* motion_state_;
  std::string name_;
  std::atomic<unsigned> dwell_time_{kDefaultDwellTime};
  std::atomic<bool> running_{false};
  std::unique_ptr<tavik::osa::Thread> thread_;

  std::mutex state_mutex_;
  bool armed_ = false;           // Guarded by state_mutex_.
  unsigned idle_seconds_ = 0;    // Guarded by state_mutex_.
  bool stop_requested_ = false;  // Guarded by state_mutex_.
  std::condition_variable wake_;
};

}  // namespace tavik::hadrel::source
