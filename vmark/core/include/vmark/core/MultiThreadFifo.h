#pragma once

// A first-in first-out queue shared by threads, bounded or unbounded, with
// blocking and time-limited reads and writes and an unblock that releases
// every waiter for good.
//
// Time-outs are milliseconds: a negative one waits without limit, 0 does not
// wait. Once unblocked, every read fails (even with elements left) and a
// bounded queue refuses writes; an unbounded queue never waits and always
// writes, also after unblock. Thread-safe: any thread may read, write or
// unblock.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vmark::lib {

template <typename T>
class multiThreadFifo {
 public:
  // A negative maximum size makes the queue unbounded.
  explicit multiThreadFifo(long max_size = -1) : max_size_(max_size) {}
  multiThreadFifo(const multiThreadFifo&) = delete;
  multiThreadFifo& operator=(const multiThreadFifo&) = delete;

  // Appends a copy of x; false when there was no room in time or the queue
  // was unblocked (bounded queues only).
  bool write(const T& x, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (!waitForRoomToWrite(lock, timeout_ms))
      return false;
    queue_.push_back(x);
    lock.unlock();
    data_available_.notify_one();
    return true;
  }

  // Moves the front element into x; false on time-out or once unblocked.
  bool read(T& x, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    if (!waitForData(lock, timeout_ms))
      return false;
    x = queue_.front();
    queue_.pop_front();
    lock.unlock();
    room_available_.notify_one();
    return true;
  }

  // Wakes every waiting reader and writer; from now on reads fail.
  void unblock() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      unblocked_ = true;
    }
    data_available_.notify_all();
    room_available_.notify_all();
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  template <typename Predicate>
  bool waitOn(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
              int timeout_ms, Predicate ready) {
    if (timeout_ms < 0) {
      condition.wait(lock, ready);
      return true;
    }
    return condition.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }

  // Returns with the mutex held on success.
  bool waitForData(std::unique_lock<std::mutex>& lock, int timeout_ms) {
    lock.lock();
    if (unblocked_) {
      lock.unlock();
      return false;
    }
    if (timeout_ms != 0)
      waitOn(data_available_, lock, timeout_ms, [this] { return !queue_.empty() || unblocked_; });
    if (unblocked_ || queue_.empty()) {
      lock.unlock();
      return false;
    }
    return true;
  }

  bool waitForRoomToWrite(std::unique_lock<std::mutex>& lock, int timeout_ms) {
    lock.lock();
    if (max_size_ < 0)
      return true;
    const auto full = [this] { return static_cast<long>(queue_.size()) >= max_size_; };
    if (timeout_ms != 0 && !unblocked_)
      waitOn(room_available_, lock, timeout_ms, [&] { return !full() || unblocked_; });
    if (unblocked_ || full()) {
      lock.unlock();
      return false;
    }
    return true;
  }

  mutable std::mutex mutex_;
  const long max_size_;
  std::deque<T> queue_;                     // Guarded by mutex_.
  std::condition_variable data_available_;  // Readers wait here.
  std::condition_variable room_available_;  // Writers of a bounded queue wait here.
  bool unblocked_ = false;                  // Guarded by mutex_.
};

}  // namespace vmark::lib
