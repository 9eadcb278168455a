#include "tavik/core/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/AsyncCall.h"
#include "tavik/core/AsyncResult.h"
#include "tavik/core/TaskManager.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::core {
namespace {

using tavik::osa::TimeSpan;

using testing::FunctionTask;

std::string ResultText(AsyncResult& result) {
  try {
    result.GetResult();
  } catch (const tavik::osa::Exception& e) {
    return std::string("failed: ") + e.what();
  }
  return "ok";
}

TEST(ThreadPoolTest, RunsTasksInOrderOnItsWorkerDespiteFailures) {
  ThreadPool pool;
  std::mutex mutex;
  std::vector<std::string> seen;
  auto record = [&](const std::string& what) {
    return new FunctionTask([&, what] {
      const tavik::osa::Thread* thread = tavik::osa::Thread::CurrentThread::ThreadPtr();
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(what + "@" + (thread == nullptr ? "?" : thread->GetName()));
    });
  };
  pool.GetTaskQueue()->QueueTask(record("a"));
  pool.GetTaskQueue()->QueueTask(new FunctionTask([] { throw std::runtime_error("bad"); }));
  pool.GetTaskQueue()->QueueTask(record("b"));
  auto [call, result] = CreateAsyncCall(record("c"));
  std::unique_ptr<AsyncResult> owned(result);
  pool.GetTaskQueue()->QueueTask(call);
  EXPECT_EQ(ResultText(*owned), "ok");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"a@ThreadPool", "b@ThreadPool", "c@ThreadPool"}));
}

TEST(ThreadPoolTest, AsyncResultCarriesTheTasksFailure) {
  ThreadPool pool;
  const struct {
    const char* name;
    std::function<void()> body;
    std::string expected;
  } kCases[] = {
      {"std::exception", [] { throw std::runtime_error("disk full"); }, "failed: disk full"},
      {"framework exception", [] { throw tavik::osa::Exception(std::string("x")); }, "failed: x"},
      {"anything else", [] { throw 5; }, "failed: unknown exception"},
      {"empty text", [] { throw std::runtime_error(""); }, "failed: "},
      {"success", [] {}, "ok"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto [call, result] = CreateAsyncCall(new FunctionTask(c.body));
    std::unique_ptr<AsyncResult> owned(result);
    pool.GetTaskQueue()->QueueTask(call);
    EXPECT_EQ(ResultText(*owned), c.expected);
  }
}

TEST(ThreadPoolTest, AsyncCallDeletedUnrunFailsItsResult) {
  std::atomic<int> deleted{0};
  std::unique_ptr<AsyncResult> result;
  {
    ThreadPool pool;
    auto [call, async_result] = CreateAsyncCall(new FunctionTask([] {}, &deleted));
    result.reset(async_result);
    pool.GetTaskQueue()->DoQueueTask(TimeSpan::FromSeconds(3600), call);
  }
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(ResultText(*result), "failed: AsyncCall was deleted without having been called");
}

TEST(ThreadPoolTest, AsyncCallsAreWithdrawnByTheirTasksTarget) {
  TaskManager manager;
  int target = 0;
  auto [call, result] = CreateAsyncCall(new FunctionTask([] {}, nullptr, &target));
  std::unique_ptr<AsyncResult> owned(result);
  manager.QueueTask(call);
  manager.DoDequeueTasksByTarget(&target);
  EXPECT_FALSE(manager.WaitAndExecuteTask(0));
  EXPECT_EQ(ResultText(*owned), "failed: AsyncCall was deleted without having been called");
}

TEST(ThreadPoolTest, ResultMayOutliveOrPrecedeTheCall) {
  // The call runs directly and is deleted before the result is read.
  auto [call, result] = CreateAsyncCall(new FunctionTask([] {}));
  call->Call();
  call->Call();  // A second call reports nothing more and throws nothing.
  delete call;
  EXPECT_EQ(ResultText(*result), "ok");
  delete result;
  // The result goes first; the call still runs safely.
  auto [later_call, early_result] = CreateAsyncCall(new FunctionTask([] {}));
  delete early_result;
  later_call->Call();
  delete later_call;
}

TEST(ThreadPoolTest, DestructionDeletesTasksThatDidNotRun) {
  std::atomic<int> deleted{0};
  std::atomic<int> ran{0};
  {
    ThreadPool pool;
    for (int i = 0; i < 10; ++i) {
      pool.GetTaskQueue()->DoQueueTask(TimeSpan::FromSeconds(3600),
                                       new FunctionTask([&] { ++ran; }, &deleted));
    }
  }
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(deleted, 10);
}

TEST(ThreadPoolTest, DestructionWithAFullQueueStillStopsTheWorker) {
  std::atomic<int> deleted{0};
  {
    ThreadPool pool;
    for (int i = 0; i < TaskManager::kDefaultBound; ++i) {
      pool.GetTaskQueue()->DoQueueTask(TimeSpan::FromSeconds(3600),
                                       new FunctionTask([] {}, &deleted));
    }
    // The stop task cannot be queued now; the pool must stop anyway.
  }
  EXPECT_EQ(deleted, TaskManager::kDefaultBound + 0);
}

}  // namespace
}  // namespace tavik::core
