#pragma once

#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"

namespace tavik::osa {

// Shared by many readers or held by one writer; a waiting writer keeps new
// readers out.
//
// The lock does not record which thread holds it: Release gives back the
// kind of lock currently held, from any thread. ReadLock waits for entry up
// to its time-out; WriteLock may wait up to twice its time-out. Time-outs
// throw LockException "Semaphore::Lock timeout after <t>ms". Thread-safe.
class ReadWriteLock {
 public:
  explicit ReadWriteLock(const char* name);
  virtual ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void ReadLock(unsigned timeout_ms);
  void WriteLock(unsigned timeout_ms);
  // Throws LockException "No locks" when nothing is held.
  void Release();

 private:
  enum State { kFree = 0, kReading = 1, kWriting = 2 };

  // Taken by the first reader and given back by the last; taken briefly by a
  // writer to wait until the readers are gone.
  Semaphore resource_;
  // Passed through by readers; held by a writer for as long as it writes.
  Semaphore entry_;
  Mutex guard_;
  int state_ = kFree;  // Guarded by guard_.
  int readers_ = 0;    // Guarded by guard_.
};

}  // namespace tavik::osa
