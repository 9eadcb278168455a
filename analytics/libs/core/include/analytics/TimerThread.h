#pragma once

#include "analytics/Thread.h"
#include "analytics/TimeStamp.h"

namespace analytics {

// A task run once per registration on the timer thread. The timer thread
// neither owns nor deletes tasks.
class TimerTask {
 public:
  virtual ~TimerTask() = default;
  virtual void Execute() = 0;
};

// The process-wide timer thread. Register turns the due time into a deadline
// on the monotonic clock at once (a due wall-clock time T means "T - Now()
// from now"), so a stepped wall clock neither delays nor hastens a task.
//
// Tasks due within 2 ms of the deadline awaited run in one wake-up, earliest
// first; each runs with no framework lock held, and its entry is removed
// afterwards (also when Execute registered it again; a registration another
// thread made while it ran is kept). Unregister does not wait for an Execute
// in progress. All operations are thread-safe and may be
// called from inside Execute.
class TimerThread : public Thread {
 public:
  // Creates the instance on first use; it is not started.
  static TimerThread* Instance();

  // A null task is ignored; replaces the due time of a registered task.
  void Register(const TimeStamp& due, TimerTask* task);
  // Ignored for a null task or a delay below 1 ms.
  void Register(int milliseconds, TimerTask* task);
  void Update(const TimeStamp& due, TimerTask* task) { Register(due, task); }
  void Update(int milliseconds, TimerTask* task) { Register(milliseconds, task); }
  // Removes the task's entry; wakes the timer thread only when one was removed.
  void Unregister(TimerTask* task);
  // Whether the task has an entry (for tests and diagnostics).
  bool IsRegistered(TimerTask* task);
  // How many times a deadline expired (for tests and diagnostics).
  unsigned long TimedWakeUps();

  ~TimerThread() override;

 protected:
  TimerThread();
  int Run() override;

 private:
  void RegisterAt(long long monotonic_us, TimerTask* task);

  unsigned long m_timedWakeUps = 0;  // Guarded by the task table mutex.
};

}  // namespace analytics
