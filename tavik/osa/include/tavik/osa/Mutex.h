#pragma once

#include <memory>

namespace tavik::osa {

// The framework's lock: named and recursive, with acquiring operations that
// take a time-out in milliseconds.
//
// Time-outs: 0 tries once without waiting; kInfinite (all bits set, callers
// may pass -1) waits without limit. Bounded waits run on the monotonic clock,
// so setting the wall clock neither shortens nor stretches them.
//
// The thread that holds the lock may lock it again; every successful lock
// needs one Release. Thread-safe. Failures throw LockException; the mutex
// stays usable after a failed lock or release.
class Mutex {
 public:
  static constexpr unsigned kInfinite = 0xFFFFFFFFu;

  // `name` identifies the lock for diagnosis only and is not copied: the text
  // must outlive the mutex. Null names it "(unknown)".
  explicit Mutex(const char* name = nullptr);
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // True when the lock was acquired within the time-out, false when the
  // time-out passed (for 0: when the lock was busy).
  bool TryLockFor(unsigned timeout_ms);
  bool TryLock();
  // As TryLockFor, but a time-out throws LockException "Timeout" (kLockTimeout).
  void Lock(unsigned timeout_ms = kInfinite);
  // Releases one level of the lock; throws "Thread does not own lock" when
  // the calling thread does not hold it.
  void Release();

  class MutexImpl;

 private:
  std::unique_ptr<MutexImpl> impl_;
};

// Holds a Mutex for the extent of a block.
//
// The common call waits without limit and throws on failure. With
// `throw_on_timeout` false the object is built whether or not the lock was
// obtained; IsLocked tells which. Confined to the constructing thread.
class MutexAutoLock {
 public:
  explicit MutexAutoLock(Mutex* mutex, unsigned timeout_ms = Mutex::kInfinite,
                         bool throw_on_timeout = true);
  // Releases the lock when it was obtained; never throws.
  ~MutexAutoLock();
  MutexAutoLock(const MutexAutoLock&) = delete;
  MutexAutoLock& operator=(const MutexAutoLock&) = delete;

  bool IsLocked() const noexcept { return locked_; }

 private:
  Mutex* mutex_;
  bool locked_;
};

}  // namespace tavik::osa
