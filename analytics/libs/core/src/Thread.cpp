#include "analytics/Thread.h"

#include <cerrno>
#include <ctime>

#include "analytics/ConditionVariable.h"
#include "analytics/Mutex.h"
#include "analytics/Trace.h"
#include "MonotonicClock.h"

namespace analytics {

class Thread::ThreadImpl {
 public:
  explicit ThreadImpl(const char* name)
      : m_name(name != nullptr ? name : ""), m_mutex(true), m_condvar(true) {}

  std::string m_name;
  ThreadState m_state = TS_Stopped;  // Guarded by m_mutex.
  Mutex m_mutex;
  pthread_t m_handle{};       // Guarded by m_mutex.
  bool m_hasHandle = false;   // Guarded by m_mutex: a thread not yet joined.
  ConditionVariable m_condvar;
  // A signal given while nobody waited; the next wait takes it. Guarded by m_mutex.
  bool m_signalled = false;
  // Run returned without a Stop; the next Stop joins. Guarded by m_mutex.
  bool m_endedByItself = false;
};

Thread::Thread(const char* name) : m_impl(std::make_unique<ThreadImpl>(name)) {}

Thread::~Thread() { Stop(); }

int Thread::Start() {
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  if (m_impl->m_state != TS_Stopped) {
    return 0;
  }
  m_impl->m_state = TS_Starting;
  m_impl->m_signalled = false;
  m_impl->m_endedByItself = false;
  const int result = pthread_create(&m_impl->m_handle, nullptr, &Thread::ThreadProc, this);
  if (result != 0) {
    m_impl->m_state = TS_Stopped;
    return result;
  }
  m_impl->m_hasHandle = true;
  return 0;
}

int Thread::Stop() {
  pthread_t handle;
  {
    AutoLock<Mutex> lock(m_impl->m_mutex, true);
    const ThreadState state = m_impl->m_state;
    const bool asked = state == TS_Running || state == TS_Starting;
    const bool ended = state == TS_Stopping && m_impl->m_endedByItself;
    if ((!asked && !ended) || !m_impl->m_hasHandle) {
      return 0;
    }
    m_impl->m_state = TS_Stopping;
    // Whoever takes the handle joins it; a concurrent Stop finds none.
    handle = m_impl->m_handle;
    m_impl->m_hasHandle = false;
    m_impl->m_signalled = true;
    m_impl->m_condvar.Signal();
  }
  if (pthread_join(handle, nullptr) == 0) {
    AutoLock<Mutex> lock(m_impl->m_mutex, true);
    m_impl->m_state = TS_Stopped;
    m_impl->m_endedByItself = false;
  }
  return 0;
}

int Thread::Signal() {
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  m_impl->m_signalled = true;
  m_impl->m_condvar.Signal();
  return 0;
}

bool Thread::Running() const {
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  return m_impl->m_state == TS_Running;
}

std::string Thread::GetName() const {
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  return m_impl->m_name;
}

void* Thread::ThreadProc(void* argument) {
  auto* thread = static_cast<Thread*>(argument);
  ThreadImpl& impl = *thread->m_impl;
  {
    AutoLock<Mutex> lock(impl.m_mutex, true);
    if (impl.m_state != TS_Starting) {
      return nullptr;  // stopped before it ran
    }
    impl.m_state = TS_Running;
  }
  try {
    thread->OnStarted();
    thread->Run();
  } catch (...) {
    Trace()(0, "Thread::Run() - %s ended by an exception\n", impl.m_name.c_str());
  }
  {
    AutoLock<Mutex> lock(impl.m_mutex, true);
    if (impl.m_state == TS_Running) {
      impl.m_endedByItself = true;
    }
    impl.m_state = TS_Stopping;
  }
  try {
    thread->OnStopped();
  } catch (...) {
    Trace()(0, "Thread::OnStopped() - %s ended by an exception\n", impl.m_name.c_str());
  }
  return nullptr;
}

int Thread::Run() {
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  while (m_impl->m_state == TS_Running) {
    if (!m_impl->m_signalled) {
      m_impl->m_condvar.Wait(m_impl->m_mutex);
    }
    if (m_impl->m_signalled) {
      m_impl->m_signalled = false;
      if (m_impl->m_state == TS_Running) {
        lock.Unlock();
        OnSignalled();
        lock.Lock();
      }
    }
  }
  return 0;
}

int Thread::OnStarted() {
  Trace()("Thread::OnStarted() - %s\n", GetName().c_str());
  return 0;
}

int Thread::OnStopped() {
  Trace()("Thread::OnStopped() - %s\n", GetName().c_str());
  return 0;
}

void Thread::OnSignalled() { Trace()("Thread::OnSignalled\n"); }

WaitResult Thread::Wait() {
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  // The state is read under the same holding of the mutex in which the wait
  // begins, so a Stop in between is never lost.
  while (m_impl->m_state == TS_Running && !m_impl->m_signalled) {
    if (m_impl->m_condvar.Wait(m_impl->m_mutex) != 0) {
      return WR_Failed;
    }
  }
  m_impl->m_signalled = false;
  return WR_Event;
}

WaitResult Thread::Wait(const TimeStamp& deadline) {
  const TimeStamp now = TimeStamp::Now();
  const long long remaining_us =
      (static_cast<long long>(deadline.Seconds()) - now.Seconds()) * 1000000LL +
      (static_cast<long long>(deadline.Microseconds()) - now.Microseconds());
  return WaitMonotonic(detail::ToTimespec(detail::MonotonicMicroseconds() + remaining_us));
}

WaitResult Thread::WaitMonotonic(const timespec& deadline) {
  timespec until = deadline;
  AutoLock<Mutex> lock(m_impl->m_mutex, true);
  while (m_impl->m_state == TS_Running && !m_impl->m_signalled) {
    const int result = m_impl->m_condvar.Wait(m_impl->m_mutex, until);
    if (result == ETIMEDOUT) {
      if (m_impl->m_signalled) {
        break;
      }
      return WR_TimedOut;
    }
    if (result != 0) {
      return WR_Failed;
    }
  }
  m_impl->m_signalled = false;
  return WR_Event;
}

}  // namespace analytics
