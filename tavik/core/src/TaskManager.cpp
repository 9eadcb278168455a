#include "tavik/core/TaskManager.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <queue>
#include <string>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::core {

using tavik::osa::TimeStruct;

class TaskManager::TaskManagerImpl {
 public:
  struct QueueItem {
    TimeStruct due;
    std::uint64_t sequence;  // Order of queueing, for tasks due at the same time.
    IVoidDelegate0* task;    // Owned by the queue.

    // True when this item runs after the other, so that the heap's top is the
    // earliest, and the first queued among equals.
    bool operator<(const QueueItem& other) const {
      if (due == other.due) {
        return sequence > other.sequence;
      }
      return other.due < due;
    }
  };

  TaskManagerImpl(tavik::osa::ITimeSource* source, bool owns, int bound)
      : logger(Logger::GetLogger("TaskManager")),
        source(source),
        owns_source(owns),
        lock("TaskManager"),
        signal("TaskManager", static_cast<unsigned short>(bound), 0),
        bound(bound) {}

  ~TaskManagerImpl() {
    while (!queue.empty()) {
      IVoidDelegate0* task = queue.top().task;
      queue.pop();
      try {
        delete task;
      } catch (...) {
        // Nothing can be done about a task that fails to go.
      }
    }
    if (owns_source) {
      delete source;
    }
  }

  // Takes one unit of the signal without waiting, if there is one. Called
  // under the lock whenever an item leaves the queue, so that the signal
  // never counts more than the queue holds: otherwise tasks run without
  // waiting would leave their units behind until the signal reached its
  // maximum and queueing failed on an empty queue.
  void ConsumeUnit() { signal.TryLock(0); }

  Logger* logger;
  tavik::osa::ITimeSource* source;
  const bool owns_source;
  tavik::osa::Mutex lock;
  // One unit per queued task, at most as many as the queue holds.
  tavik::osa::Semaphore signal;
  const int bound;
  std::priority_queue<QueueItem> queue;  // Guarded by lock.
  std::uint64_t next_sequence = 0;       // Guarded by lock.
};

TaskManager::TaskManager() : TaskManager(kDefaultBound) {}

TaskManager::TaskManager(int bound)
    : impl_(std::make_unique<TaskManagerImpl>(new tavik::osa::MonotonicTimeSource(), true, bound)) {
}

TaskManager::TaskManager(tavik::osa::ITimeSource* source, bool owns)
    : impl_(std::make_unique<TaskManagerImpl>(source, owns, kDefaultBound)) {}

TaskManager::~TaskManager() = default;

void TaskManager::DoQueueTask(const tavik::osa::TimeSpan& delay, IVoidDelegate0* task) {
  try {
    const TimeStruct due = delay.IsPositive() ? impl_->source->Now() + delay : TimeStruct();
    tavik::osa::MutexAutoLock guard(&impl_->lock);
    if (static_cast<int>(impl_->queue.size()) >= impl_->bound) {
      throw tavik::osa::Exception(std::string("maxCount was reached"));
    }
    impl_->signal.Release();
    impl_->queue.push({due, impl_->next_sequence++, task});
  } catch (...) {
    delete task;
    throw;
  }
}

void TaskManager::DoDequeueTasksByTarget(void* target) {
  std::vector<IVoidDelegate0*> withdrawn;
  {
    tavik::osa::MutexAutoLock guard(&impl_->lock);
    std::priority_queue<TaskManagerImpl::QueueItem> kept;
    while (!impl_->queue.empty()) {
      const TaskManagerImpl::QueueItem item = impl_->queue.top();
      impl_->queue.pop();
      if (item.task->Matches(target)) {
        withdrawn.push_back(item.task);
        impl_->ConsumeUnit();
      } else {
        kept.push(item);
      }
    }
    impl_->queue = std::move(kept);
  }
  for (IVoidDelegate0* task : withdrawn) {
    delete task;
  }
}

bool TaskManager::WaitAndExecuteTask(int timeout_ms) {
  TimeStruct deadline =
      timeout_ms < 0 ? TimeStruct::MaxValue()
                     : impl_->source->Now() + tavik::osa::TimeSpan::FromMilliseconds(timeout_ms);
  for (;;) {
    const TimeStruct now = impl_->source->Now();
    IVoidDelegate0* task = nullptr;
    {
      tavik::osa::MutexAutoLock guard(&impl_->lock);
      if (impl_->queue.empty()) {
        if (timeout_ms == 0) {
          return false;
        }
      } else if (!(now < impl_->queue.top().due)) {
        task = impl_->queue.top().task;
        impl_->queue.pop();
        impl_->ConsumeUnit();
      } else if (impl_->queue.top().due < deadline) {
        // Wake when the task falls due, but do not run it in this call.
        deadline = impl_->queue.top().due;
      }
    }

    if (task != nullptr) {
      try {
        task->Call();
      } catch (const std::exception& e) {
        impl_->logger->Error("Exception running task: %s", e.what());
      } catch (...) {
        impl_->logger->Error("Exception running task: %s", "unknown");
      }
      delete task;
      return true;
    }

    unsigned wait_ms = tavik::osa::Mutex::kInfinite;
    if (!(deadline == TimeStruct::MaxValue())) {
      if (deadline < now) {
        return false;
      }
      // Rounded up, so that a wait that ends at a task's due time ends when
      // the task is due and the next call runs it at once.
      const long long remaining_us = TimeStruct::GetTimeSpan(now, deadline).AsMicroseconds();
      const long long remaining = (remaining_us + 999) / 1000;
      wait_ms =
          static_cast<unsigned>(std::min<long long>(remaining, tavik::osa::Mutex::kInfinite - 1));
    }
    if (!impl_->signal.TryLock(wait_ms)) {
      return false;
    }
  }
}

void TaskManager::ExecuteQueuedTasks() {
  while (WaitAndExecuteTask(0)) {
  }
}

}  // namespace tavik::core
