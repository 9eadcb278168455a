#include "tavik/vorlan/imp/JobQueueManager.h"

#include <exception>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan::imp {

JobQueueManager::JobQueueManager(VorlanEnv* /*env*/)
    : logger_(core::Logger::GetLogger("PreRestartJobQueueManager")), mutex_("JobQueueManager") {}

JobQueueManager::~JobQueueManager() = default;

JobQueueManager& JobQueueManager::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<JobQueueManager>();
}

JobQueueManager* JobQueueManager::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<JobQueueManager>();
}

void JobQueueManager::RegisterJob(std::shared_ptr<IJob> job, QueueType type) {
  osa::MutexAutoLock lock(&mutex_);
  queues_[type].jobs.push_back(std::move(job));
}

void JobQueueManager::RegisterJob(IJob* job, QueueType type) {
  // shared_ptr deletes the job itself when its control block cannot be made.
  RegisterJob(std::shared_ptr<IJob>(job), type);
}

void JobQueueManager::EnableQueue(QueueType type) {
  osa::MutexAutoLock lock(&mutex_);
  queues_[type].enabled = true;
}

bool JobQueueManager::HasPendingJobs(QueueType type) {
  osa::MutexAutoLock lock(&mutex_);
  auto found = queues_.find(type);
  return found != queues_.end() && !found->second.jobs.empty();
}

std::list<std::string> JobQueueManager::JobDescriptions(QueueType type) {
  std::list<std::shared_ptr<IJob>> jobs;
  {
    osa::MutexAutoLock lock(&mutex_);
    auto found = queues_.find(type);
    if (found != queues_.end())
      jobs = found->second.jobs;
  }
  std::list<std::string> descriptions;
  for (const auto& job : jobs)
    descriptions.push_back(job->ToString());
  return descriptions;
}

bool JobQueueManager::ExecutePendingJobs(QueueType type) {
  JobQueue queue;
  {
    osa::MutexAutoLock lock(&mutex_);
    auto found = queues_.find(type);
    if (found != queues_.end()) {
      queue = std::move(found->second);
      queues_.erase(found);
    }
  }
  return doExecutePendingJobs(queue);
}

bool JobQueueManager::ExecuteAllEnabledQueues(IJob* before) {
  std::map<QueueType, JobQueue> taken;
  {
    osa::MutexAutoLock lock(&mutex_);
    for (auto it = queues_.begin(); it != queues_.end();) {
      if (it->second.enabled) {
        taken.emplace(it->first, std::move(it->second));
        it = queues_.erase(it);
      } else {
        ++it;
      }
    }
  }
  bool stop = false;
  for (const auto& [type, queue] : taken) {
    if (stop)
      break;
    if (before != nullptr && RunJob(*before)) {
      stop = true;
      break;
    }
    stop = doExecutePendingJobs(queue);
  }
  return stop;
}

bool JobQueueManager::doExecutePendingJobs(const JobQueue& queue) const {
  for (const auto& job : queue.jobs) {
    if (RunJob(*job))
      return true;
  }
  return false;
}

namespace {
std::string Describe(IJob& job) {
  try {
    return job.ToString();
  } catch (...) {
    return "(job without description)";
  }
}
}  // namespace

bool JobQueueManager::RunJob(IJob& job) const {
  try {
    return job.Execute();
  } catch (const std::exception& e) {
    logger_->Error("Job %s failed: %s", Describe(job).c_str(), e.what());
  } catch (...) {
    logger_->Error("Job %s failed: %s", Describe(job).c_str(), "unknown error");
  }
  return false;
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) { return new JobQueueManager(env); }
const ImpRegistration<JobQueueManager> kRegistration(&Spawn);
}  // namespace

}  // namespace tavik::vorlan::imp
