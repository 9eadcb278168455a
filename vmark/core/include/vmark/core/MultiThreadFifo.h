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
//
// Besides write() and read(), a caller may move elements itself: the two
// waits return true with `mutex` held, and the caller then appends (clearing
// `empty`, signalling `dataAvailable` once) or removes the front element
// (setting `empty` to whether the queue is now empty, signalling
// `roomAvailable` once) and unlocks `mutex`. They return false with it
// released.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vmark::lib {

template <typename T>
class multiThreadFifo {
 public:
  // A negative capacity makes the queue unbounded.
  explicit multiThreadFifo(long capacity_ = -1) : capacity(capacity_) {}
  multiThreadFifo(const multiThreadFifo&) = delete;
  multiThreadFifo& operator=(const multiThreadFifo&) = delete;

  // Appends a copy of x; false when there was no room in time or the queue
  // was unblocked (bounded queues only).
  bool write(const T& x, int timeout_ms) {
    if (!waitForRoomToWrite(timeout_ms))
      return false;
    queue.push_back(x);
    empty = false;
    mutex.unlock();
    dataAvailable.notify_one();
    return true;
  }

  // Moves the front element into x; false on time-out or once unblocked.
  bool read(T& x, int timeout_ms) {
    if (!waitForData(timeout_ms))
      return false;
    x = std::move(queue.front());
    queue.pop_front();
    empty = queue.empty();
    mutex.unlock();
    roomAvailable.notify_one();
    return true;
  }

  // Wakes every waiting reader and writer; from now on reads fail.
  void unblock() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      unblocked = true;
    }
    dataAvailable.notify_all();
    roomAvailable.notify_all();
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size();
  }

  // True with `mutex` held when an element is there within timeout_ms (0: a
  // look that does not even lock while the queue is empty); false with it
  // released, also once unblocked.
  bool waitForData(int timeout_ms) {
    if (unblocked || (timeout_ms == 0 && empty))
      return false;
    std::unique_lock<std::mutex> lock(mutex);
    if (timeout_ms != 0)
      waitOn(dataAvailable, lock, timeout_ms, [this] { return !queue.empty() || unblocked; });
    if (unblocked || queue.empty())
      return false;
    lock.release();
    return true;
  }

  // True with `mutex` held when there is room for one more element within
  // timeout_ms (an unbounded queue always has room); false with it released.
  bool waitForRoomToWrite(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    if (capacity >= 0) {
      const auto full = [this] { return static_cast<long>(queue.size()) >= capacity; };
      if (timeout_ms != 0 && !unblocked)
        waitOn(roomAvailable, lock, timeout_ms, [&] { return !full() || unblocked; });
      if (unblocked || full())
        return false;
    }
    lock.release();
    return true;
  }

  mutable std::mutex mutex;
  const long capacity;
  std::deque<T> queue;                    // Guarded by mutex.
  std::atomic<bool> empty{true};          // Changed under mutex; read without it by a look.
  std::condition_variable dataAvailable;  // Readers wait here.
  std::condition_variable roomAvailable;  // Writers of a bounded queue wait here.
  std::atomic<bool> unblocked{false};     // Set under mutex.

 private:
  template <typename Predicate>
  static void waitOn(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                     int timeout_ms, Predicate ready) {
    if (timeout_ms < 0)
      condition.wait(lock, ready);
    else
      condition.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
};

}  // namespace vmark::lib
