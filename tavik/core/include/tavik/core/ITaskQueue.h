#pragma once

#include "tavik/core/Delegate.h"
#include "tavik/osa/TimeSpan.h"

namespace tavik::core {

// Where code hands a task to be run later, at once or after a delay, and
// withdraws the tasks that belong to an object.
//
// The queue owns a task from the call on, also when queueing fails (the task
// is then deleted and the exception passes on). Implementations say which
// thread runs the tasks.
class ITaskQueue {
 public:
  virtual ~ITaskQueue() = default;

  // Queues `task` to run once `delay` has passed; a delay of zero or less
  // runs it before every delayed task.
  virtual void DoQueueTask(const tavik::osa::TimeSpan& delay, IVoidDelegate0* task) = 0;
  // Deletes, unrun, every queued task bound to `target`. The base does
  // nothing.
  virtual void DoDequeueTasksByTarget(void* target) { (void)target; }

  void QueueTask(IVoidDelegate0* task) { DoQueueTask(tavik::osa::TimeSpan::Zero(), task); }
};

}  // namespace tavik::core
