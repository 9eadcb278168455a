#pragma once

#include <memory>
#include <string>

namespace tavik::pemberk {

// A named event shared by the whole process: every Sync of one name waits on
// and wakes the same condition. A broadcast wakes the threads waiting at that
// moment and is otherwise lost. Thread-safe.
class Sync {
 public:
  class SyncImpl;

  // Throws tavik::osa::LockException ("Error Init0", "Error Init1", "Error
  // Init3") when the name's condition cannot be made.
  explicit Sync(const std::string& name);
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;
  virtual ~Sync();

  // Waits up to `milliseconds` (not negative) for the next broadcast: 0 when
  // woken, ETIMEDOUT at the time-out, another error number otherwise.
  int waitOnSyncEvent(int milliseconds);
  // Wakes every waiter; 0 on success.
  int broadcastSyncEvent();

 private:
  std::unique_ptr<SyncImpl> impl_;
};

}  // namespace tavik::pemberk
