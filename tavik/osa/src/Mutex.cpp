#include "tavik/osa/Mutex.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>

#include "Deadline.h"
#include "tavik/osa/Exception.h"

namespace tavik::osa {

class Mutex::MutexImpl {
 public:
  explicit MutexImpl(const char* name) : name_(name != nullptr ? name : "(unknown)") {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
      pthread_mutexattr_destroy(&attr);
      throw LockException("pthread_mutexattr_settype failed", LockException::kLockFailed);
    }
    const int rc = pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
      throw LockException("pthread_mutex_init failed", LockException::kLockFailed);
    }
  }
  ~MutexImpl() { pthread_mutex_destroy(&mutex_); }

  bool TryLockFor(unsigned timeout_ms) {
    int rc;
    if (timeout_ms == kInfinite) {
      rc = pthread_mutex_lock(&mutex_);
    } else if (timeout_ms == 0) {
      rc = pthread_mutex_trylock(&mutex_);
    } else {
      const timespec deadline = detail::MonotonicDeadline(timeout_ms);
      rc = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
      case 0:
        return true;
      case EBUSY:
      case ETIMEDOUT:
        return false;
      case EINVAL:
        throw LockException("Lock Error", LockException::kLockInvalid);
      case EAGAIN:
        throw LockException("Max recursions reached", LockException::kLockFailed);
      case EDEADLK:
        throw LockException("Thread already owns lock", LockException::kLockFailed);
      default:
        throw LockException("UNKNOWN ERROR", LockException::kLockFailed);
    }
  }

  void Release() {
    const int rc = pthread_mutex_unlock(&mutex_);
    if (rc == 0) {
      return;
    }
    if (rc == EPERM) {
      throw LockException("Thread does not own lock", LockException::kLockFailed);
    }
    throw LockException("UNKNOWN ERROR", LockException::kLockFailed);
  }

 private:
  const char* name_;
  pthread_mutex_t mutex_{};
};

Mutex::Mutex(const char* name) : impl_(std::make_unique<MutexImpl>(name)) {}
Mutex::~Mutex() = default;

bool Mutex::TryLockFor(unsigned timeout_ms) {
  return impl_->TryLockFor(timeout_ms);
}
bool Mutex::TryLock() {
  return impl_->TryLockFor(0);
}

void Mutex::Lock(unsigned timeout_ms) {
  if (!impl_->TryLockFor(timeout_ms)) {
    throw LockException("Timeout", LockException::kLockTimeout);
  }
}

void Mutex::Release() {
  impl_->Release();
}

MutexAutoLock::MutexAutoLock(Mutex* mutex, unsigned timeout_ms, bool throw_on_timeout)
    : mutex_(mutex), locked_(mutex->TryLockFor(timeout_ms)) {
  if (!locked_ && throw_on_timeout) {
    throw LockException("Timeout", LockException::kLockTimeout);
  }
}

MutexAutoLock::~MutexAutoLock() {
  if (locked_ && mutex_ != nullptr) {
    try {
      mutex_->Release();
    } catch (...) {
      std::fputs("Error: MutexAutoLock::~MutexAutoLock", stdout);
    }
  }
  mutex_ = nullptr;
}

}  // namespace tavik::osa
