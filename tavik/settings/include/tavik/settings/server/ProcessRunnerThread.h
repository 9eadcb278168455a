#pragma once

#include <memory>

namespace tavik::osa {
class Process;
}

namespace tavik::settings::server {

// Runs queued processes one at a time, in queue order, on its own thread
// "ProcessRunner". The queue only borrows the processes: each must stay alive
// until the runner has been destroyed.
//
// A process that is already waiting is not queued again; at most kMaxWaiting
// processes wait. The destructor ends the thread after the process that runs
// now, dropping the waiting ones; it logs "Stopping ProcessRunner thread" at
// debug level once no waiting process can run any more. QueueProcess is thread-safe; nothing may
// call it once the destructor has begun.
class ProcessRunnerThread {
 public:
  static constexpr unsigned short kMaxWaiting = 64;

  // Starts the thread.
  ProcessRunnerThread();
  ~ProcessRunnerThread();
  ProcessRunnerThread(const ProcessRunnerThread&) = delete;
  ProcessRunnerThread& operator=(const ProcessRunnerThread&) = delete;

  // Queues `process` (not owned) unless it already waits. Throws
  // tavik::osa::LockException "maxCount was reached" when kMaxWaiting
  // processes wait; the process is then not queued.
  void QueueProcess(osa::Process* process);

  class ProcessRunnerThreadImpl;

 private:
  std::unique_ptr<ProcessRunnerThreadImpl> impl_;
};

}  // namespace tavik::settings::server
