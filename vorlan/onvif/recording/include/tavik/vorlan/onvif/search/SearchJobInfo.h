#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "soapStub.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/search/ResultRequest.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::osa {
class Mutex;
}  // namespace tavik::osa

namespace tavik::vorlan {

class VorlanEnv;

namespace onvif::eventing {
class Filter;
}  // namespace onvif::eventing

namespace onvif::search {

class RecordingSearchImp;

// One search job: its queued results, completion, expiry (now + keep-alive,
// renewed by resetExpiration) and the one result request that waits for
// results. The job completes that request when it is ready, when a newer
// request replaces it, when the job completes and when the job goes.
//
// Thread-safe: addResult, setResultRequest, isReadyForCleanup, setComplete
// and the destructor take the recursive job lock (after the jobs lock of
// the search object, before the request's lock) and may write a reply
// while holding it. getState, getComplete, numResults and resetExpiration
// take no lock.
class SearchJobInfo {
 public:
  SearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner, std::uint32_t job_id,
                const Duration& keep_alive);
  virtual ~SearchJobInfo();
  SearchJobInfo(const SearchJobInfo&) = delete;
  SearchJobInfo& operator=(const SearchJobInfo&) = delete;

  // True drops the result. The base keeps every result.
  virtual bool filterResult(const Result& result) const;

  tt__SearchState getState() const;
  bool getComplete() const;
  std::size_t numResults() const;
  std::uint32_t getJobId() const { return job_id_; }
  void setComplete();
  void resetExpiration();
  void addResult(const Result& result);
  // The queue must not be empty; called under the job lock.
  Result getResult();
  // Takes ownership.
  void setResultRequest(std::unique_ptr<ResultRequest> request);
  bool isReadyForCleanup();

 private:
  void _completeResultRequest();
  void _checkCompleteResultRequest();
  void _checkResultRequest(bool force);

  core::Logger* logger_;
  std::deque<Result> results_;  // Guarded by lock_.
  VorlanEnv* env_;
  RecordingSearchImp* owner_;
  std::uint32_t job_id_;
  Duration keep_alive_;
  VorlanTime expiry_;
  bool complete_ = false;                   // Guarded by lock_.
  bool unreported_ = false;                 // Guarded by lock_.
  std::unique_ptr<ResultRequest> request_;  // Guarded by lock_.
  std::unique_ptr<osa::Mutex> lock_;
};

// Complete from construction on; gets no results from the search service.
class NoOpSearchJobInfo : public SearchJobInfo {
 public:
  NoOpSearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner, std::uint32_t job_id,
                    const Duration& keep_alive);
};

// Complete at once with one result for the camera's recording unless
// max_matches is 0.
class RecordingSearchJobInfo : public NoOpSearchJobInfo {
 public:
  RecordingSearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner, std::uint32_t job_id,
                         const Duration& keep_alive, int max_matches);
};

// Keeps results with a message the filter matches (any message without a
// filter).
class EventSearchJobInfo : public SearchJobInfo {
 public:
  EventSearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner, std::uint32_t job_id,
                     const Duration& keep_alive, std::unique_ptr<eventing::Filter> filter);
  ~EventSearchJobInfo() override;
  bool filterResult(const Result& result) const override;

 private:
  std::unique_ptr<eventing::Filter> filter_;
};

class MetadataSearchJobInfo : public SearchJobInfo {
 public:
  using SearchJobInfo::SearchJobInfo;
};

}  // namespace onvif::search
}  // namespace tavik::vorlan
