#pragma once

#include <mutex>
#include <vector>

#include "analytics/TimerThread.h"

namespace regionrules {

// Deletes timer tasks that their owners gave up on, on the timer thread,
// where none of them can be running: the timer thread may have picked a task
// just before its owner unregistered it, and then runs it once more. A task
// handed over must no longer be registered by anyone and must do nothing
// when it runs again. One reaper per library; never deleted itself, so what
// it still holds when the timer thread is stopped stays reachable.
class TaskReaper : public analytics::TimerTask {
 public:
  static TaskReaper& Instance() {
    static TaskReaper* reaper = new TaskReaper();
    return *reaper;
  }

  // Unregisters the task and deletes it on the timer thread.
  void Retire(analytics::TimerTask* task) {
    analytics::TimerThread::Instance()->Unregister(task);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_retired.push_back(task);
    }
    analytics::TimerThread::Instance()->Register(1, this);
  }

  void Execute() override {
    std::vector<analytics::TimerTask*> done;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::vector<analytics::TimerTask*> keep;
      for (analytics::TimerTask* task : m_retired) {
        (analytics::TimerThread::Instance()->IsRegistered(task) ? keep : done).push_back(task);
      }
      m_retired.swap(keep);
    }
    for (analytics::TimerTask* task : done) {
      delete task;
    }
  }

 private:
  TaskReaper() = default;

  std::mutex m_mutex;
  std::vector<analytics::TimerTask*> m_retired;  // Guarded by m_mutex.
};

}  // namespace regionrules
