#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPlugins.h"
#include "TestSupport.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/pemberk/FormatFilterPlugin.h"
#include "tavik/pemberk/IdentityPlugin.h"
#include "tavik/pemberk/IniPluginConfig.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/QueuePlugin.h"
#include "tavik/pemberk/StatsCollectorPlugin.h"
#include "tavik/pemberk/Sync.h"

namespace tavik::pemberk {
namespace {

using testing::ExceptionText;
using testing::LogCapture;
using testing::NumberedBuffer;
using testing::NumberOf;

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Records numbers and "FirstAfterGap" marks; can be held shut, and can throw.
class Receiver : public Sink::IBufferHandler {
 public:
  void OnBuffer(const Sink*, Buffer* buffer) override {
    std::unique_ptr<Buffer> owned(buffer);
    ++entered;
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    numbers.push_back(NumberOf(buffer));
    if (buffer->GetMetadata().Contains("FirstAfterGap")) {
      gaps.push_back(NumberOf(buffer));
    }
    if (fail) {
      throw osa::Exception("downstream broke");
    }
  }
  void SetOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    opened_.notify_all();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers.size();
  }

  Sink sink{this};
  std::vector<int> numbers;
  std::vector<int> gaps;
  std::atomic<bool> fail{false};
  std::atomic<int> entered{0};

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
};

class FilterPluginsTest : public ::testing::Test {
 protected:
  IniPluginConfig& Config(const std::string& settings, const std::string& name = "Queue") {
    ini_.Clear();
    ini_.LoadFromString("[" + name + "]\nt.plugin.type = T\n" + settings);
    config_ = std::make_unique<IniPluginConfig>(&ini_, name);
    return *config_;
  }
  core::IniFile ini_;
  std::unique_ptr<IniPluginConfig> config_;
};

TEST_F(FilterPluginsTest, QueueDeliversInOrderOnItsOwnThreadAndDrainsWhenDestroyed) {
  Receiver receiver;
  receiver.SetOpen(false);
  {
    QueuePlugin queue(nullptr, Config(""));
    queue.ConnectToSink(&receiver.sink);
    for (int i = 0; i < 50; ++i) {
      queue.GetSink()->PushBuffer(NumberedBuffer(i));
    }
    receiver.SetOpen(true);
  }
  ASSERT_EQ(receiver.numbers.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(receiver.numbers[i], i);
  }
  EXPECT_TRUE(receiver.gaps.empty());
}

TEST_F(FilterPluginsTest, FullQueueDropsAndMarksTheFirstBufferAfterTheGap) {
  LogCapture log;
  Receiver receiver;
  receiver.SetOpen(false);
  QueuePlugin queue(nullptr, Config("queue.length = 3\nallow.drop.on.write = 1\n"));
  queue.ConnectToSink(&receiver.sink);
  // Buffer 0 is held at the receiver, 1 to 3 fill the queue, 4 to 6 are
  // dropped.
  queue.GetSink()->PushBuffer(NumberedBuffer(0));
  ASSERT_TRUE(WaitUntil([&] { return receiver.entered == 1; }));
  for (int i = 1; i <= 6; ++i) {
    queue.GetSink()->PushBuffer(NumberedBuffer(i));
  }
  receiver.SetOpen(true);
  ASSERT_TRUE(WaitUntil([&] { return receiver.Count() == 4; }));
  // Fill the window of 100 offered buffers, one at a time, so nothing more
  // is dropped.
  for (int i = 7; i < 100; ++i) {
    queue.GetSink()->PushBuffer(NumberedBuffer(100 + i));
    ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(receiver.Count()) == i - 2; }));
  }
  EXPECT_EQ(receiver.gaps, std::vector<int>{107});
  EXPECT_EQ(receiver.numbers[3], 3);
  EXPECT_EQ(log.Count("Dropped 3 of last 100 buffers"), 1);
}

TEST_F(FilterPluginsTest, QueueRefusesWithoutDropping) {
  const struct { std::string settings; } kCases[] = {{"queue.length = 65536\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.settings);
    LogCapture log;
    QueuePlugin queue(nullptr, Config(c.settings));
    EXPECT_EQ(ExceptionText([&] { queue.GetSink()->PushBuffer(NumberedBuffer(1)); }),
              "Queue: Receiving thread is not running");
  }
  for (const char* priority : {"21", "-120"}) {
    SCOPED_TRACE(priority);
    EXPECT_EQ(ExceptionText([&] {
                QueuePlugin q(nullptr, Config(std::string("thread.priority = ") + priority));
              }),
              "Invalid value of thread.priority");
  }
  for (const char* priority : {"20", "-119"}) {
    QueuePlugin q(nullptr, Config(std::string("thread.priority = ") + priority));
  }
}

TEST_F(FilterPluginsTest, QueueStalledDownstreamRefusesOnceFullAndStillDrains) {
  LogCapture log;
  Receiver receiver;
  receiver.SetOpen(false);
  std::atomic<bool> destroying{false};
  std::thread opener;
  {
    QueuePlugin queue(nullptr, Config("queue.length = 2\n"));
    queue.ConnectToSink(&receiver.sink);
    queue.GetSink()->PushBuffer(NumberedBuffer(0));
    ASSERT_TRUE(WaitUntil([&] { return receiver.entered == 1; }));
    queue.GetSink()->PushBuffer(NumberedBuffer(1));
    queue.GetSink()->PushBuffer(NumberedBuffer(2));
    EXPECT_EQ(ExceptionText([&] { queue.GetSink()->PushBuffer(NumberedBuffer(3)); }),
              "Queue: Receiving thread is not running");
    // The destructor finds the queue full and waits for room for its stop
    // marker; the receiver opens meanwhile.
    opener = std::thread([&] {
      WaitUntil([&] { return destroying.load(); });
      receiver.SetOpen(true);
    });
    destroying = true;
  }
  opener.join();
  EXPECT_EQ(receiver.numbers, (std::vector<int>{0, 1, 2}));
}

TEST_F(FilterPluginsTest, FailureDownstreamOfAQueueEndsThePipelines) {
  testing::RegisterTestPlugins();
  core::IniFile ini;
  ini.LoadFromString(R"([pemberk]
t.pipelines = P
[P]
t.pipeline.head = Src
[Src]
t.plugin.type = TestSource
count = -1
interval.us = 1000
t.pipeline.next = Queue
[Queue]
t.plugin.type = QueuePlugin
allow.drop.on.write = 1
t.pipeline.next = Bad
[Bad]
t.plugin.type = TestSink
throw.at = 3
throw.text = ThrowException::OnBuffer throwing exception
)");
  LogCapture log;
  PipelineManager manager;
  manager.LoadFromIniFile(ini);
  manager.Start();
  EXPECT_EQ(ExceptionText([&] { manager.WaitForFinish(); }),
            "Queue shut down with fatal error: ThrowException::OnBuffer throwing exception");
  EXPECT_EQ(log.Count("Initiating shutdown: Queue shut down"), 1);
}

TEST_F(FilterPluginsTest, IdentityPassesTheBufferAndADuplicate) {
  IdentityPlugin identity;
  EXPECT_EQ(identity.GetName(), "IdentityPlugin");
  Receiver a, b;
  identity.ConnectToSink(&a.sink);
  identity.ConnectToSink(&b.sink);
  identity.GetSink()->PushBuffer(NumberedBuffer(7));
  EXPECT_EQ(a.numbers, std::vector<int>{7});
  EXPECT_EQ(b.numbers, std::vector<int>{7});
}

TEST_F(FilterPluginsTest, FormatFilterDeclaresItsKeysOnBothEnds) {
  FormatFilterPlugin filter(Config("width = 640\nheight = 480\nodd = x\n", "Format"));
  for (const BufferFormat& format :
       {filter.GetSource()->GetFormat(), filter.GetSink()->GetFormat()}) {
    EXPECT_EQ(format.GetFormat(), 0u);
    EXPECT_EQ(format.GetInt("width"), 640);
    EXPECT_EQ(format.GetInt("height"), 480);
    EXPECT_EQ(format.GetInt("odd"), 0);
  }
  Receiver wrong;
  BufferFormat wants;
  wants.Set("width", 720);
  wrong.sink.SetFormat(wants);
  EXPECT_EQ(ExceptionText([&] { filter.ConnectToSink(&wrong.sink); }), "Incompatible formats");
  FormatFilterPlugin empty(DefaultPluginConfiguration("empty"));
  EXPECT_EQ(empty.GetSource()->GetFormat(), BufferFormat());
}

// Passes each buffer on once the monotonic clock has moved on, so that a
// collector behind it always measures a delay.
class Tick : public BasicFilterPlugin {
 public:
  Tick() : BasicFilterPlugin("tick") {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    osa::TimeStruct start;
    osa::TimeStruct now;
    osa::TimeMonotonic(start);
    do {
      osa::TimeMonotonic(now);
    } while (now == start);
    GetSource()->PushBuffer(buffer);
  }
};

TEST_F(FilterPluginsTest, StatsCollectorsInAChain) {
  LogCapture log;
  ini_.LoadFromString(
      "[First]\nt.plugin.type = S\n"
      "[Second]\nt.plugin.type = S\ndump.modulo = 10\nfilter.kind = 1\n");
  IniPluginConfig first_config(&ini_, "First");
  IniPluginConfig second_config(&ini_, "Second");
  Receiver end;
  {
    StatsCollectorPlugin first(first_config);
    StatsCollectorPlugin second(second_config);
    Tick tick;
    first.ConnectToSink(tick.GetSink());
    tick.ConnectToSink(second.GetSink());
    second.ConnectToSink(&end.sink);
    for (int i = 0; i < 21; ++i) {
      Buffer* buffer = NumberedBuffer(i);
      buffer->GetMetadata().SetValue("kind", i % 2);
      first.GetSink()->PushBuffer(buffer);
    }
    // The second counts from its second buffer: dumps at its 11th and 21st.
    EXPECT_EQ(log.CountExact("Cumulative Total buffers: 10"), 1);
    EXPECT_EQ(log.CountExact("Cumulative Total buffers: 20"), 1);
    EXPECT_EQ(log.CountExact("Incremental Total buffers: 10"), 2);
    EXPECT_EQ(log.CountExact("kind Cumulative Total buffers: 5"), 1);
    EXPECT_EQ(log.CountExact("kind Incremental Total buffers: 5"), 2);
  }
  // Final dumps: the second's, then the first's (20 buffers, never reset).
  EXPECT_EQ(log.CountExact("Cumulative Total buffers: 20"), 3);
  EXPECT_EQ(log.CountExact("Incremental Total buffers: 20"), 1);
  EXPECT_EQ(log.CountExact("Incremental Total buffers: 0"), 1);
  EXPECT_EQ(log.CountExact("Incremental Buffer rate:   0.000000 per second"), 1);
  // Only the second sees stamps: three dumps with delays, none from the first.
  EXPECT_EQ(log.Count("Cumulative Average Delta Time :  "), 3);
  EXPECT_EQ(log.Count("Incremental Average Delta Time :  "), 2);
  EXPECT_EQ(end.numbers.size(), 21u);
}

TEST_F(FilterPluginsTest, SyncWakesTheWaitersOfItsName) {
  Sync waiter_side("frame-ready");
  Sync broadcaster("frame-ready");
  Sync other("something-else");
  EXPECT_EQ(broadcaster.broadcastSyncEvent(), 0);  // nobody waits: lost
  EXPECT_EQ(waiter_side.waitOnSyncEvent(20), ETIMEDOUT);

  std::atomic<int> result{-2};
  std::thread waiter([&] { result = waiter_side.waitOnSyncEvent(20000); });
  other.broadcastSyncEvent();
  // Broadcast until the waiter has woken (it may not be waiting yet).
  EXPECT_TRUE(WaitUntil([&] {
    broadcaster.broadcastSyncEvent();
    return result != -2;
  }));
  waiter.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tavik::pemberk
