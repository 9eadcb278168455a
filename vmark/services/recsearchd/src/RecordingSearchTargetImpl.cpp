#include "RecordingSearchTargetImpl.h"

#include <string>

namespace {

constexpr unsigned int kMaxMicroseconds = 999999;

// job_id -1 tells the client "no resources", so this id is never handed out.
constexpr std::uint32_t kRefusedId = 0xFFFFFFFFu;

}  // namespace

RecordingSearchTargetImpl::RecordingSearchTargetImpl(void* context, std::uint32_t last_job_id)
    : VmarkApiRecordingSearchTargetImplBase(context),
      context_(context),
      job_counter_(last_job_id) {}

RecordingSearchTargetImpl::~RecordingSearchTargetImpl() {
  running_ = false;
  endAllSearchJobs();
}

bool RecordingSearchTargetImpl::_canCreateJob() {
  int running = 0;
  for (const auto& [id, job] : jobs_) {
    if (job->getSearchState() == kSearching)
      ++running;
  }
  if (running < kMaxRunningJobs)
    return true;
  log(VMARK_CORE_LOG_PRIORITY_NOTICE,
      "Cannot create new search job because %d jobs are already running (max %d)", running,
      kMaxRunningJobs);
  return false;
}

std::uint32_t RecordingSearchTargetImpl::_createJobId() {
  do {
    ++job_counter_;
  } while (job_counter_ == kRefusedId || jobs_.count(job_counter_) != 0);
  return job_counter_;
}

vmark_core_status RecordingSearchTargetImpl::createTimelineSearch(
    bool metadata, const SearchTime& start, const SearchTime& end, int max_results,
    unsigned char find_recording_state, unsigned char find_track_state,
    unsigned char include_start_state, const char* xpath, int* job_id) {
  if (start.microseconds > kMaxMicroseconds || end.microseconds > kMaxMicroseconds) {
    log(VMARK_CORE_LOG_PRIORITY_WARNING,
        metadata ? "Tried to start a metadata search with invalid times (microseconds out of "
                   "range) %u.%06u to %u.%06u"
                 : "Tried to start an event search with invalid times (microseconds out of "
                   "range) %u.%06u to %u.%06u",
        start.seconds, start.microseconds, end.seconds, end.microseconds);
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  std::lock_guard<std::mutex> lock(table_mutex_);
  if (!_canCreateJob()) {
    *job_id = -1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  const std::uint32_t id = _createJobId();
  std::shared_ptr<SearchJob> job;
  if (metadata) {
    job = std::make_shared<MetadataSearchJob>(id, context_, eventSink(), start, end, max_results,
                                              xpath != nullptr ? xpath : "");
  } else {
    job = std::make_shared<EventSearchJob>(id, context_, eventSink(), start, end, max_results,
                                           find_recording_state != 0, find_track_state != 0,
                                           include_start_state != 0);
  }
  jobs_[id] = job;
  *job_id = static_cast<int>(id);
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s(): JobMap.size(): %d, jobId %d",
      metadata ? "initiateMetadataSearch" : "initiateEventSearch", static_cast<int>(jobs_.size()),
      *job_id);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingSearchTargetImpl::createEventSearch(
    unsigned int start_time_seconds, unsigned int start_time_microseconds,
    unsigned int end_time_seconds, unsigned int end_time_microseconds, int max_results,
    unsigned char find_recording_state, unsigned char find_track_state,
    unsigned char include_start_state, int* job_id) {
  return createTimelineSearch(false, {start_time_seconds, start_time_microseconds},
                              {end_time_seconds, end_time_microseconds}, max_results,
                              find_recording_state, find_track_state, include_start_state, nullptr,
                              job_id);
}

vmark_core_status RecordingSearchTargetImpl::createMetadataSearch(
    unsigned int start_time_seconds, unsigned int start_time_microseconds,
    unsigned int end_time_seconds, unsigned int end_time_microseconds, int max_results,
    const char* xpath_filter, int* job_id) {
  return createTimelineSearch(true, {start_time_seconds, start_time_microseconds},
                              {end_time_seconds, end_time_microseconds}, max_results, 0, 0, 0,
                              xpath_filter, job_id);
}

vmark_core_status RecordingSearchTargetImpl::createNoopSearch(int* job_id) {
  std::lock_guard<std::mutex> lock(table_mutex_);
  const std::uint32_t id = _createJobId();
  *job_id = static_cast<int>(id);
  auto job = std::make_shared<NoOpSearchJob>(id, context_, eventSink());
  jobs_[id] = job;
  // Queues search_completed before the create is answered.
  job->setSearchState(kCompleted);
  return VMARK_CORE_STATUS_NO_ERROR;
}

std::shared_ptr<SearchJob> RecordingSearchTargetImpl::findJob(unsigned int job_id) {
  std::lock_guard<std::mutex> lock(table_mutex_);
  const auto it = jobs_.find(job_id);
  return it != jobs_.end() ? it->second : nullptr;
}

vmark_core_status RecordingSearchTargetImpl::beginSearch(unsigned int job_id,
                                                         unsigned int* begun_job_id) {
  *begun_job_id = job_id;
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s(jobId=%d)", "beginSearch", static_cast<int>(job_id));
  if (auto job = findJob(job_id))
    job->startSearch();
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingSearchTargetImpl::getSearchState(unsigned int job_id,
                                                            unsigned int* state_job_id,
                                                            unsigned int* state) {
  *state_job_id = job_id;
  if (auto job = findJob(job_id)) {
    *state = job->getSearchState();
  } else {
    *state = kUnknownState;
    log(VMARK_CORE_LOG_PRIORITY_NOTICE, "getSearchState(): jobId %d was not found",
        static_cast<int>(job_id));
  }
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "getSearchState(): jobId %d, state %d",
      static_cast<int>(job_id), static_cast<int>(*state));
  return VMARK_CORE_STATUS_NO_ERROR;
}

void RecordingSearchTargetImpl::endJobLocked(JobMap::iterator it, unsigned int* time_seconds,
                                             unsigned int* time_microseconds) {
  const std::shared_ptr<SearchJob> job = it->second;
  const unsigned int id = it->first;
  unsigned int seconds = 0;
  unsigned int microseconds = 0;
  if (auto* timeline = dynamic_cast<TimelineSearchJob*>(job.get())) {
    timeline->getCurrentTimes(seconds, microseconds);
  } else {
    log(VMARK_CORE_LOG_PRIORITY_WARNING, "Ending non-timeline search job jobId=%d",
        static_cast<int>(id));
  }
  log(VMARK_CORE_LOG_PRIORITY_INFO,
      "Ending search jobId=%d.  It is %s and searched through time %d.%06d", static_cast<int>(id),
      job->getSearchState() == kSearching ? "searching" : "completed", static_cast<int>(seconds),
      static_cast<int>(microseconds));
  jobs_.erase(it);
  job->endSearch();
  if (time_seconds != nullptr)
    *time_seconds = seconds;
  if (time_microseconds != nullptr)
    *time_microseconds = microseconds;
}

vmark_core_status RecordingSearchTargetImpl::endSearch(unsigned int job_id,
                                                       unsigned int* ended_job_id,
                                                       unsigned int* time_seconds,
                                                       unsigned int* time_microseconds) {
  *ended_job_id = job_id;
  std::lock_guard<std::mutex> lock(table_mutex_);
  const auto it = jobs_.find(job_id);
  if (it == jobs_.end()) {
    log(VMARK_CORE_LOG_PRIORITY_WARNING, "jobId=%d did not exist in request to end search",
        static_cast<int>(job_id));
    *time_seconds = 0;
    *time_microseconds = 0;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  endJobLocked(it, time_seconds, time_microseconds);
  return VMARK_CORE_STATUS_NO_ERROR;
}

void RecordingSearchTargetImpl::endAllSearchJobs() {
  std::lock_guard<std::mutex> lock(table_mutex_);
  log(VMARK_CORE_LOG_PRIORITY_NOTICE,
      "Ending all %d search jobs (this should only happen on app exit)",
      static_cast<int>(jobs_.size()));
  while (!jobs_.empty()) {
    log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Ending jobid=%d of %d jobs",
        static_cast<int>(jobs_.begin()->first), static_cast<int>(jobs_.size()));
    endJobLocked(jobs_.begin(), nullptr, nullptr);
  }
}

void RecordingSearchTargetImpl::queueEventData(RecordingSearchEventData& data) {
  events_.write(data, 0);
}

void RecordingSearchTargetImpl::stopProcessEvents() {
  running_ = false;
  events_.unblock();
}

void RecordingSearchTargetImpl::processEventLoop() {
  running_ = true;
  while (running_) {
    RecordingSearchEventData record{};
    if (!events_.read(record, -1))
      break;
    switch (record.eventType) {
      case kSearchCompletedEvent:
        sendEventSearchCompleted(record.jobId);
        break;
      case kMetadataSearchResultEvent:
        sendEventMetadataSearchResult(record.jobId, record.timeSeconds, record.timeMicroseconds);
        break;
      case kTrackStateEvent:
        sendEventTrackStateEventSearchResult(record.jobId, record.timeSeconds,
                                             record.timeMicroseconds, record.track, record.value,
                                             record.startState);
        break;
      case kRecordingStateEvent:
        sendEventRecordingStateEventSearchResult(record.jobId, record.timeSeconds,
                                                 record.timeMicroseconds, record.value,
                                                 record.startState);
        break;
      default:
        log(VMARK_CORE_LOG_PRIORITY_WARNING,
            "RecordingSearchEventData object passed with unknown event type");
        break;
    }
  }
}
