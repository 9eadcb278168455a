#include "tavik/osa/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Interlocked.h"
#include "tavik/osa/ReadWriteLock.h"

namespace tavik::osa {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

using test_support::CatchLock;

TEST(SemaphoreTest, CountStaysBetweenZeroAndMaximum) {
  Semaphore semaphore("s", 3, 0);
  EXPECT_FALSE(semaphore.TryLock(0));
  semaphore.Release();
  semaphore.Release();
  semaphore.Release();
  const LockException full = CatchLock([&] { semaphore.Release(); });
  EXPECT_EQ(full.ToString(), "maxCount was reached");
  EXPECT_EQ(full.GetError(), LockException::kLockInvalid);
  EXPECT_TRUE(semaphore.TryLock(0));
  EXPECT_TRUE(semaphore.TryLock(0));
  EXPECT_TRUE(semaphore.TryLock(0));
  EXPECT_FALSE(semaphore.TryLock(0));

  Semaphore initial("i", 2, 2);
  EXPECT_TRUE(initial.TryLock(0));
  EXPECT_TRUE(initial.TryLock(0));
  EXPECT_FALSE(initial.TryLock(0));
}

TEST(SemaphoreTest, LockTimesOutWithItsTimeoutInTheMessage) {
  Semaphore semaphore("s", 1, 0);
  const auto start = Clock::now();
  const LockException e = CatchLock([&] { semaphore.Lock(200); });
  EXPECT_GE(Clock::now() - start, milliseconds(190));
  EXPECT_EQ(e.ToString(), "Semaphore::Lock timeout after 200ms");
  EXPECT_EQ(e.GetError(), LockException::kLockTimeout);

  const auto start2 = Clock::now();
  EXPECT_FALSE(semaphore.TryLock(300));
  EXPECT_GE(Clock::now() - start2, milliseconds(290));
}

TEST(SemaphoreTest, ReleaseFromAnotherThreadEndsTheWait) {
  Semaphore semaphore("s", 1, 0);
  auto waiter = std::async(std::launch::async, [&] { return semaphore.TryLock(60000); });
  EXPECT_EQ(waiter.wait_for(milliseconds(50)), std::future_status::timeout);
  semaphore.Release();
  ASSERT_EQ(waiter.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(semaphore.TryLock(0));
}

TEST(SemaphoreTest, EveryReleaseWakesOneWaiter) {
  Semaphore semaphore("s", 4, 0);
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      semaphore.Lock(-1);
      ++done;
    });
  }
  for (int i = 0; i < 4; ++i) {
    semaphore.Release();
  }
  for (auto& t : waiters) {
    t.join();
  }
  EXPECT_EQ(done, 4);
  EXPECT_FALSE(semaphore.TryLock(0));
}

TEST(ReadWriteLockTest, ReadersShareWriterWaitsAndKeepsNewReadersOut) {
  ReadWriteLock lock("rw");
  lock.ReadLock(1000);
  lock.ReadLock(1000);  // two readers at once

  std::promise<void> writer_in;
  std::promise<void> writer_release;
  std::thread writer([&] {
    lock.WriteLock(-1);
    writer_in.set_value();
    writer_release.get_future().wait();
    lock.Release();
  });
  // Once the writer waits it holds the entry: a new reader cannot pass.
  const auto deadline = Clock::now() + seconds(30);
  bool writer_waiting = false;
  while (!writer_waiting && Clock::now() < deadline) {
    try {
      lock.ReadLock(0);
      lock.Release();
      std::this_thread::sleep_for(milliseconds(5));
    } catch (const LockException& e) {
      EXPECT_EQ(e.GetError(), LockException::kLockTimeout);
      writer_waiting = true;
    }
  }
  ASSERT_TRUE(writer_waiting);

  std::atomic<bool> late_reader_in{false};
  std::thread late_reader([&] {
    lock.ReadLock(-1);
    late_reader_in = true;
    lock.Release();
  });

  auto writer_in_future = writer_in.get_future();
  EXPECT_EQ(writer_in_future.wait_for(milliseconds(50)), std::future_status::timeout);
  lock.Release();
  EXPECT_EQ(writer_in_future.wait_for(milliseconds(50)), std::future_status::timeout);
  lock.Release();
  ASSERT_EQ(writer_in_future.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_FALSE(late_reader_in);
  writer_release.set_value();
  writer.join();
  late_reader.join();
  EXPECT_TRUE(late_reader_in);
  EXPECT_EQ(CatchLock([&] { lock.Release(); }).ToString(), "No locks");
}

TEST(ReadWriteLockTest, WriterTimeoutGivesEntryBack) {
  ReadWriteLock lock("rw");
  lock.ReadLock(0);
  const LockException e =
      std::async(std::launch::async, [&] { return CatchLock([&] { lock.WriteLock(100); }); }).get();
  EXPECT_EQ(e.ToString(), "Semaphore::Lock timeout after 100ms");
  EXPECT_EQ(e.GetError(), LockException::kLockTimeout);
  lock.ReadLock(0);  // the entry is free again
  lock.Release();
  lock.Release();
  lock.WriteLock(0);
  const LockException blocked = CatchLock([&] { lock.ReadLock(0); });
  EXPECT_EQ(blocked.ToString(), "Semaphore::Lock timeout after 0ms");
  lock.Release();
  lock.WriteLock(0);
  lock.Release();
}

TEST(ReadWriteLockTest, ReleaseWithNothingHeldThrows) {
  ReadWriteLock lock("rw");
  const LockException e = CatchLock([&] { lock.Release(); });
  EXPECT_EQ(e.ToString(), "No locks");
  EXPECT_EQ(e.GetError(), LockException::kLockFailed);
}

TEST(InterlockedTest, CountsUnderOneLock) {
  int value = 0;
  EXPECT_EQ(Interlocked::Increment(value), 1);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Interlocked::Decrement(value), 0);
  EXPECT_EQ(value, 0);

  int shared = 0;
  InterlockedObj obj;
  int own = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 10000; ++n) {
        Interlocked::Increment(shared);
        obj.Increment(own);
      }
      for (int n = 0; n < 5000; ++n) {
        obj.Decrement(own);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(shared, 80000);
  EXPECT_EQ(own, 40000);
}

TEST(InterlockedTest, LockOnZeroKeepsLockOnlyAtZero) {
  InterlockedObj obj;
  int count = 2;
  EXPECT_EQ(obj.LockOnZero(count), 2);
  auto free_increment = std::async(std::launch::async, [&] { return obj.Increment(count); });
  ASSERT_EQ(free_increment.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(free_increment.get(), 3);

  int zero = 0;
  EXPECT_EQ(obj.LockOnZero(zero), 0);
  auto blocked = std::async(std::launch::async, [&] { return obj.Increment(zero); });
  EXPECT_EQ(blocked.wait_for(milliseconds(100)), std::future_status::timeout);
  obj.Unlock();
  ASSERT_EQ(blocked.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), 1);
}

}  // namespace
}  // namespace tavik::osa
