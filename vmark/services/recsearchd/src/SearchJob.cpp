#include "SearchJob.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "MetadataFilter.h"
#include "vmark/interfaces/recording_data_access_initiator.h"
#include "vmark/interfaces/recording_information_initiator.h"

namespace {

constexpr const char* kInformationTarget = "recording_information";
constexpr const char* kDataAccessTarget = "recording_data_access";
constexpr useconds_t kRequestPause = 500;

std::uint64_t Pack(const SearchTime& t) {
  return (static_cast<std::uint64_t>(t.seconds) << 32) | t.microseconds;
}

SearchTime Unpack(std::uint64_t v) {
  return {static_cast<unsigned int>(v >> 32), static_cast<unsigned int>(v & 0xFFFFFFFFu)};
}

}  // namespace

bool _earlier(const SearchTime& a, const SearchTime& b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.microseconds < b.microseconds);
}

bool operator==(const SearchTime& a, const SearchTime& b) {
  return a.seconds == b.seconds && a.microseconds == b.microseconds;
}

// ---------------------------------------------------------------------------

SearchJob::SearchJob(unsigned int job_id, void* context, SearchEventSink target, int max_results)
    : job_id_(job_id), context_(context), target_(std::move(target)), max_results_(max_results) {}

SearchJob::~SearchJob() {
  // The service always ends a job before dropping it; a thread still running
  // here would outlive its object.
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_.joinable())
    thread_.join();
}

void SearchJob::log(vmark_core_log_priority priority, const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  vmark_core_logging_logv(context_, priority, format, arguments);
  va_end(arguments);
}

void SearchJob::startSearch() {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (begun_) {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE, "%d - Search was already begun; not starting it again",
        job_id_);
    return;
  }
  begun_ = true;
  thread_ = std::thread(&SearchJob::_searchWrapper, this);
}

void SearchJob::endSearch() {
  setSearchState(kCompleted);
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_.joinable())
    thread_.join();
}

unsigned int SearchJob::getSearchState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void SearchJob::setSearchState(unsigned int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned int old = state_;
  state_ = state;
  if (state == kCompleted && old == kSearching) {
    RecordingSearchEventData record{};
    record.eventType = kSearchCompletedEvent;
    record.jobId = job_id_;
    target_(record);
  }
}

void SearchJob::_searchWrapper() {
  try {
    performSearch();
  } catch (const std::exception& e) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%d - Search ended by an exception: %s", job_id_, e.what());
  } catch (...) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%d - Search ended by an unknown exception", job_id_);
  }
  setSearchState(kCompleted);
}

bool SearchJob::_inRange() const {
  return max_results_ < 0 || result_count_ < max_results_;
}

void SearchJob::queueRecord(unsigned int type, const SearchTime& time, unsigned int track,
                            bool value, bool start_state) {
  RecordingSearchEventData record{};
  record.eventType = type;
  record.jobId = job_id_;
  record.timeSeconds = time.seconds;
  record.timeMicroseconds = time.microseconds;
  record.track = track;
  record.value = value ? 1 : 0;
  record.startState = start_state ? 1 : 0;
  target_(record);
}

// ---------------------------------------------------------------------------

TimelineSearchJob::TimelineSearchJob(unsigned int job_id, void* context, SearchEventSink target,
                                     const SearchTime& start, const SearchTime& end,
                                     int max_results)
    : SearchJob(job_id, context, std::move(target), max_results), requested_end_(end) {
  if (_earlier(end, start)) {
    forward_ = false;
    range_start_ = end;
    range_end_ = start;
  } else {
    forward_ = true;
    range_start_ = start;
    range_end_ = end;
  }
  _resetStartingTimes();
  log(VMARK_CORE_LOG_PRIORITY_INFO,
      "%d - Created new %s search from %d.%06d to %d.%06d. Starting at %d.%06d", job_id_,
      forward_ ? "forward" : "backward", range_start_.seconds, range_start_.microseconds,
      range_end_.seconds, range_end_.microseconds, next_request_.seconds,
      next_request_.microseconds);
}

TimelineSearchJob::~TimelineSearchJob() {
  log(VMARK_CORE_LOG_PRIORITY_INFO, "%d - ~TimelineSearchJob", job_id_);
}

void TimelineSearchJob::getCurrentTimes(unsigned int& seconds, unsigned int& microseconds) const {
  const SearchTime t = currentTime();
  seconds = t.seconds;
  microseconds = t.microseconds;
}

void TimelineSearchJob::setCurrentTime(const SearchTime& t) {
  current_.store(Pack(t));
}

SearchTime TimelineSearchJob::currentTime() const {
  return Unpack(current_.load());
}

bool TimelineSearchJob::_inRange(const SearchTime& t) const {
  return SearchJob::_inRange() && !_earlier(t, range_start_) && !_earlier(range_end_, t);
}

void TimelineSearchJob::_resetStartingTimes() {
  next_request_ = forward_ ? range_start_ : range_end_;
  setCurrentTime(next_request_);
}

void TimelineSearchJob::clampRange(const SearchTime& earliest, const SearchTime& latest,
                                   const char* what) {
  if (_earlier(range_start_, earliest)) {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE,
        "Adjusting our search start %d.%06d to the start of %s %d.%06d", range_start_.seconds,
        range_start_.microseconds, what, earliest.seconds, earliest.microseconds);
    range_start_ = earliest;
  }
  if (_earlier(latest, range_end_)) {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE, "Adjusting our search end %d.%06d to the end of %s %d.%06d",
        range_end_.seconds, range_end_.microseconds, what, latest.seconds, latest.microseconds);
    range_end_ = latest;
  }
}

void TimelineSearchJob::performSearch() {
  void* information = nullptr;
  void* data_access = nullptr;
  if (vmark_api_recording_information_initiator_init(context_, &information, 0, nullptr) != 0)
    information = nullptr;
  if (vmark_api_recording_data_access_initiator_init(context_, &data_access, 0, nullptr) != 0)
    data_access = nullptr;
  try {
    SearchTime earliest;
    SearchTime latest;
    if (information != nullptr &&
        vmark_api_recording_information_get_recording_summary_send(
            information, kInformationTarget, &earliest.seconds, &earliest.microseconds,
            &latest.seconds, &latest.microseconds) == VMARK_CORE_STATUS_NO_ERROR) {
      clampRange(earliest, latest, "the recording");
    }
    _resetStartingTimes();
    performTimelineSearch(information, data_access);
  } catch (...) {
    vmark_api_recording_data_access_initiator_deinit(data_access);
    vmark_api_recording_information_initiator_deinit(information);
    throw;
  }
  vmark_api_recording_data_access_initiator_deinit(data_access);
  vmark_api_recording_information_initiator_deinit(information);
}

bool TimelineSearchJob::checkAnswer(Answer& a) const {
  if (a.prev == a.cur) {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE, "Prev %d.%06d == Cur %d.%06d.  Setting prev to 0.0",
        a.prev.seconds, a.prev.microseconds, a.cur.seconds, a.cur.microseconds);
    a.prev = SearchTime{};
  }
  if (a.next == a.cur) {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE, "Next %d.%06d == Cur %d.%06d.  Setting next to 0.0",
        a.next.seconds, a.next.microseconds, a.cur.seconds, a.cur.microseconds);
    a.next = SearchTime{};
  }
  const bool no_next = a.next == SearchTime{};
  bool good = true;
  const SearchTime& request = next_request_;
  if (!_earlier(a.prev, request) || (!no_next && !_earlier(request, a.next))) {
    log(VMARK_CORE_LOG_PRIORITY_ERR,
        "Returned times were not linear. %d.%06d (prev) < %d.%06d (requested) < %d.%06d (next)",
        a.prev.seconds, a.prev.microseconds, request.seconds, request.microseconds, a.next.seconds,
        a.next.microseconds);
    good = false;
  }
  if (!_earlier(a.prev, a.cur) || (!no_next && !_earlier(a.cur, a.next))) {
    log(VMARK_CORE_LOG_PRIORITY_ERR,
        "Returned times were not linear. %d.%06d (prev) < %d.%06d (cur) < %d.%06d (next)",
        a.prev.seconds, a.prev.microseconds, a.cur.seconds, a.cur.microseconds, a.next.seconds,
        a.next.microseconds);
    good = false;
  }
  return good;
}

void TimelineSearchJob::advance(const Answer& a) {
  next_request_ = forward_ ? a.next : a.prev;
}

// ---------------------------------------------------------------------------

EventSearchJob::EventSearchJob(unsigned int job_id, void* context, SearchEventSink target,
                               const SearchTime& start, const SearchTime& end, int max_results,
                               bool find_recording_state, bool find_track_state,
                               bool include_start_state)
    : TimelineSearchJob(job_id, context, std::move(target), start, end, max_results),
      find_recording_state_(find_recording_state),
      find_track_state_(find_track_state),
      include_start_state_(include_start_state) {}

void EventSearchJob::performTimelineSearch(void* informationInitiator, void* dataAccessInitiator) {
  if (include_start_state_)
    _findStateEventsAt(informationInitiator, forward_ ? range_start_ : range_end_);

  SearchTime first;
  vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
  if (dataAccessInitiator != nullptr) {
    status = vmark_api_recording_data_access_get_first_recording_history_event_time_send(
        dataAccessInitiator, kDataAccessTarget, &first.seconds, &first.microseconds);
  }
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    log(VMARK_CORE_LOG_PRIORITY_WARNING, "Call to get first recording history event failed %d",
        static_cast<int>(status));
  } else if (!_earlier(first, range_start_)) {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE,
        "First recording event %d.%06d is after our search start %d.%06d.", first.seconds,
        first.microseconds, range_start_.seconds, range_start_.microseconds);
    range_start_ = first;
    if (forward_) {
      setCurrentTime(first);
      next_request_ = first;
    }
  }

  while (getSearchState() != kCompleted) {
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    try {
      pairs = _getNextEvents(dataAccessInitiator);
    } catch (const EndOfSearchException&) {
      log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Successful completion of search range");
      setCurrentTime(requested_end_);
      break;
    }
    const SearchTime now = currentTime();
    for (const auto& [property, value] : pairs) {
      switch (property) {
        case 0:
          log(VMARK_CORE_LOG_PRIORITY_DEBUG, "At %d.%06d, the RecordingState is %u", now.seconds,
              now.microseconds, value);
          queueRecord(kRecordingStateEvent, now, 0, value != 0, false);
          break;
        case 1:
        case 2:
        case 3:
          queueRecord(kTrackStateEvent, now, property - 1, value != 0, false);
          break;
        default:
          break;
      }
    }
    if (getSearchState() == kCompleted)
      break;
    ::usleep(kRequestPause);
  }

  if (include_start_state_ && !forward_)
    _findStateEventsAt(informationInitiator, range_start_);
  log(VMARK_CORE_LOG_PRIORITY_INFO, "Event Search %d completed work", job_id_);
}

void EventSearchJob::_findStateEventsAt(void* informationInitiator, const SearchTime& t) {
  if (getSearchState() == kCompleted)
    return;
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Including start state events at %s search",
      forward_ ? "beginning of forward" : "end of backward");
  unsigned char is_recording = 0;
  unsigned char video = 0;
  unsigned char audio = 0;
  unsigned char metadata = 0;
  if (informationInitiator == nullptr ||
      vmark_api_recording_information_get_recording_state_send(
          informationInitiator, kInformationTarget, t.seconds, t.microseconds, &is_recording,
          &video, &audio, &metadata) != VMARK_CORE_STATUS_NO_ERROR) {
    video = audio = metadata = 0;
  }
  const bool recording = video != 0 || audio != 0 || metadata != 0;
  queueRecord(kTrackStateEvent, t, 0, video != 0, true);
  queueRecord(kTrackStateEvent, t, 1, audio != 0, true);
  queueRecord(kTrackStateEvent, t, 2, metadata != 0, true);
  queueRecord(kRecordingStateEvent, t, 0, recording, true);
}

std::vector<std::pair<unsigned int, unsigned int>> EventSearchJob::_getNextEvents(
    void* dataAccessInitiator) {
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Current event search point is %d.%06d", next_request_.seconds,
      next_request_.microseconds);
  if (!_inRange(next_request_)) {
    log(VMARK_CORE_LOG_PRIORITY_INFO,
        "Request time is %d.%06d which is outside of our search range of %d.%06d to %d.%06d, or "
        "the maximum result count has been reached",
        next_request_.seconds, next_request_.microseconds, range_start_.seconds,
        range_start_.microseconds, range_end_.seconds, range_end_.microseconds);
    throw EndOfSearchException();
  }
  Answer a;
  unsigned int** names = nullptr;
  unsigned int** values = nullptr;
  vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
  if (dataAccessInitiator != nullptr) {
    status = vmark_api_recording_data_access_get_recording_history_event_send(
        dataAccessInitiator, kDataAccessTarget, next_request_.seconds, next_request_.microseconds,
        &a.cur.seconds, &a.cur.microseconds, &a.prev.seconds, &a.prev.microseconds, &a.next.seconds,
        &a.next.microseconds, &names, &values);
  }
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "Bad return from %s while getting Recording/History events",
        kDataAccessTarget);
    vmark_core_free_uint_array(names);
    vmark_core_free_uint_array(values);
    throw EndOfSearchException();
  }
  const bool good = checkAnswer(a);
  std::vector<std::pair<unsigned int, unsigned int>> pairs;
  if (_inRange(a.cur)) {
    setCurrentTime(a.cur);
    for (std::size_t i = 0; names != nullptr && values != nullptr && names[i] != nullptr &&
                            values[i] != nullptr && SearchJob::_inRange();
         ++i) {
      pairs.emplace_back(*names[i], *values[i]);
      _incResultCount();
    }
  } else {
    log(VMARK_CORE_LOG_PRIORITY_NOTICE,
        "Skipping response because its time %d.%06d is outside the range of our search or the "
        "maximum result count has been reached",
        a.cur.seconds, a.cur.microseconds);
  }
  advance(a);
  vmark_core_free_uint_array(names);
  vmark_core_free_uint_array(values);
  if (!good)
    throw EndOfSearchException();
  return pairs;
}

// ---------------------------------------------------------------------------

MetadataSearchJob::MetadataSearchJob(unsigned int job_id, void* context, SearchEventSink target,
                                     const SearchTime& start, const SearchTime& end,
                                     int max_results, std::string xpath)
    : TimelineSearchJob(job_id, context, std::move(target), start, end, max_results),
      xpath_(xpath.empty() ? std::string("/") : std::move(xpath)) {}

void MetadataSearchJob::performTimelineSearch(void* informationInitiator,
                                              void* dataAccessInitiator) {
  SearchTime earliest;
  SearchTime latest;
  if (informationInitiator != nullptr &&
      vmark_api_recording_information_get_track_summary_send(
          informationInitiator, kInformationTarget, 2, &earliest.seconds, &earliest.microseconds,
          &latest.seconds, &latest.microseconds) == VMARK_CORE_STATUS_NO_ERROR) {
    clampRange(earliest, latest, "the metadata track");
  }
  _resetStartingTimes();
  log(VMARK_CORE_LOG_PRIORITY_INFO, "Starting metadata job %d with xpath %s", job_id_,
      xpath_.c_str());
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s search %d from %d.%06d to %d.%06d ",
      forward_ ? "Forward" : "Backward", job_id_, range_start_.seconds, range_start_.microseconds,
      range_end_.seconds, range_end_.microseconds);

  const MetadataFilter filter(xpath_, context_);
  while (getSearchState() != kCompleted) {
    std::optional<std::string> document;
    try {
      document = _getNextMetadataDoc(dataAccessInitiator);
    } catch (const EndOfSearchException&) {
      log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Finished searching search range");
      setCurrentTime(requested_end_);
      break;
    }
    if (document && filter.Matches(*document)) {
      _incResultCount();
      queueRecord(kMetadataSearchResultEvent, currentTime(), 0, false, false);
    }
    ::usleep(kRequestPause);
  }
  log(VMARK_CORE_LOG_PRIORITY_INFO, "Metadata Search %d completed work", job_id_);
}

std::optional<std::string> MetadataSearchJob::_getNextMetadataDoc(void* dataAccessInitiator) {
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "Current metadata search point is %d.%06d",
      next_request_.seconds, next_request_.microseconds);
  if (!_inRange(next_request_)) {
    log(VMARK_CORE_LOG_PRIORITY_INFO,
        "Request time is %d.%06d which is outside of our search range of %d.%06d to %d.%06d",
        next_request_.seconds, next_request_.microseconds, range_start_.seconds,
        range_start_.microseconds, range_end_.seconds, range_end_.microseconds);
    throw EndOfSearchException();
  }
  Answer a;
  char* text = nullptr;
  vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
  if (dataAccessInitiator != nullptr) {
    status = vmark_api_recording_data_access_get_metadata_send(
        dataAccessInitiator, kDataAccessTarget, next_request_.seconds, next_request_.microseconds,
        &a.cur.seconds, &a.cur.microseconds, &a.prev.seconds, &a.prev.microseconds, &a.next.seconds,
        &a.next.microseconds, &text);
  }
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "Bad return %d from %s while getting metadata at %d.%06d",
        static_cast<int>(status), kDataAccessTarget, next_request_.seconds,
        next_request_.microseconds);
    std::free(text);
    throw EndOfSearchException();
  }
  const bool good = checkAnswer(a);
  std::optional<std::string> document;
  if (_inRange(a.cur)) {
    setCurrentTime(a.cur);
    // A copy: the API's text is freed below.
    document.emplace(text != nullptr ? text : "");
  } else {
    log(VMARK_CORE_LOG_PRIORITY_INFO,
        "Skipping response because its time %d.%06d is outside the range of our search.",
        a.cur.seconds, a.cur.microseconds);
  }
  advance(a);
  std::free(text);
  if (!good)
    throw EndOfSearchException();
  return document;
}

// ---------------------------------------------------------------------------

NoOpSearchJob::NoOpSearchJob(unsigned int job_id, void* context, SearchEventSink target)
    : SearchJob(job_id, context, std::move(target), -1) {}

void NoOpSearchJob::startSearch() {
  setSearchState(kCompleted);
}
