#include "tavik/core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using tavik::osa::TimeSpan;
using tavik::osa::TimeStruct;
using Clock = std::chrono::steady_clock;

// A clock that moves only when the test says so.
class ManualTimeSource : public tavik::osa::ITimeSource {
 public:
  void GetTime(TimeStruct& out) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    out = now_;
  }
  void Advance(int seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += TimeSpan::FromSeconds(seconds);
  }

 private:
  mutable std::mutex mutex_;
  TimeStruct now_{1000, 0};
};

using testing::FunctionTask;

class TaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Logger::SetLevelDefault(Logger::kTrace, true);
    Logger::AddAppender(&log_, false);
  }
  void TearDown() override { Logger::RemoveAppender(&log_); }

  // A task that appends `id` to the run order.
  IVoidDelegate0* Record(int id, void* target = nullptr) {
    return new FunctionTask(
        [this, id] {
          std::lock_guard<std::mutex> lock(mutex_);
          order_.push_back(id);
        },
        &deleted_, target);
  }
  std::vector<int> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

  MemoryAppender log_;
  std::mutex mutex_;
  std::vector<int> order_;
  std::atomic<int> deleted_{0};
};

TEST_F(TaskManagerTest, RunsUndelayedTasksFirstThenByDueTimeThenInQueueingOrder) {
  auto* clock = new ManualTimeSource();
  TaskManager manager(clock, true);
  manager.DoQueueTask(TimeSpan::FromSeconds(2), Record(20));
  manager.DoQueueTask(TimeSpan::FromSeconds(1), Record(10));
  manager.DoQueueTask(TimeSpan::FromSeconds(1), Record(11));
  clock->Advance(100);  // The delayed tasks are long overdue.
  manager.DoQueueTask(TimeSpan::Zero(), Record(1));
  manager.DoQueueTask(TimeSpan::FromSeconds(-5), Record(2));
  manager.QueueTask(Record(3));
  manager.ExecuteQueuedTasks();
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3, 10, 11, 20}));
  EXPECT_EQ(deleted_, 6);
}

TEST_F(TaskManagerTest, TasksWithEqualDueTimesRunFirstInFirstOut) {
  auto* clock = new ManualTimeSource();
  TaskManager manager(clock, true);
  std::vector<int> expected;
  for (int i = 0; i < 200; ++i) {
    manager.QueueTask(Record(i));
    expected.push_back(i);
  }
  for (int i = 0; i < 200; ++i) {
    manager.DoQueueTask(TimeSpan::FromSeconds(3), Record(1000 + i));
    expected.push_back(1000 + i);
  }
  clock->Advance(3);
  manager.ExecuteQueuedTasks();
  EXPECT_EQ(Order(), expected);
}

TEST_F(TaskManagerTest, FullQueueRejectsAndDeletesTheTask) {
  TaskManager manager(2);
  manager.QueueTask(Record(1));
  manager.QueueTask(Record(2));
  try {
    manager.QueueTask(Record(3));
    FAIL() << "no exception";
  } catch (const tavik::osa::Exception& e) {
    EXPECT_STREQ(e.what(), "maxCount was reached");
  }
  EXPECT_EQ(deleted_, 1);
  manager.ExecuteQueuedTasks();
  EXPECT_EQ(Order(), (std::vector<int>{1, 2}));
  manager.QueueTask(Record(4));  // Room again.
}

TEST_F(TaskManagerTest, KeepsCountingAfterTasksRunWithoutWaiting) {
  TaskManager manager;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < TaskManager::kDefaultBound; ++i) {
      manager.QueueTask(Record(i));
    }
    if (round == 1) {
      while (manager.WaitAndExecuteTask(0)) {
      }
    } else {
      manager.ExecuteQueuedTasks();
    }
  }
  EXPECT_NO_THROW(manager.QueueTask(Record(-1)));
  EXPECT_EQ(deleted_, 3 * TaskManager::kDefaultBound);
  // Withdrawn tasks give their units back too.
  int target = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < TaskManager::kDefaultBound - 1; ++i) {
      manager.QueueTask(Record(i, &target));
    }
    manager.DoDequeueTasksByTarget(&target);
  }
  EXPECT_NO_THROW(manager.QueueTask(Record(-2)));
}

TEST_F(TaskManagerTest, WaitEndsWhenADelayedTaskFallsDue) {
  TaskManager manager;
  const auto start = Clock::now();
  EXPECT_FALSE(manager.WaitAndExecuteTask(0));
  EXPECT_FALSE(manager.WaitAndExecuteTask(10));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(9));

  manager.DoQueueTask(TimeSpan::FromMilliseconds(50), Record(1));
  const auto wait_start = Clock::now();
  // Woken by the task falling due, long before the wait's own limit.
  EXPECT_FALSE(manager.WaitAndExecuteTask(60000));
  const auto waited = Clock::now() - wait_start;
  EXPECT_GE(waited, std::chrono::milliseconds(45));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_TRUE(Order().empty());
  EXPECT_TRUE(manager.WaitAndExecuteTask(0));
  EXPECT_EQ(Order(), std::vector<int>{1});
}

TEST_F(TaskManagerTest, UnboundedWaitRunsATaskQueuedByAnotherThread) {
  TaskManager manager;
  std::thread producer([&] { manager.QueueTask(Record(7)); });
  EXPECT_TRUE(manager.WaitAndExecuteTask(-1));
  producer.join();
  EXPECT_EQ(Order(), std::vector<int>{7});
}

TEST_F(TaskManagerTest, WithdrawsTheTasksOfATarget) {
  auto* clock = new ManualTimeSource();
  TaskManager manager(clock, true);
  int mine = 0;
  int other = 0;
  manager.QueueTask(Record(1, &mine));
  manager.QueueTask(Record(2, &other));
  manager.DoQueueTask(TimeSpan::FromSeconds(1), Record(3, &mine));
  manager.DoQueueTask(TimeSpan::FromSeconds(1), Record(4));
  manager.QueueTask(Record(5));
  manager.DoDequeueTasksByTarget(&mine);
  EXPECT_EQ(deleted_, 2);
  clock->Advance(1);
  manager.ExecuteQueuedTasks();
  EXPECT_EQ(Order(), (std::vector<int>{2, 5, 4}));
}

TEST_F(TaskManagerTest, TaskFailuresAreLoggedAndCountAsRun) {
  TaskManager manager;
  manager.QueueTask(new FunctionTask([] { throw tavik::osa::Exception(std::string("boom")); }));
  manager.QueueTask(new FunctionTask([] { throw 42; }));
  manager.QueueTask(Record(1));
  EXPECT_TRUE(manager.WaitAndExecuteTask(0));
  EXPECT_TRUE(manager.WaitAndExecuteTask(0));
  EXPECT_TRUE(manager.WaitAndExecuteTask(0));
  EXPECT_EQ(Order(), std::vector<int>{1});
  std::vector<std::string> messages;
  for (int i = 0; i < log_.GetMessageCount(); ++i) {
    messages.push_back(log_.GetMessage(i));
  }
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Exception running task: boom"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Exception running task: unknown"),
            messages.end());
}

TEST_F(TaskManagerTest, TasksMayQueueAndWithdrawTasks) {
  TaskManager manager;
  int target = 0;
  manager.QueueTask(new FunctionTask([&] {
    manager.QueueTask(Record(2));
    manager.QueueTask(Record(3, &target));
    manager.DoDequeueTasksByTarget(&target);
  }));
  manager.ExecuteQueuedTasks();
  EXPECT_EQ(Order(), std::vector<int>{2});
}

TEST_F(TaskManagerTest, DestructionDeletesTasksUnrun) {
  {
    TaskManager manager;
    manager.QueueTask(Record(1));
    manager.DoQueueTask(TimeSpan::FromSeconds(60), Record(2));
  }
  EXPECT_EQ(deleted_, 2);
  EXPECT_TRUE(Order().empty());
}

TEST_F(TaskManagerTest, SeveralRunnersRunEachTaskOnce) {
  TaskManager manager;
  constexpr int kTasks = 400;
  std::atomic<int> runs{0};
  std::vector<std::atomic<int>> per_task(kTasks);
  std::atomic<bool> done{false};
  std::vector<std::thread> runners;
  for (int r = 0; r < 4; ++r) {
    runners.emplace_back([&] {
      while (!done) {
        manager.WaitAndExecuteTask(20);
      }
    });
  }
  for (int i = 0; i < kTasks; ++i) {
    manager.QueueTask(new FunctionTask([&, i] {
      ++per_task[i];
      ++runs;
    }));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (runs < kTasks && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  done = true;
  for (auto& runner : runners) {
    runner.join();
  }
  EXPECT_EQ(runs, kTasks);
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(per_task[i], 1) << i;
  }
}

}  // namespace
}  // namespace tavik::core
