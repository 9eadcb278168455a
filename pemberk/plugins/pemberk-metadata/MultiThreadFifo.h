#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vmark::lib {

// A first-in first-out queue that hands elements from one thread to another.
// The two waits leave `mutex` locked when they succeed: the caller then
// changes `queue` and `empty`, signals the other side once and unlocks.
// A negative capacity means no limit. Thread-safe through that protocol.
template <typename T>
class multiThreadFifo {
 public:
  explicit multiThreadFifo(int capacity_) : capacity(capacity_) {}
  multiThreadFifo(const multiThreadFifo&) = delete;
  multiThreadFifo& operator=(const multiThreadFifo&) = delete;

  // True with `mutex` held when an element is there within `milliseconds`
  // (0: only a look; negative: no limit); false with it released.
  bool waitForData(int milliseconds) {
    if (closed) {
      return false;
    }
    if (milliseconds == 0) {
      if (empty) {
        return false;
      }
      mutex.lock();
    } else {
      mutex.lock();
      std::unique_lock<std::mutex> lock(mutex, std::adopt_lock);
      if (milliseconds < 0) {
        dataAvailable.wait(lock, [this] { return closed || !queue.empty(); });
      } else {
        dataAvailable.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return closed || !queue.empty(); });
      }
      lock.release();
    }
    if (!closed && !queue.empty()) {
      return true;
    }
    mutex.unlock();
    return false;
  }

  // True with `mutex` held when there is room for one more element within
  // `milliseconds`; false with it released.
  bool waitForRoomToWrite(int milliseconds) {
    if (closed) {
      return false;
    }
    mutex.lock();
    if (capacity < 0) {
      return true;
    }
    std::unique_lock<std::mutex> lock(mutex, std::adopt_lock);
    auto room = [this] { return closed || static_cast<int>(queue.size()) < capacity; };
    if (milliseconds < 0) {
      roomAvailable.wait(lock, room);
    } else if (milliseconds > 0) {
      roomAvailable.wait_for(lock, std::chrono::milliseconds(milliseconds), room);
    }
    lock.release();
    if (!closed && static_cast<int>(queue.size()) < capacity) {
      return true;
    }
    mutex.unlock();
    return false;
  }

  std::mutex mutex;
  int capacity;
  std::deque<T> queue;  // Guarded by mutex.
  bool empty = true;    // Guarded by mutex; read without it by waitForData(0).
  std::condition_variable dataAvailable;
  std::condition_variable roomAvailable;
  bool closed = false;
};

}  // namespace vmark::lib
