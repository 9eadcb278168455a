#include "tavik/pemberk/MonitorThread.h"

#include <unistd.h>

#include "tavik/core/Logger.h"

namespace tavik::pemberk {

MonitorThread::MonitorThread(unsigned period_ms) : period_ms_(period_ms), wake_up_(nullptr, 1, 1) {}

MonitorThread::~MonitorThread() = default;

void MonitorThread::Run() {
  wake_up_.TryLock(0);
  while (running_) {
    wake_up_.TryLock(period_ms_);
    if (!running_) {
      return;
    }
    if (!Check()) {
      // Nothing may run on: the stuck thread may hold what an orderly exit
      // would wait for.
      ::_exit(-1);
    }
  }
}

bool MonitorThread::Check() {
  for (Entry& entry : entries_) {
    osa::MutexAutoLock lock(&entry_lock_);
    if (entry.name == nullptr) {
      continue;
    }
    if (!entry.alive) {
      core::Logger::GetLogger("pemberk")->Error("Thread %s failure\n", entry.name);
      return false;
    }
    entry.alive = false;
  }
  return true;
}

void MonitorThread::Stop() {
  running_ = false;
  try {
    wake_up_.Release();
  } catch (...) {
    // Already awake.
  }
}

bool* MonitorThread::AddEntry(const char* name) {
  osa::MutexAutoLock lock(&entry_lock_);
  for (Entry& entry : entries_) {
    if (entry.name == nullptr) {
      entry.name = name;
      entry.alive = true;
      return &entry.alive;
    }
  }
  return nullptr;
}

void MonitorThread::DeleteEntry(const bool* flag) {
  osa::MutexAutoLock lock(&entry_lock_);
  for (Entry& entry : entries_) {
    if (&entry.alive == flag) {
      entry.name = nullptr;
      entry.alive = true;
      return;
    }
  }
}

}  // namespace tavik::pemberk
