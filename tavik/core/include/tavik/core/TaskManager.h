#pragma once

#include <memory>

#include "tavik/core/ITaskQueue.h"
#include "tavik/osa/ITimeSource.h"

namespace tavik::core {

// A bounded queue of tasks ordered by due time, run by whichever thread calls
// WaitAndExecuteTask or ExecuteQueuedTasks. Tasks due at the same time run in
// the order in which they were queued; tasks without delay run before every
// delayed task.
//
// Thread-safe: any thread may queue and withdraw tasks, and several threads
// may run them; each task runs once, on the thread that took it. No lock is
// held while a task runs, so a task may queue or withdraw tasks itself.
class TaskManager : public ITaskQueue {
 public:
  static constexpr int kDefaultBound = 500;

  // Bound 500 on the monotonic clock.
  TaskManager();
  // The given bound on the monotonic clock.
  explicit TaskManager(int bound);
  // Bound 500 on the given clock, deleted with the task manager when `owns`.
  TaskManager(tavik::osa::ITimeSource* source, bool owns);
  // Deletes the queued tasks without running them.
  ~TaskManager() override;
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  // Throws tavik::osa::Exception "maxCount was reached" when the queue holds
  // `bound` tasks; the task is deleted.
  void DoQueueTask(const tavik::osa::TimeSpan& delay, IVoidDelegate0* task) override;
  void DoDequeueTasksByTarget(void* target) override;

  // Runs at most one due task, waiting for one up to `timeout_ms`
  // milliseconds (a negative time-out without limit); true when a task ran.
  // A delayed task that falls due during the wait ends the wait: the call
  // returns false without running it, and the next call runs it at once.
  // A task that throws is logged ("Exception running task: ...") and counts
  // as run.
  bool WaitAndExecuteTask(int timeout_ms);
  // Runs every task that is due now, one after another.
  void ExecuteQueuedTasks();

  class TaskManagerImpl;

 private:
  std::unique_ptr<TaskManagerImpl> impl_;
};

}  // namespace tavik::core
