#include "tavik/core/ThreadPool.h"

#include <atomic>

#include "tavik/core/Logger.h"
#include "tavik/core/TaskManager.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {

class ThreadPool::ThreadPoolImpl : public tavik::osa::Runnable {
 public:
  // How often the worker looks at the stop flag when no task wakes it; only
  // matters when the stop task could not be queued.
  static constexpr int kStopCheckMs = 1000;

  ThreadPoolImpl() : logger_(Logger::GetLogger("ThreadPool")) {
    worker_ = std::make_unique<tavik::osa::Thread>("ThreadPool", this, 32768, 0);
    logger_->Debug("Spawning thread");
    worker_->Run();
  }

  ~ThreadPoolImpl() override {
    try {
      Stop();
    } catch (...) {
      logger_->Error("Error shutting down ThreadPool");
      // The stop task could not be queued (the queue is full): the worker
      // still sees the flag, and must be joined before this object goes.
      stop_ = 1;
    }
    try {
      worker_->Join();
    } catch (...) {
      logger_->Error("Error shutting down ThreadPool");
    }
    worker_.reset();
  }

  void Run() override {
    while (stop_.load() != 1) {
      task_manager_.WaitAndExecuteTask(kStopCheckMs);
    }
  }

  void Stop() override {
    task_manager_.QueueTask(CreateDelegate(this, &ThreadPoolImpl::SetStopFlag));
  }

  TaskManager* GetTaskManager() { return &task_manager_; }

 private:
  void SetStopFlag() { stop_ = 1; }

  Logger* logger_;
  TaskManager task_manager_;
  std::unique_ptr<tavik::osa::Thread> worker_;
  std::atomic<int> stop_{0};
};

ThreadPool::ThreadPool() : impl_(std::make_unique<ThreadPoolImpl>()) {}

ThreadPool::~ThreadPool() = default;

ITaskQueue* ThreadPool::GetTaskQueue() {
  return impl_->GetTaskManager();
}

}  // namespace tavik::core
