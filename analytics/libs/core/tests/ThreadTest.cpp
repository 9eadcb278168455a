#include "analytics/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "analytics/Mutex.h"

namespace analytics {
namespace {

class CountingThread : public Thread {
 public:
  CountingThread() : Thread("Counting") {}
  ~CountingThread() override { Stop(); }

  std::atomic<int> started{0};
  std::atomic<int> signalled{0};
  std::atomic<int> stopped{0};

 protected:
  int OnStarted() override {
    ++started;
    return 0;
  }
  int OnStopped() override {
    ++stopped;
    return 0;
  }
  void OnSignalled() override { ++signalled; }
};

// Run returns by itself after one timed wait.
class OneShotThread : public Thread {
 public:
  OneShotThread() : Thread("OneShot") {}
  ~OneShotThread() override { Stop(); }

  std::atomic<int> runs{0};
  std::atomic<int> result{-1};

 protected:
  int Run() override {
    result = Wait(TimeStamp(1, 0));  // long past
    ++runs;
    return 0;
  }
};

template <typename Predicate>
bool WaitFor(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

TEST(ThreadTest, StartTwiceRunsOneThreadAndStopJoinsIt) {
  CountingThread thread;
  EXPECT_EQ(thread.Stop(), 0);  // stopped: nothing happens
  EXPECT_EQ(thread.Start(), 0);
  EXPECT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread.started == 1; }));
  EXPECT_EQ(thread.Signal(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread.signalled >= 1; }));
  EXPECT_EQ(thread.Stop(), 0);
  EXPECT_EQ(thread.stopped, 1);
  EXPECT_EQ(thread.started, 1);
  // Started again after a stop.
  EXPECT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread.started == 2; }));
  EXPECT_EQ(thread.Stop(), 0);
}

TEST(ThreadTest, StopRightAfterStartIsNeverLost) {
  for (int i = 0; i < 200; ++i) {
    CountingThread thread;
    ASSERT_EQ(thread.Start(), 0);
    EXPECT_EQ(thread.Stop(), 0);  // returns only once the thread has ended
  }
}

TEST(ThreadTest, WaitWithPastDeadlineTimesOutAndEndedRunIsJoinedAndRestartable) {
  OneShotThread thread;
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread.runs == 1; }));
  EXPECT_EQ(thread.result, WR_TimedOut);
  thread.Stop();  // joins the thread whose Run returned by itself
  ASSERT_EQ(thread.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return thread.runs == 2; }));
}

TEST(ThreadTest, AutoLockWithoutInitialLockNeitherLocksNorUnlocks) {
  Mutex mutex(true);
  {
    AutoLock<Mutex> lock(mutex, false);
    EXPECT_FALSE(lock.Locked());
    EXPECT_EQ(mutex.TryLock(), 0);  // was free
  }
  // The guard's destructor did not unlock what the test holds.
  EXPECT_NE(mutex.TryLock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  {
    AutoLock<Mutex> lock(mutex, true);
    EXPECT_TRUE(lock.Locked());
    EXPECT_EQ(lock.Unlock(), 0);
    EXPECT_FALSE(lock.Locked());
    EXPECT_EQ(lock.Lock(), 0);
  }
  EXPECT_EQ(mutex.TryLock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
}

}  // namespace
}  // namespace analytics
