#pragma once

// The jobs of the recording search service: a no-op search, and the timeline
// searches (events and metadata) that walk the recorder's history through
// the targets "recording_information" and "recording_data_access" on a thread
// of their own and hand their results to the service's event queue.
//
// Threads: the walk (performSearch) runs on the job's thread only; the state
// operations, startSearch, endSearch and getCurrentTimes are called by the
// service's target methods and by its shutdown. The job mutex guards the
// state; the thread handle has a mutex of its own.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vmark/core/Logging.h"
#include "vmark/interfaces/recording_search_target.h"

// The kinds of record a job hands over, one per event the target sends.
enum : unsigned int {
  kSearchCompletedEvent = 0,
  kMetadataSearchResultEvent = 1,
  kTrackStateEvent = 2,
  kRecordingStateEvent = 3,
};

struct RecordingSearchEventData {
  unsigned int eventType;
  unsigned int jobId;
  unsigned int timeSeconds;
  unsigned int timeMicroseconds;
  unsigned int track;
  unsigned char value;       // is_data_present or is_recording
  unsigned char startState;  // is_start_state_event
};

// Where a job hands the records of its results and state changes: the
// target's queueEventData, into its event queue. Called on the job's thread,
// and with the job's mutex held when the job turns to completed; must not
// block.
using SearchEventSink = std::function<void(RecordingSearchEventData& data)>;

// A job's state is the interface's: kSearching, then kCompleted;
// kUnknownState is never held by a job, only reported for an unknown id.

// A time as the recording interfaces carry it; 0.0 stands for no time.
struct SearchTime {
  unsigned int seconds = 0;
  unsigned int microseconds = 0;
};

bool _earlier(const SearchTime& a, const SearchTime& b);
bool operator==(const SearchTime& a, const SearchTime& b);

// Thrown inside a walk to end it.
class EndOfSearchException : public std::exception {
 public:
  const char* what() const noexcept override { return "end of search"; }
};

class SearchJob {
 public:
  SearchJob(unsigned int job_id, void* context, SearchEventSink target, int max_results);
  virtual ~SearchJob();
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  // Starts the job's thread; a job already begun starts nothing.
  virtual void startSearch();
  // Completes the job (queuing search_completed if it was still searching)
  // and waits for its thread; returns at once for a job never begun.
  virtual void endSearch();
  virtual void performSearch() = 0;

  unsigned int getSearchState();
  // Moving from searching to completed queues the job's one search_completed.
  void setSearchState(unsigned int state);
  unsigned int jobId() const { return job_id_; }

 protected:
  void log(vmark_core_log_priority priority, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));
  bool _inRange() const;
  void _incResultCount() { ++result_count_; }
  void queueRecord(unsigned int type, const SearchTime& time, unsigned int track, bool value,
                   bool start_state);

  const unsigned int job_id_;
  void* const context_;
  const SearchEventSink target_;

 private:
  void _searchWrapper();

  std::mutex mutex_;
  unsigned int state_ = kSearching;  // Guarded by mutex_.
  std::mutex thread_mutex_;
  std::thread thread_;  // Guarded by thread_mutex_.
  bool begun_ = false;  // Guarded by thread_mutex_.
  const int max_results_;
  int result_count_ = 0;  // The job's thread only.
};

class TimelineSearchJob : public SearchJob {
 public:
  TimelineSearchJob(unsigned int job_id, void* context, SearchEventSink target,
                    const SearchTime& start, const SearchTime& end, int max_results);
  ~TimelineSearchJob() override;

  void performSearch() override;
  virtual void performTimelineSearch(void* informationInitiator, void* dataAccessInitiator) = 0;

  // The time searched through; any thread.
  void getCurrentTimes(unsigned int& seconds, unsigned int& microseconds) const;

 protected:
  using SearchJob::_inRange;
  bool _inRange(const SearchTime& t) const;
  void _resetStartingTimes();
  void setCurrentTime(const SearchTime& t);
  SearchTime currentTime() const;
  // Narrows the range to [earliest, latest] with the given notice wording.
  void clampRange(const SearchTime& earliest, const SearchTime& latest, const char* what);

  struct Answer {
    SearchTime cur;
    SearchTime prev;
    SearchTime next;
  };
  // Corrects prev/next equal to cur and checks the order of the times; false
  // when the answer cannot be trusted.
  bool checkAnswer(Answer& answer) const;
  void advance(const Answer& answer);

  const SearchTime requested_end_;
  SearchTime range_start_;
  SearchTime range_end_;
  bool forward_ = true;
  SearchTime next_request_;

 private:
  std::atomic<std::uint64_t> current_{0};
};

class EventSearchJob : public TimelineSearchJob {
 public:
  EventSearchJob(unsigned int job_id, void* context, SearchEventSink target,
                 const SearchTime& start, const SearchTime& end, int max_results,
                 bool find_recording_state, bool find_track_state, bool include_start_state);
  void performTimelineSearch(void* informationInitiator, void* dataAccessInitiator) override;

 private:
  void _findStateEventsAt(void* informationInitiator, const SearchTime& t);
  std::vector<std::pair<unsigned int, unsigned int>> _getNextEvents(void* dataAccessInitiator);

  bool find_recording_state_;
  bool find_track_state_;
  bool include_start_state_;
};

class MetadataSearchJob : public TimelineSearchJob {
 public:
  MetadataSearchJob(unsigned int job_id, void* context, SearchEventSink target,
                    const SearchTime& start, const SearchTime& end, int max_results,
                    std::string xpath);
  void performTimelineSearch(void* informationInitiator, void* dataAccessInitiator) override;

 private:
  std::optional<std::string> _getNextMetadataDoc(void* dataAccessInitiator);

  std::string xpath_;
};

class NoOpSearchJob : public SearchJob {
 public:
  NoOpSearchJob(unsigned int job_id, void* context, SearchEventSink target);
  void startSearch() override;
  void performSearch() override {}
};
