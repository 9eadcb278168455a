#include "analytics/TimerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace analytics {
namespace {

using Clock = std::chrono::steady_clock;

// What ran, in order, and when.
struct Journal {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> order;
  std::vector<Clock::time_point> times;

  void Note(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(name);
    times.push_back(Clock::now());
    changed.notify_all();
  }
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return order.size() >= count; });
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
};

class NamedTask : public TimerTask {
 public:
  NamedTask(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  // Notes last: once noted, the test may destroy the task.
  void Execute() override {
    Journal& journal = journal_;
    const std::string name = name_;
    if (on_execute) {
      on_execute();
    }
    journal.Note(name);
  }
  std::function<void()> on_execute;

 private:
  Journal& journal_;
  std::string name_;
};

class TimerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    timer_ = TimerThread::Instance();
    ASSERT_EQ(timer_->Start(), 0);
    ASSERT_EQ(timer_->Start(), 0);  // harmless
  }
  void TearDown() override { TimeStamp::SetClock(nullptr); }

  // An entry stays in the table while its task runs and goes right after;
  // a task must not be reused (or its address taken by another) before then.
  bool WaitGone(std::initializer_list<TimerTask*> tasks) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (TimerTask* task : tasks) {
      while (timer_->IsRegistered(task)) {
        if (Clock::now() > deadline) {
          return false;
        }
        std::this_thread::yield();
      }
    }
    return true;
  }

  TimerThread* timer_ = nullptr;
  Journal journal_;
};

TEST_F(TimerThreadTest, InstanceIsOneObject) { EXPECT_EQ(TimerThread::Instance(), timer_); }

TEST_F(TimerThreadTest, TasksRunInDueOrder) {
  NamedTask a(journal_, "a"), b(journal_, "b"), c(journal_, "c");
  const TimeStamp now = TimeStamp::Now();
  timer_->Register(now + 90, &c);
  timer_->Register(now + 30, &a);
  timer_->Register(60, &b);
  ASSERT_TRUE(journal_.WaitForCount(3));
  ASSERT_TRUE(WaitGone({&a, &b, &c}));
  EXPECT_EQ(journal_.Order(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(timer_->IsRegistered(&a));
  EXPECT_FALSE(timer_->IsRegistered(&b));
  EXPECT_FALSE(timer_->IsRegistered(&c));
}

TEST_F(TimerThreadTest, TasksWithinTwoMillisecondsRunInOneWakeUp) {
  const struct {
    long gap_ms;
    unsigned long wake_ups;
  } kCases[] = {{1, 1}, {3, 2}, {0, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.gap_ms);
    Journal journal;
    NamedTask first(journal, "first"), second(journal, "second");
    const unsigned long before = timer_->TimedWakeUps();
    const TimeStamp due = TimeStamp::Now() + 50;
    timer_->Register(due + c.gap_ms, &second);
    timer_->Register(due, &first);
    ASSERT_TRUE(journal.WaitForCount(2));
    ASSERT_TRUE(WaitGone({&first, &second}));
    if (c.gap_ms > 0) {
      EXPECT_EQ(journal.Order(), (std::vector<std::string>{"first", "second"}));
    }
    EXPECT_EQ(timer_->TimedWakeUps() - before, c.wake_ups);
  }
}

TEST_F(TimerThreadTest, RegisteringAgainReplacesTheDueTime) {
  NamedTask a(journal_, "a"), b(journal_, "b");
  timer_->Register(5000, &a);
  timer_->Register(40, &b);
  timer_->Update(20, &a);  // one entry, now due first
  ASSERT_TRUE(journal_.WaitForCount(2));
  ASSERT_TRUE(WaitGone({&a, &b}));
  EXPECT_EQ(journal_.Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(journal_.WaitForCount(3, std::chrono::milliseconds(100)));
}

TEST_F(TimerThreadTest, NullTasksAndDelaysBelowOneAreIgnored) {
  NamedTask a(journal_, "a");
  timer_->Register(0, &a);
  timer_->Register(-5, &a);
  EXPECT_FALSE(timer_->IsRegistered(&a));
  timer_->Register(10, nullptr);
  timer_->Register(TimeStamp::Now(), nullptr);
  timer_->Unregister(nullptr);
  timer_->Unregister(&a);  // not registered: nothing happens
  EXPECT_FALSE(journal_.WaitForCount(1, std::chrono::milliseconds(50)));
}

TEST_F(TimerThreadTest, UnregisteredTaskNeverRuns) {
  NamedTask a(journal_, "a"), b(journal_, "b");
  timer_->Register(30, &a);
  timer_->Register(60, &b);
  timer_->Unregister(&a);
  ASSERT_TRUE(journal_.WaitForCount(1));
  ASSERT_TRUE(WaitGone({&a, &b}));
  EXPECT_EQ(journal_.Order(), (std::vector<std::string>{"b"}));
}

TEST_F(TimerThreadTest, TaskUnregisteringOrReregisteringItselfInsideExecuteRunsOnce) {
  NamedTask self_unregistering(journal_, "u");
  self_unregistering.on_execute = [&] { timer_->Unregister(&self_unregistering); };
  NamedTask self_registering(journal_, "r");
  self_registering.on_execute = [&] { timer_->Register(10, &self_registering); };
  timer_->Register(10, &self_unregistering);
  timer_->Register(20, &self_registering);
  ASSERT_TRUE(journal_.WaitForCount(2));
  EXPECT_FALSE(journal_.WaitForCount(3, std::chrono::milliseconds(100)));
  EXPECT_TRUE(WaitGone({&self_unregistering, &self_registering}));
}

TEST_F(TimerThreadTest, RegistrationFromAnotherThreadDuringExecuteIsKept) {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  bool registered = false;
  NamedTask task(journal_, "t");
  task.on_execute = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (running) {
      return;  // the second run
    }
    running = true;
    changed.notify_all();
    changed.wait(lock, [&] { return registered; });
  };
  timer_->Register(10, &task);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return running; }));
    timer_->Register(20, &task);  // a rule seeing new data while its alarm clears
    registered = true;
    changed.notify_all();
  }
  ASSERT_TRUE(journal_.WaitForCount(2));
  ASSERT_TRUE(WaitGone({&task}));
}

class SelfDeletingTask : public TimerTask {
 public:
  explicit SelfDeletingTask(Journal& journal) : journal_(journal) {}
  void Execute() override {
    Journal& journal = journal_;
    delete this;
    journal.Note("gone");
  }

 private:
  Journal& journal_;
};

TEST_F(TimerThreadTest, TaskMayDeleteItselfInsideExecute) {
  auto* task = new SelfDeletingTask(journal_);
  timer_->Register(10, task);
  ASSERT_TRUE(journal_.WaitForCount(1));
  ASSERT_TRUE(WaitGone({task}));  // compares the address only
}

TEST_F(TimerThreadTest, PastDueTimeRunsAtOnce) {
  NamedTask a(journal_, "a");
  const auto start = Clock::now();
  timer_->Register(TimeStamp::Now() + (-60000), &a);
  ASSERT_TRUE(journal_.WaitForCount(1));
  ASSERT_TRUE(WaitGone({&a}));
  EXPECT_LT(journal_.times[0] - start, std::chrono::seconds(2));
}

std::atomic<long long> g_fake_seconds{2000000000};

TimeStamp FakeNow() { return TimeStamp(static_cast<time_t>(g_fake_seconds.load()), 0); }

TEST_F(TimerThreadTest, SteppedWallClockDelaysNoTask) {
  TimeStamp::SetClock(&FakeNow);
  NamedTask by_time(journal_, "by-time"), by_delay(journal_, "by-delay");
  const auto start = Clock::now();
  timer_->Register(FakeNow() + 200, &by_time);
  timer_->Register(300, &by_delay);
  // A time sync steps the wall clock back by an hour.
  g_fake_seconds -= 3600;
  NamedTask nudge(journal_, "nudge");
  timer_->Register(100, &nudge);  // wakes the thread while the clock is stepped
  ASSERT_TRUE(journal_.WaitForCount(3));
  ASSERT_TRUE(WaitGone({&by_time, &by_delay, &nudge}));
  EXPECT_EQ(journal_.Order(), (std::vector<std::string>{"nudge", "by-time", "by-delay"}));
  EXPECT_LT(journal_.times[2] - start, std::chrono::seconds(3));
  EXPECT_GE(journal_.times[1] - start, std::chrono::milliseconds(190));
}

}  // namespace
}  // namespace analytics
