#include "analytics/ConditionVariable.h"

namespace analytics {

ConditionVariable::ConditionVariable(bool init) {
  if (init) {
    Init();
  }
}

ConditionVariable::~ConditionVariable() { Destroy(); }

int ConditionVariable::Init() {
  if (m_initialised) {
    return 0;
  }
  pthread_condattr_t attribute;
  int result = pthread_condattr_init(&attribute);
  if (result != 0) {
    return result;
  }
  // Deadlines are monotonic: a time sync stepping the wall clock must not
  // stretch or cut a wait.
  result = pthread_condattr_setclock(&attribute, CLOCK_MONOTONIC);
  if (result == 0) {
    result = pthread_cond_init(&m_handle, &attribute);
  }
  pthread_condattr_destroy(&attribute);
  m_initialised = result == 0;
  return result;
}

int ConditionVariable::Signal() { return pthread_cond_signal(&m_handle); }

int ConditionVariable::Broadcast() { return pthread_cond_broadcast(&m_handle); }

int ConditionVariable::Wait(Mutex& mutex) { return pthread_cond_wait(&m_handle, mutex.Handle()); }

int ConditionVariable::Wait(Mutex& mutex, timespec& deadline) {
  return pthread_cond_timedwait(&m_handle, mutex.Handle(), &deadline);
}

int ConditionVariable::Destroy() {
  if (!m_initialised) {
    return 0;
  }
  m_initialised = false;
  return pthread_cond_destroy(&m_handle);
}

}  // namespace analytics
