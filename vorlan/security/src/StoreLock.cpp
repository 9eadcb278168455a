#include <cstdlib>

#include "CertificatesImpl.h"
#include "tavik/core/Logger.h"

namespace tavik::vorlan::imp {

void StoreLock::Lock(const char* function, int line) {
  logger_->Trace("%s:%d requesting %s", function, line, name_);
  lock();
  logger_->Trace("%s:%d acquired %s", function, line, name_);
}

void StoreLock::Release(const char* function, int line) {
  logger_->Trace("%s:%d releasing %s", function, line, name_);
  unlock();
}

void StoreLock::RequireHeld(const char* function, int line) const {
  if (HeldByCaller())
    return;
  logger_->Error("%s:%d caller not holding %s", function, line, name_);
  std::abort();
}

void StoreLock::lock() {
  if (HeldByCaller()) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
}

void StoreLock::unlock() {
  if (--depth_ > 0)
    return;
  owner_.store(std::thread::id());
  mutex_.unlock();
}

void StoreCondition::Wait(StoreLock& lock, const char* function, int line) {
  logger_->Trace("%s:%d releasing %s and waiting for %s", function, line, lock.Name(), name_);
  // The wait releases the lock once: enter it with a single hold.
  const unsigned depth = lock.depth_;
  lock.depth_ = 1;
  condition_.wait(lock);
  lock.depth_ = depth;
  logger_->Trace("%s:%d received %s and acquired %s", function, line, name_, lock.Name());
}

void StoreCondition::Signal(const char* function, int line) {
  logger_->Trace("%s:%d signaling %s", function, line, name_);
  condition_.notify_all();
}

}  // namespace tavik::vorlan::imp
