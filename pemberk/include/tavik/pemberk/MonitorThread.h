#pragma once

#include <atomic>
#include <memory>

#include "tavik/osa/Mutex.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/osa/Thread.h"

namespace tavik::pemberk {

// The watchdog of a pipeline process: threads register a name and receive an
// alive flag, which they must set at least once per period. A check that
// finds a registered flag still clear logs "Thread <name> failure" on the
// "pemberk" logger and ends the process with status -1; otherwise it clears
// every flag for the next period.
//
// Thread-safe. Run executes on the monitor's own thread; flags are written
// by the monitored threads without a lock.
class MonitorThread : public osa::Runnable {
 public:
  static constexpr int kEntries = 100;
  static constexpr unsigned kDefaultPeriodMs = 45000;

  explicit MonitorThread(unsigned period_ms = kDefaultPeriodMs);
  ~MonitorThread() override;

  void Run() override;
  // One check, as Run makes it every period, without ending the process:
  // false (after the log line) when a registered flag is still clear,
  // otherwise true with every flag cleared.
  bool Check();
  // Wakes Run, which then returns. Never throws.
  void Stop() override;

  // The alive flag of a new entry (set true), or null when all are in use.
  // `name` is not copied and must outlive the entry.
  bool* AddEntry(const char* name);
  // Frees the entry of `flag`; an unknown address changes nothing.
  void DeleteEntry(const bool* flag);

 private:
  struct Entry {
    const char* name = nullptr;
    bool alive = true;
  };

  const unsigned period_ms_;
  std::atomic<bool> running_{true};
  // Guarded by entry_lock_.
  Entry entries_[kEntries];
  osa::Mutex entry_lock_;
  osa::Semaphore wake_up_;
};

}  // namespace tavik::pemberk
