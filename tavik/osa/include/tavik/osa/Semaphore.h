#pragma once

#include <memory>

namespace tavik::osa {

// A named counting semaphore with a maximum count.
//
// Time-outs are milliseconds: 0 tries once, all bits set (-1) waits without
// limit; bounded waits run on the monotonic clock and their deadline is
// fixed when the call begins. Thread-safe. Failures throw LockException.
class Semaphore {
 public:
  // Maximum before initial count. `name` identifies the semaphore for
  // diagnosis only and is not copied.
  Semaphore(const char* name, unsigned short maximum, unsigned short initial);
  virtual ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes one count, waiting up to the time-out; true when taken.
  bool TryLock(unsigned timeout_ms);
  // As TryLock, but a time-out throws "Semaphore::Lock timeout after <t>ms"
  // (kLockTimeout).
  void Lock(unsigned timeout_ms);
  // Gives one count back and wakes one waiter; at the maximum throws
  // "maxCount was reached" (kLockInvalid) and changes nothing.
  void Release();

  struct Context;

 private:
  std::unique_ptr<Context> context_;
};

}  // namespace tavik::osa
