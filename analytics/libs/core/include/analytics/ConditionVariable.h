#pragma once

#include <pthread.h>
#include <time.h>

#include "analytics/Mutex.h"

namespace analytics {

class ConditionVariableAttribute;

// A POSIX condition variable on the monotonic clock: the absolute deadline of
// a timed wait is a CLOCK_MONOTONIC time, so a stepped wall clock moves no
// deadline. Operations return the POSIX result (ETIMEDOUT from an expired
// timed wait) and never throw.
class ConditionVariable {
 public:
  explicit ConditionVariable(bool init);
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  int Init();
  int Signal();
  int Broadcast();
  int Wait(Mutex& mutex);
  // `deadline` is absolute, on CLOCK_MONOTONIC.
  int Wait(Mutex& mutex, timespec& deadline);
  int Destroy();
  pthread_cond_t* Handle() { return &m_handle; }

 private:
  pthread_cond_t m_handle;
  bool m_initialised = false;
};

}  // namespace analytics
