#include "tavik/vorlan/imp/JobQueueManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan::imp {
namespace {

// Appends its name to a shared trace and returns a fixed answer, or runs an
// action of its own.
class TraceJob : public IJob {
 public:
  TraceJob(std::vector<std::string>* trace, std::string name, bool stop = false,
           std::function<void()> action = nullptr)
      : trace_(trace), name_(std::move(name)), stop_(stop), action_(std::move(action)) {}
  bool Execute() override {
    trace_->push_back(name_);
    if (action_)
      action_();
    return stop_;
  }
  std::string ToString() override { return name_; }

 private:
  std::vector<std::string>* trace_;
  std::string name_;
  bool stop_;
  std::function<void()> action_;
};

class JobQueueManagerTest : public ::testing::Test {
 protected:
  JobQueueManagerTest() : env_(core::IniFile(), nullptr) {
    env_.ReplaceServiceRegistry(ServiceRegistry::getInst());
  }
  JobQueueManager& Manager() { return JobQueueManager::SummonFrom(&env_); }
  void Add(const std::string& name, JobQueueManager::QueueType type, bool stop = false) {
    Manager().RegisterJob(new TraceJob(&trace_, name, stop), type);
  }

  VorlanEnv env_;
  std::vector<std::string> trace_;
};

TEST_F(JobQueueManagerTest, IsSpawnedFromTheRegistryOnce) {
  EXPECT_EQ(&Manager(), JobQueueManager::TrySummonFrom(&env_));
}

TEST_F(JobQueueManagerTest, EnabledFlagGoesWithTheQueue) {
  Add("restart-1", JobQueueManager::Restart);
  EXPECT_FALSE(Manager().ExecuteAllEnabledQueues(nullptr));
  EXPECT_TRUE(trace_.empty());
  Manager().EnableQueue(JobQueueManager::Restart);
  EXPECT_FALSE(Manager().ExecuteAllEnabledQueues(nullptr));
  EXPECT_EQ(trace_, std::vector<std::string>{"restart-1"});
  Add("restart-2", JobQueueManager::Restart);
  Manager().ExecuteAllEnabledQueues(nullptr);
  EXPECT_EQ(trace_.size(), 1u);
  EXPECT_EQ(Manager().JobDescriptions(JobQueueManager::Restart),
            std::list<std::string>{"restart-2"});
}

TEST_F(JobQueueManagerTest, PendingJobsRunWithoutEnablingAndLeaveNoQueue) {
  Add("reload", JobQueueManager::MainLoop);
  EXPECT_TRUE(Manager().HasPendingJobs(JobQueueManager::MainLoop));
  EXPECT_FALSE(Manager().ExecutePendingJobs(JobQueueManager::MainLoop));
  EXPECT_EQ(trace_, std::vector<std::string>{"reload"});
  EXPECT_FALSE(Manager().HasPendingJobs(JobQueueManager::MainLoop));
  EXPECT_TRUE(Manager().JobDescriptions(JobQueueManager::PostRequest).empty());
}

TEST_F(JobQueueManagerTest, QueuesRunInTypeOrderAndJobsInRegistrationOrder) {
  Add("restart", JobQueueManager::Restart);
  Add("post-1", JobQueueManager::PostRequest);
  Add("post-2", JobQueueManager::PostRequest);
  Add("main", JobQueueManager::MainLoop);
  Manager().EnableQueue(JobQueueManager::Restart);
  Manager().EnableQueue(JobQueueManager::PostRequest);
  EXPECT_FALSE(Manager().ExecuteAllEnabledQueues(nullptr));
  EXPECT_EQ(trace_, (std::vector<std::string>{"post-1", "post-2", "restart"}));
  EXPECT_TRUE(Manager().HasPendingJobs(JobQueueManager::MainLoop));
}

TEST_F(JobQueueManagerTest, JobAskingToStopDropsEverythingBehindIt) {
  Add("post-1", JobQueueManager::PostRequest, true);
  Add("post-2", JobQueueManager::PostRequest);
  Add("restart", JobQueueManager::Restart);
  Manager().EnableQueue(JobQueueManager::PostRequest);
  Manager().EnableQueue(JobQueueManager::Restart);
  EXPECT_TRUE(Manager().ExecuteAllEnabledQueues(nullptr));
  EXPECT_EQ(trace_, std::vector<std::string>{"post-1"});
  EXPECT_FALSE(Manager().HasPendingJobs(JobQueueManager::Restart));
  EXPECT_FALSE(Manager().HasPendingJobs(JobQueueManager::PostRequest));
}

TEST_F(JobQueueManagerTest, BeforeJobRunsAheadOfEachEnabledQueue) {
  const struct {
    bool before_stops;
    bool result;
    std::vector<std::string> trace;
  } kCases[] = {
      {false, false, {"before", "post", "before", "restart"}},
      {true, true, {"before"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before_stops);
    trace_.clear();
    Add("post", JobQueueManager::PostRequest);
    Add("restart", JobQueueManager::Restart);
    Manager().EnableQueue(JobQueueManager::PostRequest);
    Manager().EnableQueue(JobQueueManager::Restart);
    TraceJob before(&trace_, "before", c.before_stops);
    EXPECT_EQ(Manager().ExecuteAllEnabledQueues(&before), c.result);
    EXPECT_EQ(trace_, c.trace);
    EXPECT_FALSE(Manager().HasPendingJobs(JobQueueManager::PostRequest));
  }
}

TEST_F(JobQueueManagerTest, JobRegisteredDuringARunWaitsForTheNextRun) {
  Manager().RegisterJob(new TraceJob(&trace_, "first", false,
                                     [this] { Add("second", JobQueueManager::PostRequest); }),
                        JobQueueManager::PostRequest);
  Manager().EnableQueue(JobQueueManager::PostRequest);
  Manager().ExecuteAllEnabledQueues(nullptr);
  EXPECT_EQ(trace_, std::vector<std::string>{"first"});
  Manager().ExecutePendingJobs(JobQueueManager::PostRequest);
  EXPECT_EQ(trace_, (std::vector<std::string>{"first", "second"}));
}

TEST_F(JobQueueManagerTest, SharedJobRegisteredTwiceRunsTwice) {
  auto job = std::make_shared<TraceJob>(&trace_, "twice");
  Manager().RegisterJob(job, JobQueueManager::MainLoop);
  Manager().RegisterJob(job, JobQueueManager::MainLoop);
  Manager().ExecutePendingJobs(JobQueueManager::MainLoop);
  EXPECT_EQ(trace_, (std::vector<std::string>{"twice", "twice"}));
}

TEST_F(JobQueueManagerTest, ThrowingJobDoesNotDropTheJobsBehindIt) {
  Manager().RegisterJob(new TraceJob(&trace_, "failing", false,
                                     [] { throw std::runtime_error("disk full"); }),
                        JobQueueManager::PostRequest);
  Add("after", JobQueueManager::PostRequest);
  Add("restart", JobQueueManager::Restart);
  Manager().EnableQueue(JobQueueManager::PostRequest);
  Manager().EnableQueue(JobQueueManager::Restart);
  EXPECT_FALSE(Manager().ExecuteAllEnabledQueues(nullptr));
  EXPECT_EQ(trace_, (std::vector<std::string>{"failing", "after", "restart"}));
}

}  // namespace
}  // namespace tavik::vorlan::imp
