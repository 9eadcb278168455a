#include "tavik/osa/Semaphore.h"

#include <pthread.h>

#include <string>

#include "Deadline.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::osa {

struct Semaphore::Context {
  const char* name = nullptr;
  pthread_mutex_t mutex{};
  // Waits on the monotonic clock, so a wall-clock step does not move them.
  pthread_cond_t condition{};
  unsigned short count = 0;    // Guarded by mutex.
  unsigned short maximum = 0;  // Guarded by mutex.
};

namespace {

// Holds a Context's POSIX mutex.
class ContextLock {
 public:
  explicit ContextLock(pthread_mutex_t* mutex) : mutex_(mutex) {
    if (pthread_mutex_lock(mutex_) != 0) {
      throw LockException("pthread_mutex_lock failed", LockException::kLockFailed);
    }
  }
  ~ContextLock() { pthread_mutex_unlock(mutex_); }
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

}  // namespace

Semaphore::Semaphore(const char* name, unsigned short maximum, unsigned short initial)
    : context_(std::make_unique<Context>()) {
  context_->name = name;
  context_->count = initial;
  context_->maximum = maximum;
  if (pthread_mutex_init(&context_->mutex, nullptr) != 0) {
    throw LockException("pthread_mutex_init failed", LockException::kLockInvalid);
  }
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc == 0) {
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) {
      rc = pthread_cond_init(&context_->condition, &attr);
    }
    pthread_condattr_destroy(&attr);
  }
  if (rc != 0) {
    pthread_mutex_destroy(&context_->mutex);
    throw LockException("pthread_cond_init failed", LockException::kLockInvalid);
  }
}

Semaphore::~Semaphore() {
  if (context_) {
    pthread_cond_destroy(&context_->condition);
    pthread_mutex_destroy(&context_->mutex);
  }
}

bool Semaphore::TryLock(unsigned timeout_ms) {
  if (!context_) {
    throw LockException("_context was NULL", LockException::kLockInvalid);
  }
  timespec deadline{};
  if (timeout_ms != 0 && timeout_ms != Mutex::kInfinite) {
    deadline = detail::MonotonicDeadline(timeout_ms);
  }
  ContextLock lock(&context_->mutex);
  while (context_->count < 1) {
    if (timeout_ms == 0) {
      return false;
    }
    if (timeout_ms == Mutex::kInfinite) {
      pthread_cond_wait(&context_->condition, &context_->mutex);
    } else if (pthread_cond_timedwait(&context_->condition, &context_->mutex, &deadline) != 0) {
      return false;
    }
  }
  --context_->count;
  return true;
}

void Semaphore::Lock(unsigned timeout_ms) {
  if (!TryLock(timeout_ms)) {
    throw LockException("Semaphore::Lock timeout after " + std::to_string(timeout_ms) + "ms",
                        LockException::kLockTimeout);
  }
}

void Semaphore::Release() {
  if (!context_) {
    throw LockException("maxCount was reached", LockException::kLockInvalid);
  }
  ContextLock lock(&context_->mutex);
  if (context_->count >= context_->maximum) {
    throw LockException("maxCount was reached", LockException::kLockInvalid);
  }
  ++context_->count;
  pthread_cond_signal(&context_->condition);
}

}  // namespace tavik::osa
