#pragma once

#include <memory>
#include <string>

#include "analytics/TimeStamp.h"

namespace analytics {

enum ThreadState {
  TS_Stopped = 0,
  TS_Starting = 1,
  TS_Running = 2,
  TS_Stopping = 3,
  TS_Unknown = 4,
};

enum WaitResult {
  WR_Event = 0,
  WR_TimedOut = 1,
  WR_Failed = 2,
  WR_Unknown = 3,
};

// A POSIX thread whose behaviour derived classes complete through the virtual
// hooks. Start, Stop and Signal are thread-safe. The hooks and Run run on the
// new thread.
//
// An owner stops a derived thread before the derived object's members go away
// (the base destructor only stops what is still running). A thread whose Run
// returned by itself is joined by the next Stop or by the destructor, and can
// then be started again.
//
// Signals are not counted: several before the waiter wakes wake it once, but
// one given while the thread is not waiting is kept for its next wait.
class Thread {
 public:
  explicit Thread(const char* name);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread when stopped; 0, or the POSIX error of a failed creation.
  int Start();
  // Asks Run to end and joins the thread; always 0.
  int Stop();
  // Wakes the thread's wait.
  int Signal();

  class ThreadImpl;

 protected:
  virtual int Run();
  virtual int OnStarted();
  virtual int OnStopped();
  virtual void OnSignalled();
  // Waits for a signal; WR_Event, or WR_Failed. Returns at once when a stop
  // has been asked for.
  virtual WaitResult Wait();
  // Waits for a signal until the wall-clock time `deadline`; the remaining
  // time is measured when the wait starts and then waited on the monotonic
  // clock. WR_Event, WR_TimedOut or WR_Failed.
  virtual WaitResult Wait(const TimeStamp& deadline);

  // Waits for a signal until the absolute CLOCK_MONOTONIC time `deadline`.
  WaitResult WaitMonotonic(const timespec& deadline);
  bool Running() const;
  std::string GetName() const;

 private:
  static void* ThreadProc(void* argument);

  std::unique_ptr<ThreadImpl> m_impl;
};

}  // namespace analytics
