#include "vmark/core/MultiThreadFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using vmark::lib::multiThreadFifo;
using Clock = std::chrono::steady_clock;

// Waits (with a deadline) until the counter reaches n.
bool WaitFor(const std::atomic<int>& counter, int n) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (counter.load() < n) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(MultiThreadFifoTest, KeepsOrderAndTimesOutOnEmptyOrFull) {
  for (long max_size : {-1L, 2L}) {
    SCOPED_TRACE(max_size);
    multiThreadFifo<int> fifo(max_size);
    int x = -1;
    EXPECT_FALSE(fifo.read(x, 0));
    auto before = Clock::now();
    EXPECT_FALSE(fifo.read(x, 30));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_TRUE(fifo.write(1, 0));
    EXPECT_TRUE(fifo.write(2, 0));
    if (max_size > 0) {
      EXPECT_FALSE(fifo.write(3, 0));
      before = Clock::now();
      EXPECT_FALSE(fifo.write(3, 30));
      EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(30));
    } else {
      EXPECT_TRUE(fifo.write(3, 0));
    }
    ASSERT_TRUE(fifo.read(x, 0));
    EXPECT_EQ(x, 1);
    ASSERT_TRUE(fifo.read(x, -1));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(fifo.size(), max_size > 0 ? 0u : 1u);
  }
}

TEST(MultiThreadFifoTest, BlockedWriterResumesWhenAReaderMakesRoom) {
  multiThreadFifo<int> fifo(1);
  ASSERT_TRUE(fifo.write(1, 0));
  std::atomic<int> written{0};
  std::thread writer([&] {
    if (fifo.write(2, -1))
      written = 1;
  });
  int x = 0;
  ASSERT_TRUE(fifo.read(x, 0));
  ASSERT_TRUE(WaitFor(written, 1));
  writer.join();
  ASSERT_TRUE(fifo.read(x, 1000));
  EXPECT_EQ(x, 2);
}

TEST(MultiThreadFifoTest, UnblockWakesWaitingReadersAndEndsReads) {
  for (long max_size : {-1L, 1L}) {
    SCOPED_TRACE(max_size);
    multiThreadFifo<int> fifo(max_size);
    std::atomic<int> started{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&] {
        int x = 0;
        ++started;
        if (!fifo.read(x, -1))
          ++failed;
      });
    }
    ASSERT_TRUE(WaitFor(started, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fifo.unblock();
    ASSERT_TRUE(WaitFor(failed, 2));
    for (auto& t : threads)
      t.join();

    // After unblock, reads fail even with elements left; an unbounded queue
    // still takes writes, a bounded one refuses them.
    EXPECT_EQ(fifo.write(7, 0), max_size < 0);
    int x = 0;
    EXPECT_FALSE(fifo.read(x, 0));
    EXPECT_FALSE(fifo.read(x, -1));
  }
}

TEST(MultiThreadFifoTest, UnblockWakesWritersWaitingForRoom) {
  multiThreadFifo<int> fifo(1);
  ASSERT_TRUE(fifo.write(1, 0));
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 2; ++i) {
    writers.emplace_back([&] {
      ++started;
      if (!fifo.write(2, -1))
        ++refused;
    });
  }
  ASSERT_TRUE(WaitFor(started, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fifo.unblock();
  ASSERT_TRUE(WaitFor(refused, 2));
  for (auto& t : writers)
    t.join();
  EXPECT_EQ(fifo.size(), 1u);
}

// The one template serves callers that move elements themselves under the
// lock the waits leave held (the metadata source does) alongside read/write.
TEST(MultiThreadFifoTest, WaitsLeaveTheLockHeldOnlyWhenTheySucceed) {
  multiThreadFifo<int> fifo(1);
  EXPECT_FALSE(fifo.waitForData(0));  // empty: a look, no lock taken
  ASSERT_TRUE(fifo.mutex.try_lock());
  fifo.mutex.unlock();

  ASSERT_TRUE(fifo.waitForRoomToWrite(0));  // held: the caller appends
  fifo.queue.push_back(7);
  fifo.empty = false;
  fifo.mutex.unlock();
  fifo.dataAvailable.notify_one();

  EXPECT_FALSE(fifo.waitForRoomToWrite(0));  // full: released
  ASSERT_TRUE(fifo.mutex.try_lock());
  fifo.mutex.unlock();

  int x = 0;
  ASSERT_TRUE(fifo.read(x, 0));
  EXPECT_EQ(x, 7);
  EXPECT_TRUE(fifo.empty);

  ASSERT_TRUE(fifo.write(8, 0));
  ASSERT_TRUE(fifo.waitForData(0));  // held: the caller removes the front
  EXPECT_EQ(fifo.queue.front(), 8);
  fifo.queue.pop_front();
  fifo.empty = fifo.queue.empty();
  fifo.mutex.unlock();
  fifo.roomAvailable.notify_one();
  EXPECT_EQ(fifo.size(), 0u);

  ASSERT_TRUE(fifo.write(9, 0));
  fifo.unblock();
  EXPECT_FALSE(fifo.waitForData(0));  // unblocked: released, element kept
  ASSERT_TRUE(fifo.mutex.try_lock());
  fifo.mutex.unlock();
  EXPECT_EQ(fifo.size(), 1u);
}

}  // namespace
