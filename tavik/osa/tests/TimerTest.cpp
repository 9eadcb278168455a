#include "tavik/osa/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::osa {
namespace {

using namespace std::chrono_literals;

class Recorder : public ITimerCallback {
 public:
  struct Call {
    TimeStruct time;
    void* data;
    bool on_framework_thread;
  };
  void OnTimerExpired(const TimeStruct& time, void* data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({time, data, Thread::CurrentThread::ThreadPtr() != nullptr});
    cv_.notify_all();
  }
  bool WaitFor(std::size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

TimeStruct FromNow(std::chrono::milliseconds ms) {
  TimeStruct t(true);
  t += static_cast<long long>(ms.count()) * 1000;
  return t;
}

TEST(TimerTest, RefusesNullCallback) {
  try {
    Timer t(nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Illegal NULL callback");
  }
}

TEST(TimerTest, PastTimeFiresOnceOnTheTimerThread) {
  Recorder r;
  Timer t(&r);
  int tag = 0;
  const TimeStruct when(1000, 5);
  t.Start(when, &tag);
  ASSERT_TRUE(r.WaitFor(1));
  const auto calls = r.Calls();
  EXPECT_EQ(calls[0].time, when);
  EXPECT_EQ(calls[0].data, &tag);
  EXPECT_TRUE(calls[0].on_framework_thread);
  EXPECT_FALSE(r.WaitFor(2, 200ms));  // one call only
}

TEST(TimerTest, SecondStartReplacesTheFirst) {
  Recorder r;
  Timer t(&r);
  int first = 1;
  int second = 2;
  t.Start(FromNow(60s), &first);
  const TimeStruct when = FromNow(50ms);
  t.Start(when, &second);
  ASSERT_TRUE(r.WaitFor(1));
  EXPECT_FALSE(r.WaitFor(2, 200ms));
  EXPECT_EQ(r.Calls()[0].data, &second);
  EXPECT_EQ(r.Calls()[0].time, when);
  EXPECT_GE(TimeStruct(true), when);  // not before its time
}

TEST(TimerTest, StopPreventsTheCall) {
  Recorder r;
  Timer t(&r);
  t.Stop();  // never started
  t.Start(FromNow(100ms), nullptr);
  t.Stop();
  EXPECT_FALSE(r.WaitFor(1, 400ms));
}

TEST(TimerTest, ExpireCallsSynchronouslyWithLastStart) {
  Recorder r;
  Timer t(&r);
  t.Expire();
  ASSERT_EQ(r.Calls().size(), 1u);
  EXPECT_EQ(r.Calls()[0].time, TimeStruct());
  EXPECT_EQ(r.Calls()[0].data, nullptr);
  int tag = 0;
  const TimeStruct when = FromNow(60s);
  t.Start(when, &tag);
  t.Expire();
  ASSERT_EQ(r.Calls().size(), 2u);
  EXPECT_EQ(r.Calls()[1].time, when);
  EXPECT_EQ(r.Calls()[1].data, &tag);

  // Expiring disarms: the start it consumed does not fire again later. (On a
  // loaded machine the timer may fire before Expire; it still may not fire
  // after it.)
  t.Start(FromNow(50ms), &tag);
  t.Expire();
  const std::size_t after_expire = r.Calls().size();
  EXPECT_FALSE(r.WaitFor(after_expire + 1, 400ms));
}

// A callback may stop and restart its own timer: the timer thread must not
// wait for itself.
TEST(TimerTest, CallbackMayRearmItsTimer) {
  struct Rearm : ITimerCallback {
    Timer* timer = nullptr;
    Recorder rec;
    void OnTimerExpired(const TimeStruct& time, void* data) override {
      rec.OnTimerExpired(time, data);
      if (rec.Calls().size() < 3) {
        timer->Stop();
        timer->Start(TimeStruct(1, 0), data);
      }
    }
  } cb;
  Timer t(&cb);
  cb.timer = &t;
  t.Start(TimeStruct(1, 0), nullptr);
  EXPECT_TRUE(cb.rec.WaitFor(3));
}

TEST(TimerTest, ResolutionIsInMicroseconds) {
  // The kernel's high-resolution wall clock reports 1 ns, which truncates to 0.
  timespec res{};
  ASSERT_EQ(clock_getres(CLOCK_REALTIME, &res), 0);
  EXPECT_EQ(Timer::GetResolution(), res.tv_sec * 1000000 + res.tv_nsec / 1000);
}

}  // namespace
}  // namespace tavik::osa
