#include "tavik/settings/server/ProcessRunnerThread.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Process.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"

namespace tavik::settings::server {

namespace {

// Commands run with the server's rights but must not get its descriptors
// (the settings socket, client connections, files being written): every
// descriptor above the standard ones is marked close-on-exec before a
// command starts, whichever library opened it.
void CloseDescriptorsOnExec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    return;
  }
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) {
      continue;
    }
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
  }
  ::closedir(dir);
}

}  // namespace

class ProcessRunnerThread::ProcessRunnerThreadImpl : public osa::Runnable {
 public:
  ProcessRunnerThreadImpl()
      : logger_(core::Logger::GetLogger("ProcessRunner")),
        lock_("ProcessRunner"),
        signal_("ProcessRunner", kMaxWaiting, 0),
        thread_("ProcessRunner", this, 32768, 0) {}

  ~ProcessRunnerThreadImpl() override = default;

  void Start() { thread_.Run(); }
  void Join() { thread_.Join(); }

  void Queue(osa::Process* process) {
    osa::MutexAutoLock guard(&lock_);
    if (std::find(queue_.begin(), queue_.end(), process) != queue_.end()) {
      return;
    }
    queue_.push_back(process);
    // Counted under the lock so that a refused count never leaves an entry
    // behind that nothing would take.
    try {
      signal_.Release();
    } catch (...) {
      queue_.pop_back();
      throw;
    }
  }

  void Run() override {
    for (;;) {
      signal_.Lock(osa::Mutex::kInfinite);
      osa::Process* process = nullptr;
      {
        osa::MutexAutoLock guard(&lock_);
        if (queue_.empty()) {
          continue;
        }
        process = queue_.front();
        queue_.pop_front();
      }
      if (process == nullptr) {
        return;
      }
      const std::string& line = process->GetCommandLine();
      logger_->Debug("Running process '%s'", line.c_str());
      try {
        CloseDescriptorsOnExec();
        process->Run();
        logger_->Debug("Child exited: '%s'", line.c_str());
      } catch (const std::exception& e) {
        logger_->Error("Failed to run process '%s': %s", line.c_str(), e.what());
      }
    }
  }

  // Puts the stop entry in front of the waiting ones. When the signal is
  // already at its maximum the runner has counts to take and reaches the
  // stop entry with the next one, so a refused count is harmless.
  void Stop() override {
    osa::MutexAutoLock guard(&lock_);
    queue_.push_front(nullptr);
    try {
      signal_.Release();
    } catch (const std::exception&) {
    }
  }

 private:
  core::Logger* logger_;
  std::deque<osa::Process*> queue_;  // Guarded by lock_.
  osa::Mutex lock_;
  osa::Semaphore signal_;
  osa::Thread thread_;
};

ProcessRunnerThread::ProcessRunnerThread() : impl_(std::make_unique<ProcessRunnerThreadImpl>()) {
  impl_->Start();
  core::Logger::GetLogger("ProcessRunner")->Debug("Starting ProcessRunner thread");
}

ProcessRunnerThread::~ProcessRunnerThread() {
  try {
    impl_->Stop();
    core::Logger::GetLogger("ProcessRunner")->Debug("Stopping ProcessRunner thread");
  } catch (...) {
  }
  impl_->Join();
}

void ProcessRunnerThread::QueueProcess(osa::Process* process) {
  impl_->Queue(process);
}

}  // namespace tavik::settings::server
