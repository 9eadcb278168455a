#include "tavik/osa/ReadWriteLock.h"

#include "tavik/osa/Exception.h"

namespace tavik::osa {

ReadWriteLock::ReadWriteLock(const char* name)
    : resource_("_readLock", 1, 1), entry_("_writeLock", 1, 1), guard_(name) {}

ReadWriteLock::~ReadWriteLock() = default;

void ReadWriteLock::ReadLock(unsigned timeout_ms) {
  entry_.Lock(timeout_ms);
  try {
    MutexAutoLock lock(&guard_);
    // The first reader waits here for a writer that is still finishing;
    // holding the entry keeps other writers from taking the guard meanwhile.
    if (++readers_ == 1) {
      resource_.Lock(Mutex::kInfinite);
    }
    state_ = kReading;
  } catch (...) {
    entry_.Release();
    throw;
  }
  entry_.Release();
}

void ReadWriteLock::WriteLock(unsigned timeout_ms) {
  entry_.Lock(timeout_ms);
  try {
    resource_.Lock(timeout_ms);
  } catch (const LockException&) {
    entry_.Release();
    throw;
  }
  {
    MutexAutoLock lock(&guard_);
    state_ = kWriting;
  }
  resource_.Release();
}

void ReadWriteLock::Release() {
  MutexAutoLock lock(&guard_);
  switch (state_) {
    case kWriting:
      state_ = kFree;
      entry_.Release();
      break;
    case kReading:
      if (--readers_ == 0) {
        state_ = kFree;
        resource_.Release();
      }
      break;
    default:
      throw LockException("No locks", LockException::kLockFailed);
  }
}

}  // namespace tavik::osa
