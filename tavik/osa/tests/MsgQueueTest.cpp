#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tavik/osa/Exception.h"
#include "tavik/osa/tMsgQueue.h"

namespace tavik::osa {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(MsgQueueTest, BoundedByCapacity) {
  tMsgQueue<int> queue("q", 2);
  queue.SendMsg(1);
  queue.SendMsg(2);
  try {
    queue.SendMsg(3);
    ADD_FAILURE() << "full queue accepted a value";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Message Queue Is Full");
  }
  EXPECT_EQ(queue.Size(), 2);
  int out = 0;
  ASSERT_TRUE(queue.TryGetMsg(out, 0));
  EXPECT_EQ(out, 1);
  queue.SendMsg(4);
  ASSERT_TRUE(queue.TryGetMsg(out, 0));
  EXPECT_EQ(out, 2);
  ASSERT_TRUE(queue.TryGetMsg(out, 0));
  EXPECT_EQ(out, 4);
  EXPECT_EQ(queue.Size(), 0);
}

TEST(MsgQueueTest, ValuesComeOutInOrderSent) {
  tMsgQueue<std::string> queue("q", 10);
  const std::vector<std::string> sent = {"a", "b", "c", "d"};
  for (const auto& s : sent) {
    queue.SendMsg(s);
  }
  EXPECT_EQ(queue.Size(), 4);
  std::vector<std::string> received;
  std::string out;
  while (queue.TryGetMsg(out, 0)) {
    received.push_back(out);
  }
  EXPECT_EQ(received, sent);
}

TEST(MsgQueueTest, EmptyQueueWaitsUpToTimeout) {
  tMsgQueue<int> queue("q", 4);
  int out = -1;
  auto start = Clock::now();
  EXPECT_FALSE(queue.TryGetMsg(out, 0));
  EXPECT_LT(Clock::now() - start, seconds(5));
  start = Clock::now();
  EXPECT_FALSE(queue.TryGetMsg(out, 100));
  EXPECT_GE(Clock::now() - start, milliseconds(95));
  EXPECT_EQ(out, -1);

  try {
    queue.GetMsg(out, 0);
    ADD_FAILURE() << "no exception";
  } catch (const LockException& e) {
    EXPECT_STREQ(e.what(), "Lock Timeout");
    EXPECT_EQ(e.GetError(), LockException::kLockTimeout);
  }

  auto consumer = std::async(std::launch::async, [&] {
    int value = 0;
    const bool ok = queue.GetMsg(value, 60000);
    return ok ? value : -1;
  });
  EXPECT_EQ(consumer.wait_for(milliseconds(50)), std::future_status::timeout);
  queue.SendMsg(42);
  ASSERT_EQ(consumer.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(consumer.get(), 42);
}

TEST(MsgQueueTest, SkipDiscardsOnlyWhatIsThere) {
  tMsgQueue<int> queue("q", 8);
  queue.SendMsg(1);
  queue.SendMsg(2);
  queue.SendMsg(3);
  EXPECT_EQ(queue.Skip(0), 0u);
  EXPECT_EQ(queue.Size(), 3);
  EXPECT_EQ(queue.Skip(2), 2u);
  int out = 0;
  ASSERT_TRUE(queue.TryGetMsg(out, 0));
  EXPECT_EQ(out, 3);
  queue.SendMsg(4);
  queue.SendMsg(5);
  queue.SendMsg(6);
  EXPECT_EQ(queue.Skip(5), 3u);
  EXPECT_EQ(queue.Size(), 0);
  EXPECT_FALSE(queue.TryGetMsg(out, 0));
}

TEST(MsgQueueTest, ManyProducersAndConsumersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  tMsgQueue<int> queue("q", 64);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer;) {
        try {
          queue.SendMsg(p * kPerProducer + i);
          ++i;
        } catch (const Exception&) {
          std::this_thread::yield();  // full: a producer never waits
        }
      }
    });
  }
  std::vector<std::future<long long>> consumers;
  for (int c = 0; c < 3; ++c) {
    consumers.push_back(std::async(std::launch::async, [&] {
      long long sum = 0;
      int value = 0;
      while (queue.GetMsg(value, -1) && value >= 0) {
        sum += value;
      }
      return sum;
    }));
  }
  for (auto& t : producers) {
    t.join();
  }
  for (int c = 0; c < 3;) {  // one end marker per consumer
    try {
      queue.SendMsg(-1);
      ++c;
    } catch (const Exception&) {
      std::this_thread::yield();
    }
  }
  long long total = 0;
  for (auto& c : consumers) {
    total += c.get();
  }
  const long long n = kProducers * kPerProducer;
  EXPECT_EQ(total, n * (n - 1) / 2);
}

}  // namespace
}  // namespace tavik::osa
