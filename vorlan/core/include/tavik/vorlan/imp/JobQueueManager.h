#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "tavik/osa/Mutex.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/imp/IJob.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class VorlanEnv;
}  // namespace tavik::vorlan

namespace tavik::vorlan::imp {

// One queue: its jobs in registration order and whether the next
// ExecuteAllEnabledQueues takes it.
struct JobQueue {
  bool enabled = false;
  std::list<std::shared_ptr<IJob>> jobs;
};

// Queues of jobs that run later, each queue as a whole, on the thread that
// takes it out: the SOAP connection thread after a reply, or the main loop.
// The enabled flag belongs to the queue, so taking a queue out clears it.
//
// Thread-safe: one mutex guards the queues; jobs run outside it, so a job may
// register jobs (they wait for the next run of their type).
class JobQueueManager : public IVorlanService {
 public:
  enum QueueType { PostRequest = 0, Restart = 1, MainLoop = 2 };

  explicit JobQueueManager(VorlanEnv* env);
  ~JobQueueManager() override;

  static JobQueueManager& SummonFrom(VorlanEnv* env);
  static JobQueueManager* TrySummonFrom(VorlanEnv* env);

  void RegisterJob(std::shared_ptr<IJob> job, QueueType type);
  // Takes ownership of `job`.
  void RegisterJob(IJob* job, QueueType type);
  void EnableQueue(QueueType type);
  bool HasPendingJobs(QueueType type);
  std::list<std::string> JobDescriptions(QueueType type);

  // Takes the queue of the type out, enabled or not, and runs it. True when a
  // job asked the service to stop.
  bool ExecutePendingJobs(QueueType type);
  // Takes every enabled queue out and runs them in ascending type order, the
  // before-job (may be null) ahead of each until something asks to stop.
  bool ExecuteAllEnabledQueues(IJob* before);

 private:
  // A job that throws is logged and counts as "go on": the jobs behind it
  // still run.
  bool doExecutePendingJobs(const JobQueue& queue) const;
  bool RunJob(IJob& job) const;

  core::Logger* logger_;
  std::map<QueueType, JobQueue> queues_;  // Guarded by mutex_.
  osa::Mutex mutex_;
};

}  // namespace tavik::vorlan::imp
