#pragma once

#include <memory>

#include "tavik/core/ITaskQueue.h"

namespace tavik::core {

// One worker thread ("ThreadPool") that runs the tasks of its own task
// manager (bound 500, monotonic clock) one at a time in due order, from
// construction until destruction. A task that throws does not stop it.
//
// Thread-safe: any thread may queue into GetTaskQueue().
class ThreadPool {
 public:
  ThreadPool();
  // Stops and joins the worker; tasks that did not run are deleted. Tasks
  // queued without delay before the destruction still run first.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  ITaskQueue* GetTaskQueue();

  class ThreadPoolImpl;

 private:
  std::unique_ptr<ThreadPoolImpl> impl_;
};

}  // namespace tavik::core
