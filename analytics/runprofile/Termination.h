#pragma once

namespace analytics_test {

// The wait for a termination request: SIGINT, SIGUSR2 or SignalToTerminate.
// The request is process-wide and never withdrawn. The signal handler only
// writes one byte into a pipe (all it may do in signal context); Wait reads
// that pipe, so a signal that came before the wait began still ends it.
//
// Thread-safe. Construction installs the handlers, which stay installed.
class Termination {
 public:
  Termination();
  ~Termination();
  Termination(const Termination&) = delete;
  Termination& operator=(const Termination&) = delete;

  // Returns once termination has been requested (at once when it was).
  void Wait() const;
  void SignalToTerminate() const;
};

}  // namespace analytics_test
