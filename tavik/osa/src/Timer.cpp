#include "tavik/osa/Timer.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <list>
#include <memory>
#include <mutex>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::osa {

struct _PosixTimerContext {
  TimeStruct time;
  void* data = nullptr;
  ITimerCallback* callback = nullptr;
  bool armed = false;
};

namespace {

using Clock = std::chrono::system_clock;

Clock::time_point ToTimePoint(const TimeStruct& t) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::microseconds(t.CombinedMicroseconds())));
}

// The one thread that delivers every timer's callback. Deadlines are absolute
// on the wall clock, as the timers' times are.
class TimerService : public Runnable {
 public:
  static TimerService& Instance() {
    // Never destroyed: timers with static storage may outlive any other
    // static object, and the thread ends with the process.
    static TimerService* service = new TimerService;
    return *service;
  }

  void Add(_PosixTimerContext* ctx) {
    std::lock_guard<std::mutex> lock(mutex_);
    contexts_.push_back(ctx);
  }

  void Remove(_PosixTimerContext* ctx) {
    std::unique_lock<std::mutex> lock(mutex_);
    DisarmLocked(ctx, lock);
    contexts_.remove(ctx);
  }

  void Arm(_PosixTimerContext* ctx, const TimeStruct& when, void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    ctx->time = when;
    ctx->data = data;
    ctx->armed = true;
    wake_.notify_all();
  }

  void Disarm(_PosixTimerContext* ctx) {
    std::unique_lock<std::mutex> lock(mutex_);
    DisarmLocked(ctx, lock);
  }

  // Disarms and returns the time and data of the last Start.
  std::pair<TimeStruct, void*> DisarmAndTake(_PosixTimerContext* ctx) {
    std::unique_lock<std::mutex> lock(mutex_);
    DisarmLocked(ctx, lock);
    return {ctx->time, ctx->data};
  }

  void Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      _PosixTimerContext* next = nullptr;
      for (_PosixTimerContext* ctx : contexts_) {
        if (ctx->armed && (next == nullptr || ctx->time < next->time)) {
          next = ctx;
        }
      }
      if (next == nullptr) {
        wake_.wait(lock);
        continue;
      }
      const Clock::time_point due = ToTimePoint(next->time);
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;  // re-evaluate: the set of timers may have changed
      }
      next->armed = false;
      const TimeStruct time = next->time;
      void* data = next->data;
      ITimerCallback* callback = next->callback;
      running_ = next;
      lock.unlock();
      try {
        callback->OnTimerExpired(time, data);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "TimerService: callback failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "TimerService: callback failed\n");
      }
      lock.lock();
      running_ = nullptr;
      done_.notify_all();
    }
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }

 private:
  TimerService() : thread_("TimerService", this, 0, 0) { thread_.Run(); }

  ~TimerService() override {
    Stop();
    thread_.Join();
  }

  void DisarmLocked(_PosixTimerContext* ctx, std::unique_lock<std::mutex>& lock) {
    ctx->armed = false;
    wake_.notify_all();
    if (Thread::CurrentThread::ThreadPtr() == &thread_) {
      return;  // called from a callback: it is the one running
    }
    done_.wait(lock, [&] { return running_ != ctx; });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::list<_PosixTimerContext*> contexts_;  // Guarded by mutex_.
  _PosixTimerContext* running_ = nullptr;    // Guarded by mutex_.
  bool stopping_ = false;                    // Guarded by mutex_.
  Thread thread_;
};

}  // namespace

Timer::Timer(ITimerCallback* callback) : context_(nullptr) {
  if (callback == nullptr) {
    throw Exception(std::string("Illegal NULL callback"));
  }
  auto ctx = std::make_unique<_PosixTimerContext>();
  ctx->callback = callback;
  TimerService::Instance().Add(ctx.get());
  context_ = ctx.release();
}

Timer::~Timer() {
  if (context_ != nullptr) {
    TimerService::Instance().Remove(context_);
    delete context_;
  }
}

void Timer::Start(const TimeStruct& when, void* data) {
  if (context_ == nullptr) {
    throw Exception(std::string("Invalid context"));
  }
  TimerService::Instance().Arm(context_, when, data);
}

void Timer::Stop() {
  if (context_ == nullptr) {
    throw Exception(std::string("Invalid context"));
  }
  TimerService::Instance().Disarm(context_);
}

void Timer::Expire() {
  if (context_ == nullptr) {
    throw Exception(std::string("Invalid context"));
  }
  auto [time, data] = TimerService::Instance().DisarmAndTake(context_);
  context_->callback->OnTimerExpired(time, data);
}

unsigned Timer::GetResolution() {
  timespec res{};
  if (clock_getres(CLOCK_REALTIME, &res) != 0) {
    throw Exception(std::string(errno == EINVAL ? "Invalid clock ID" : "UNKNOWN ERROR"));
  }
  return static_cast<unsigned>(res.tv_sec * 1000000 + res.tv_nsec / 1000);
}

}  // namespace tavik::osa
