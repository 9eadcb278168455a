#pragma once

#include "tavik/osa/Mutex.h"

namespace tavik::osa {

// Increment and decrement of an int under one mutex shared by the whole
// process ("InterlockedMutex"). Thread-safe.
class Interlocked {
 public:
  Interlocked() = delete;
  // Each returns the new value.
  static int Increment(int& value);
  static int Decrement(int& value);
};

// As Interlocked, but under a mutex of this object, with a way to keep the
// lock when a reference count has reached zero. Thread-safe.
class InterlockedObj {
 public:
  InterlockedObj();
  virtual ~InterlockedObj();
  InterlockedObj(const InterlockedObj&) = delete;
  InterlockedObj& operator=(const InterlockedObj&) = delete;

  int Increment(int& value) const;
  int Decrement(int& value) const;
  // Locks the object's mutex and reads `value`. A result other than 0
  // releases the mutex again; 0 leaves it locked until Unlock.
  int LockOnZero(const int& value) const;
  void Unlock() const;

 private:
  mutable Mutex mutex_;
};

}  // namespace tavik::osa
