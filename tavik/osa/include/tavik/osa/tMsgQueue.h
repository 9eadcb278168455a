#pragma once

#include <deque>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"

namespace tavik::osa {

// A bounded first-in first-out queue of copies of T, with which one thread
// hands work to another.
//
// Producers never wait: SendMsg on a full queue throws Exception "Message
// Queue Is Full". Consumers wait up to a time-out in milliseconds (0 takes a
// value only when one is there, -1 waits without limit); each value sent
// wakes one waiting consumer. Thread-safe for any number of producers and
// consumers. The destructor does not wake waiting consumers; values left in
// the queue are destroyed as values (pointers are not deleted).
template <typename T>
class tMsgQueue {
 public:
  // `name` is kept by the mutex and the semaphore and must outlive the queue.
  tMsgQueue(const char* name, unsigned short capacity)
      : mutex_(name), available_(name, capacity, 0), capacity_(capacity) {}
  virtual ~tMsgQueue() = default;
  tMsgQueue(const tMsgQueue&) = delete;
  tMsgQueue& operator=(const tMsgQueue&) = delete;

  void SendMsg(const T& message) {
    {
      MutexAutoLock lock(&mutex_);
      if (messages_.size() >= capacity_) {
        throw Exception("Message Queue Is Full");
      }
      messages_.push_back(message);
    }
    // Counted only once appended, so a consumer holding a count always finds
    // a value.
    available_.Release();
  }

  // Takes the oldest value into `out`; false when none came in time (`out`
  // is untouched).
  bool TryGetMsg(T& out, unsigned timeout_ms) {
    if (!available_.TryLock(timeout_ms)) {
      return false;
    }
    MutexAutoLock lock(&mutex_);
    out = messages_.front();
    messages_.pop_front();
    return true;
  }

  // As TryGetMsg, but no value in time throws LockException "Lock Timeout"
  // (kLockTimeout).
  bool GetMsg(T& out, unsigned timeout_ms) {
    if (!TryGetMsg(out, timeout_ms)) {
      throw LockException("Lock Timeout", LockException::kLockTimeout);
    }
    return true;
  }

  int Size() {
    MutexAutoLock lock(&mutex_);
    return static_cast<int>(messages_.size());
  }

  // Discards up to `count` values that are there without waiting, oldest
  // first; returns how many it discarded.
  unsigned Skip(unsigned count) {
    unsigned skipped = 0;
    try {
      while (skipped < count) {
        available_.Lock(0);
        MutexAutoLock lock(&mutex_);
        messages_.pop_front();
        ++skipped;
      }
    } catch (const LockException&) {
      // No value left (or a lock failed): stop with what was discarded.
    }
    return skipped;
  }

 private:
  std::deque<T> messages_;  // Guarded by mutex_.
  Mutex mutex_;
  // Counts the values a consumer may take.
  Semaphore available_;
  unsigned capacity_;
};

}  // namespace tavik::osa
