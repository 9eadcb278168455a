#include "tavik/osa/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>
#include <exception>
#include <map>

#include "ThreadLog.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"

namespace tavik::osa {

// The record the new thread receives.
struct Thread::LinuxThreadStruct {
  // Held by the constructing thread until Run, then by the running thread
  // for the whole of its body.
  Mutex gate;
  Runnable* runnable = nullptr;
  int priority = 0;
  // Guards `joined`: a POSIX thread may be joined (and, once joined, be
  // signalled) only while it has not been joined yet.
  Mutex join_lock;
  bool joined = false;  // Guarded by join_lock.
};

namespace {

constexpr unsigned kStackExtra = 131072;
constexpr unsigned kGuardSize = 131072;
constexpr unsigned kStackAlign = 4096;
constexpr int kLowestRealTime = -21;
constexpr int kRealTimeSpan = 98;  // -21 .. -119

// The registry lives for the whole process (it is never destroyed), because
// threads may log while static objects are torn down at exit.
struct Registry {
  Mutex lock;
  std::map<pthread_t, Thread*> threads;  // Guarded by lock.
};

Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The thread that loads the framework, registered under the main thread's
// name. Kept for the life of the process, like the registry.
[[maybe_unused]] const Thread* const s_main = new Thread();

unsigned AdjustStackSize(unsigned requested) {
  constexpr unsigned kLargest = 0xFFFFFFFFu - (kStackAlign - 1);
  if (requested < Thread::kMinStackSize) {
    requested = Thread::kMinStackSize;
  }
  if (requested > kLargest) {
    requested = kLargest;
  }
  return (requested + kStackAlign - 1) / kStackAlign * kStackAlign;
}

// Range of SCHED_RR priorities, read once while it is not yet known. Both
// racing writers store the same values.
struct RealTimeRange {
  int min;
  int max;
};

RealTimeRange GetRealTimeRange() {
  static int cached_min = 0;
  static int cached_max = 0;
  if (cached_max - cached_min == 0) {
    cached_min = sched_get_priority_min(SCHED_RR);
    cached_max = sched_get_priority_max(SCHED_RR);
  }
  return {cached_min, cached_max};
}

int ToRealTime(int priority) {
  const RealTimeRange r = GetRealTimeRange();
  return r.min + ((kLowestRealTime - priority) * (r.max - r.min)) / kRealTimeSpan;
}

signed char FromRealTime(int rt_priority) {
  const RealTimeRange r = GetRealTimeRange();
  if (r.max == r.min) {
    return static_cast<signed char>(kLowestRealTime);
  }
  return static_cast<signed char>(((r.min - rt_priority) * kRealTimeSpan) / (r.max - r.min) +
                                  kLowestRealTime);
}

bool IsNormal(int priority) {
  return priority > kLowestRealTime;
}

// The priority of thread `id`: the mapped-back real-time priority, or under
// the normal scheduler the nice value, which only the thread itself can read.
signed char ReadPriority(pthread_t id, bool is_calling_thread) {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(id, &policy, &param) != 0) {
    throw Exception("Priority Error");
  }
  if (policy == SCHED_RR || policy == SCHED_FIFO) {
    return FromRealTime(param.sched_priority);
  }
  if (!is_calling_thread) {
    throw Exception("Can't get priority from a different (SCHED_OTHER) thread");
  }
  return static_cast<signed char>(getpriority(PRIO_PROCESS, 0));
}

// Puts thread `id` under the scheduler that the priority selects: the normal
// one with static priority 0, or round-robin with the mapped priority. The
// nice value of a normal priority is the caller's to set. Returns the result
// of pthread_setschedparam.
int SetScheduler(pthread_t id, int priority) {
  sched_param param{};
  if (IsNormal(priority)) {
    return pthread_setschedparam(id, SCHED_OTHER, &param);
  }
  param.sched_priority = ToRealTime(priority);
  return pthread_setschedparam(id, SCHED_RR, &param);
}

const char* WhatOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

Runnable::Runnable(const Runnable&) : current_thread_(nullptr) {}
Runnable& Runnable::operator=(const Runnable&) {
  return *this;
}
Runnable::~Runnable() = default;

Thread::Thread(const char* name, Runnable* runnable, unsigned stack_size, signed char priority)
    : name_(name != nullptr ? name : ""), runnable_(runnable) {
  auto context = std::make_unique<LinuxThreadStruct>();
  context->runnable = runnable;
  context->priority = priority;

  stack_size_ = AdjustStackSize(stack_size);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } attr_guard{&attr};

  if (pthread_attr_setstacksize(&attr, std::size_t{stack_size_} + kStackExtra) != 0) {
    throw Exception("Set Stack Size failed");
  }
  if (pthread_attr_setguardsize(&attr, kGuardSize) != 0) {
    throw Exception("Set Stack Guard Size failed");
  }
  if (pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) != 0) {
    throw Exception("Set Inherit Sched failed");
  }
  sched_param param{};
  if (IsNormal(priority)) {
    if (pthread_attr_setschedpolicy(&attr, SCHED_OTHER) != 0) {
      throw Exception("Set Sched Policy failed");
    }
    param.sched_priority = 0;
  } else {
    if (pthread_attr_setschedpolicy(&attr, SCHED_RR) != 0) {
      throw Exception("Set Sched Policy failed");
    }
    param.sched_priority = ToRealTime(priority);
  }
  pthread_attr_setschedparam(&attr, &param);

  // The new thread waits at the gate, so it cannot look itself up in the
  // registry before it is entered below.
  context->gate.Lock();
  if (pthread_create(&id_, &attr, &Thread::TaskEntry, context.get()) != 0) {
    context->gate.Release();
    throw Exception("Create Thread Error");
  }
  context_ = std::move(context);
  if (runnable_ != nullptr) {
    runnable_->current_thread_ = this;
  }
  Registry& registry = GetRegistry();
  MutexAutoLock lock(&registry.lock);
  registry.threads[id_] = this;
}

Thread::Thread()
    : id_(pthread_self()),
      started_(true),
      context_(std::make_unique<LinuxThreadStruct>()),
      name_(kMainThreadName) {
  Registry& registry = GetRegistry();
  MutexAutoLock lock(&registry.lock);
  registry.threads[id_] = this;
}

Thread::~Thread() {
  try {
    context_.reset();
    Registry& registry = GetRegistry();
    MutexAutoLock lock(&registry.lock);
    // POSIX identifiers are reused once a thread has been joined: the entry
    // may already belong to a newer Thread, which must stay registered.
    auto it = registry.threads.find(id_);
    if (it != registry.threads.end() && it->second == this) {
      registry.threads.erase(it);
    }
  } catch (...) {
    detail::LogThreadWarn("~Thread caught exception: %s", WhatOf(std::current_exception()));
  }
  if (runnable_ != nullptr && runnable_->current_thread_ == this) {
    runnable_->current_thread_ = nullptr;
  }
  runnable_ = nullptr;
}

void* Thread::TaskEntry(void* arg) {
  auto* context = static_cast<LinuxThreadStruct*>(arg);
  context->gate.Lock();
  if (IsNormal(context->priority)) {
    setpriority(PRIO_PROCESS, 0, context->priority);
  }
  if (Thread* self = CurrentThread::ThreadPtr()) {
    // The kernel keeps the first 15 bytes.
    prctl(PR_SET_NAME, self->GetName().c_str(), 0, 0, 0);
  }
  if (context->runnable != nullptr) {
    try {
      context->runnable->Run();
    } catch (...) {
      detail::LogThreadError("Unhandled exception from thread entry point: %s",
                             WhatOf(std::current_exception()));
      detail::LogThreadError("Application will terminate");
      // Leaving the thread with the exception ends the process.
      throw;
    }
  }
  context->gate.Release();
  return nullptr;
}

void Thread::CheckContext() const {
  if (!context_) {
    throw Exception("Invalid Thread Context");
  }
}

bool Thread::IsCallingThread() const {
  return pthread_equal(id_, pthread_self()) != 0;
}

void Thread::Run() {
  if (started_ || !context_) {
    throw Exception("Invalid Thread Context");
  }
  context_->gate.Release();
  started_ = true;
}

void Thread::Join() {
  CheckContext();
  {
    MutexAutoLock lock(&context_->join_lock);
    if (context_->joined || IsCallingThread()) {
      return;
    }
  }
  // Not under join_lock: a thread that waits for a signal to end must still
  // be reachable by Signal while its owner waits here.
  int rc;
  do {
    rc = pthread_join(id_, nullptr);
  } while (rc == EINTR);
  if (rc == 0) {
    MutexAutoLock lock(&context_->join_lock);
    context_->joined = true;
  }
}

void Thread::Signal(int sig) {
  // A joined thread's identifier may already name another thread (or none).
  std::unique_ptr<MutexAutoLock> lock;
  if (context_) {
    lock = std::make_unique<MutexAutoLock>(&context_->join_lock);
    if (context_->joined) {
      throw Exception("invalid pid");
    }
  }
  const int rc = pthread_kill(id_, sig);
  if (rc == ESRCH) {
    throw Exception("invalid pid");
  }
  if (rc == EINVAL) {
    throw Exception("invalid signal");
  }
}

pthread_t Thread::GetID() const {
  CheckContext();
  return id_;
}

signed char Thread::GetPriority() const {
  CheckContext();
  return ReadPriority(id_, IsCallingThread());
}

void Thread::SetPriority(signed char priority) {
  CheckContext();
  if (!IsNormal(priority)) {
    SetScheduler(id_, priority);
    return;
  }
  // A thread already under the normal scheduler keeps it: switching it again
  // writes back the nice value the kernel read first, which undoes a
  // setpriority that the thread itself makes at the same moment (its start).
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(id_, &policy, &param) != 0 || policy != SCHED_OTHER) {
    SetScheduler(id_, priority);
  }
  if (IsCallingThread()) {
    setpriority(PRIO_PROCESS, 0, priority);
  } else {
    detail::LogThreadDebug("Can't set priority from a different (SCHED_OTHER) thread");
  }
}

unsigned Thread::GetStackSize() const {
  CheckContext();
  return stack_size_;
}

const std::string& Thread::GetName() const {
  CheckContext();
  return name_;
}

void Thread::CurrentThread::Sleep(unsigned milliseconds) {
  MicroSleep(milliseconds * 1000u);
}

void Thread::CurrentThread::MicroSleep(unsigned microseconds) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(microseconds / 1000000u);
  request.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000L;
  if (nanosleep(&request, nullptr) == 0) {
    return;
  }
  switch (errno) {
    case EINTR:
      throw tavik::osa::Signal(2);
    case EFAULT:
      throw Exception("big deal");
    case EINVAL:
      throw Exception("invalid input");
    default:
      throw Exception("unknown error");
  }
}

void Thread::CurrentThread::Yield() {
  sched_yield();
}

Thread* Thread::CurrentThread::ThreadPtr() {
  Registry& registry = GetRegistry();
  MutexAutoLock lock(&registry.lock);
  auto it = registry.threads.find(pthread_self());
  return it != registry.threads.end() ? it->second : nullptr;
}

signed char Thread::CurrentThread::GetPriority() {
  return ReadPriority(pthread_self(), true);
}

int Thread::CurrentThread::SetPriority(signed char priority) {
  const int rc = SetScheduler(pthread_self(), priority);
  return IsNormal(priority) ? setpriority(PRIO_PROCESS, 0, priority) : rc;
}

}  // namespace tavik::osa
