#include "analytics/TimerThread.h"

#include <map>
#include <memory>

#include "analytics/Mutex.h"
#include "analytics/Trace.h"
#include "MonotonicClock.h"

namespace analytics {
namespace {

// Tasks due within this many microseconds of the awaited deadline run in the
// same wake-up.
constexpr long long kGroupingUs = 2000;

struct Entry {
  long long deadline_us;  // on the monotonic clock
  // Registered by another thread while the task ran: that registration is
  // kept, since no Execute has served it yet.
  bool survives_execute;
};

struct TimerState {
  Mutex mutex{true};
  std::map<TimerTask*, Entry> tasks;  // Guarded by mutex.
  TimerTask* executing = nullptr;     // Guarded by mutex.
  pthread_t timer_thread{};           // Guarded by mutex; valid while executing.
  // Declared last, so it is destroyed (and its thread stopped) first.
  std::unique_ptr<TimerThread> instance;  // Guarded by mutex.
};

TimerState& State() {
  static TimerState state;
  return state;
}

// The earliest entry; among equal deadlines the lowest task pointer.
std::map<TimerTask*, Entry>::iterator Earliest(std::map<TimerTask*, Entry>& tasks) {
  auto earliest = tasks.begin();
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    if (it->second.deadline_us < earliest->second.deadline_us) {
      earliest = it;
    }
  }
  return earliest;
}

}  // namespace

TimerThread::TimerThread() : Thread("TimerThread") {}

TimerThread::~TimerThread() { Stop(); }

TimerThread* TimerThread::Instance() {
  TimerState& state = State();
  AutoLock<Mutex> lock(state.mutex, true);
  if (!state.instance) {
    state.instance.reset(new TimerThread());
  }
  return state.instance.get();
}

void TimerThread::Register(const TimeStamp& due, TimerTask* task) {
  if (task == nullptr) {
    return;
  }
  const TimeStamp now = TimeStamp::Now();
  const long long from_now_us =
      (static_cast<long long>(due.Seconds()) - now.Seconds()) * 1000000LL +
      (static_cast<long long>(due.Microseconds()) - now.Microseconds());
  RegisterAt(detail::MonotonicMicroseconds() + from_now_us, task);
}

void TimerThread::Register(int milliseconds, TimerTask* task) {
  if (task == nullptr || milliseconds < 1) {
    return;
  }
  RegisterAt(detail::MonotonicMicroseconds() + milliseconds * 1000LL, task);
}

void TimerThread::RegisterAt(long long monotonic_us, TimerTask* task) {
  TimerState& state = State();
  {
    AutoLock<Mutex> lock(state.mutex, true);
    const bool from_elsewhere = state.executing == task &&
                                pthread_equal(state.timer_thread, pthread_self()) == 0;
    state.tasks[task] = Entry{monotonic_us, from_elsewhere};
  }
  Signal();
}

void TimerThread::Unregister(TimerTask* task) {
  if (task == nullptr) {
    return;
  }
  TimerState& state = State();
  bool removed = false;
  {
    AutoLock<Mutex> lock(state.mutex, true);
    removed = state.tasks.erase(task) != 0;
  }
  if (removed) {
    Signal();
  }
}

bool TimerThread::IsRegistered(TimerTask* task) {
  TimerState& state = State();
  AutoLock<Mutex> lock(state.mutex, true);
  return state.tasks.count(task) != 0;
}

unsigned long TimerThread::TimedWakeUps() {
  TimerState& state = State();
  AutoLock<Mutex> lock(state.mutex, true);
  return m_timedWakeUps;
}

int TimerThread::Run() {
  TimerState& state = State();
  while (Running()) {
    AutoLock<Mutex> lock(state.mutex, true);
    if (state.tasks.empty()) {
      lock.Unlock();
      Wait();
      continue;
    }
    const long long awaited = Earliest(state.tasks)->second.deadline_us;
    lock.Unlock();
    if (WaitMonotonic(detail::ToTimespec(awaited)) != WR_TimedOut) {
      continue;  // a registration changed, or a stop was asked for
    }
    lock.Lock();
    ++m_timedWakeUps;
    while (!state.tasks.empty()) {
      auto earliest = Earliest(state.tasks);
      const long long difference = earliest->second.deadline_us - awaited;
      if (difference > kGroupingUs || difference < -kGroupingUs) {
        break;
      }
      TimerTask* task = earliest->first;
      state.executing = task;
      state.timer_thread = pthread_self();
      lock.Unlock();
      try {
        task->Execute();
      } catch (...) {
        Trace()(0, "TimerThread::Run() - a task ended by an exception\n");
      }
      lock.Lock();
      state.executing = nullptr;
      // Removed by its key, also when Execute registered it again: after this
      // the task is not touched (it may have deleted itself).
      auto entry = state.tasks.find(task);
      if (entry != state.tasks.end() && !entry->second.survives_execute) {
        state.tasks.erase(entry);
      } else if (entry != state.tasks.end()) {
        entry->second.survives_execute = false;
      }
    }
  }
  return 0;
}

}  // namespace analytics
