#pragma once

// The recording_search target: a table of search jobs, the job limit and id
// rule, and the event queue through which job threads hand their results to
// the main thread, which alone sends the interface's events.
//
// Threads: the target methods run on the IPC poll thread of the target; job
// threads call queueEventData; the main thread runs processEventLoop and
// endAllSearchJobs. stopProcessEvents may be called from any thread but not
// from a signal handler (it takes the queue's mutex).
// Lock order: table mutex, then a job's mutex, then the queue's mutex.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "SearchJob.h"
#include "vmark/core/MultiThreadFifo.h"
#include "vmark/interfaces/recording_search_target.h"

class RecordingSearchTargetImpl : public VmarkApiRecordingSearchTargetImplBase {
 public:
  // At most this many event or metadata searches are searching at once.
  static constexpr int kMaxRunningJobs = 2;

  // context: the logging cookie, handed to every job. The first id handed
  // out is last_job_id + 1.
  explicit RecordingSearchTargetImpl(void* context, std::uint32_t last_job_id = 0);
  ~RecordingSearchTargetImpl() override;

  vmark_core_status createEventSearch(unsigned int start_time_seconds,
                                      unsigned int start_time_microseconds,
                                      unsigned int end_time_seconds,
                                      unsigned int end_time_microseconds, int max_results,
                                      unsigned char find_recording_state,
                                      unsigned char find_track_state,
                                      unsigned char include_start_state, int* job_id) override;
  vmark_core_status createMetadataSearch(unsigned int start_time_seconds,
                                         unsigned int start_time_microseconds,
                                         unsigned int end_time_seconds,
                                         unsigned int end_time_microseconds, int max_results,
                                         const char* xpath_filter, int* job_id) override;
  vmark_core_status createNoopSearch(int* job_id) override;
  vmark_core_status beginSearch(unsigned int job_id, unsigned int* begun_job_id) override;
  vmark_core_status getSearchState(unsigned int job_id, unsigned int* state_job_id,
                                   unsigned int* state) override;
  vmark_core_status endSearch(unsigned int job_id, unsigned int* ended_job_id,
                              unsigned int* time_seconds, unsigned int* time_microseconds) override;
  virtual void endAllSearchJobs();

  // Sends queued records as events until stopProcessEvents.
  void processEventLoop();
  void stopProcessEvents();
  // Never waits (the queue is unbounded). The jobs' SearchEventSink.
  void queueEventData(RecordingSearchEventData& data);
  std::shared_ptr<SearchJob> findJob(unsigned int job_id);

 private:
  using JobMap = std::map<std::uint32_t, std::shared_ptr<SearchJob>>;

  // What the jobs hand their records to: queueEventData of this target.
  SearchEventSink eventSink() {
    return [this](RecordingSearchEventData& data) { queueEventData(data); };
  }
  // Both with table_mutex_ held.
  bool _canCreateJob();
  std::uint32_t _createJobId();
  void endJobLocked(JobMap::iterator it, unsigned int* time_seconds,
                    unsigned int* time_microseconds);
  vmark_core_status createTimelineSearch(bool metadata, const SearchTime& start,
                                         const SearchTime& end, int max_results,
                                         unsigned char find_recording_state,
                                         unsigned char find_track_state,
                                         unsigned char include_start_state, const char* xpath,
                                         int* job_id);

  void* const context_;
  std::mutex table_mutex_;
  JobMap jobs_;                // Guarded by table_mutex_.
  std::uint32_t job_counter_;  // Guarded by table_mutex_.
  vmark::lib::multiThreadFifo<RecordingSearchEventData> events_{-1};
  std::atomic<bool> running_{false};
};
