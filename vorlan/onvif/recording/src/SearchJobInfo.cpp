#include "tavik/vorlan/onvif/search/SearchJobInfo.h"

#include <utility>

#include "tavik/core/Logger.h"
#include "tavik/osa/Mutex.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/Message.h"

namespace tavik::vorlan::onvif::search {

SearchJobInfo::SearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner, std::uint32_t job_id,
                             const Duration& keep_alive)
    : logger_(core::Logger::GetLogger("SearchJobInfo")),
      env_(env),
      owner_(owner),
      job_id_(job_id),
      keep_alive_(keep_alive),
      expiry_(env->Now() + keep_alive),
      lock_(std::make_unique<osa::Mutex>("SearchJobResultList")) {}

SearchJobInfo::~SearchJobInfo() {
  try {
    osa::MutexAutoLock lock(lock_.get());
    _completeResultRequest();
  } catch (...) {
  }
}

bool SearchJobInfo::filterResult(const Result&) const {
  return false;
}

tt__SearchState SearchJobInfo::getState() const {
  return complete_ ? tt__SearchState__Completed : tt__SearchState__Searching;
}

bool SearchJobInfo::getComplete() const {
  return complete_;
}

std::size_t SearchJobInfo::numResults() const {
  return results_.size();
}

void SearchJobInfo::setComplete() {
  osa::MutexAutoLock lock(lock_.get());
  complete_ = true;
  unreported_ = true;
  _completeResultRequest();
}

void SearchJobInfo::resetExpiration() {
  expiry_ = env_->Now() + keep_alive_;
}

void SearchJobInfo::addResult(const Result& result) {
  osa::MutexAutoLock lock(lock_.get());
  if (filterResult(result))
    return;
  logger_->Debug("Adding result to job=%d", static_cast<int>(job_id_));
  unreported_ = true;
  if (request_)
    request_->addResult(result);
  else
    results_.push_back(result);
  _checkCompleteResultRequest();
}

Result SearchJobInfo::getResult() {
  Result result = std::move(results_.front());
  results_.pop_front();
  return result;
}

void SearchJobInfo::setResultRequest(std::unique_ptr<ResultRequest> request) {
  osa::MutexAutoLock lock(lock_.get());
  _completeResultRequest();
  request_ = std::move(request);
  while (!results_.empty() && !request_->isReadyForCompletion())
    request_->addResult(getResult());
  if (complete_ || request_->isReadyForCompletion())
    _completeResultRequest();
}

bool SearchJobInfo::isReadyForCleanup() {
  _checkResultRequest(false);
  osa::MutexAutoLock lock(lock_.get());
  if (complete_ && !unreported_)
    return true;
  return !(env_->Now() < expiry_) && !request_;
}

void SearchJobInfo::_completeResultRequest() {
  if (!request_)
    return;
  // Out of the slot first: whatever the reply costs, the request is
  // answered once and never stays pending.
  std::unique_ptr<ResultRequest> request = std::move(request_);
  unreported_ = false;
  request->complete(getState());
}

void SearchJobInfo::_checkCompleteResultRequest() {
  if (request_ && request_->isReadyForCompletion())
    _completeResultRequest();
}

void SearchJobInfo::_checkResultRequest(bool force) {
  osa::MutexAutoLock lock(lock_.get());
  if (force)
    _completeResultRequest();
  else
    _checkCompleteResultRequest();
}

NoOpSearchJobInfo::NoOpSearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner,
                                     std::uint32_t job_id, const Duration& keep_alive)
    : SearchJobInfo(env, owner, job_id, keep_alive) {
  setComplete();
}

RecordingSearchJobInfo::RecordingSearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner,
                                               std::uint32_t job_id, const Duration& keep_alive,
                                               int max_matches)
    : NoOpSearchJobInfo(env, owner, job_id, keep_alive) {
  if (max_matches != 0) {
    Result result;
    result.recordingToken = RecordingControlImp::Get(env).getRecordingToken();
    addResult(result);
  }
}

EventSearchJobInfo::EventSearchJobInfo(VorlanEnv* env, RecordingSearchImp* owner,
                                       std::uint32_t job_id, const Duration& keep_alive,
                                       std::unique_ptr<eventing::Filter> filter)
    : SearchJobInfo(env, owner, job_id, keep_alive), filter_(std::move(filter)) {}

EventSearchJobInfo::~EventSearchJobInfo() = default;

bool EventSearchJobInfo::filterResult(const Result& result) const {
  if (!result.message)
    return true;
  return filter_ && !filter_->Matches(*result.message);
}

}  // namespace tavik::vorlan::onvif::search
