#include "tavik/osa/Interlocked.h"

namespace tavik::osa {
namespace {

// Never destroyed: counters may change while statics are torn down at exit.
Mutex& ProcessMutex() {
  static Mutex* mutex = new Mutex("InterlockedMutex");
  return *mutex;
}

// Constructed when the library is loaded, not at the first count.
[[maybe_unused]] Mutex& s_interlocked_mutex = ProcessMutex();

}  // namespace

int Interlocked::Increment(int& value) {
  MutexAutoLock lock(&ProcessMutex());
  return ++value;
}

int Interlocked::Decrement(int& value) {
  MutexAutoLock lock(&ProcessMutex());
  return --value;
}

InterlockedObj::InterlockedObj() : mutex_("_InterlockedMutex") {}
InterlockedObj::~InterlockedObj() = default;

int InterlockedObj::Increment(int& value) const {
  MutexAutoLock lock(&mutex_);
  return ++value;
}

int InterlockedObj::Decrement(int& value) const {
  MutexAutoLock lock(&mutex_);
  return --value;
}

int InterlockedObj::LockOnZero(const int& value) const {
  mutex_.Lock(Mutex::kInfinite);
  const int seen = value;
  if (seen != 0) {
    mutex_.Release();
  }
  return seen;
}

void InterlockedObj::Unlock() const {
  mutex_.Release();
}

}  // namespace tavik::osa
