#include "tavik/vorlan/onvif/search/RecordingSearchImp.h"

#include <pcrecpp.h>
#include <sys/time.h>

#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Mutex.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"
#include "tavik/xml/XmlDocument.h"
#include "tavik/xml/XmlNamespace.h"
#include "tavik/xml/XmlXPathExpression.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/recording_search_initiator.h"

namespace tavik::vorlan::onvif::search {

namespace {

const char* kInitText =
    "Failed vmark api call: vmark_api_recording_search_initiator_init( "
    "_pEnv->getVmarkLogCookie(), &_searchApiCookie, 1 , NULL)";
const char* kDeinitText =
    "Failed vmark api call: vmark_api_recording_search_initiator_deinit(_searchApiCookie)";
const char* kCreateEventText =
    "Failed vmark api call: vmark_api_recording_search_create_event_search_send( "
    "_searchApiCookie, _recordingSearchTarget, startTime.tv_sec, startTime.tv_usec, "
    "endTime.tv_sec, endTime.tv_usec, maxMatches, 1 , 1 , includeStartState, &jobId)";
const char* kCreateMetadataText =
    "Failed vmark api call: vmark_api_recording_search_create_metadata_search_send( "
    "_searchApiCookie, _recordingSearchTarget, startTime.tv_sec, startTime.tv_usec, "
    "endTime.tv_sec, endTime.tv_usec, maxMatches, xpath.c_str(), &jobId)";
const char* kBeginText =
    "Failed vmark api call: vmark_api_recording_search_begin_search_send(_searchApiCookie, "
    "_recordingSearchTarget, jobId, &sameJobId)";
const char* kNoOpText =
    "Failed vmark api call: vmark_api_recording_search_create_noop_search_send( "
    "_searchApiCookie, _recordingSearchTarget, &jobId)";
const char* kEndText =
    "Failed vmark api call: vmark_api_recording_search_end_search_send(_searchApiCookie, "
    "_recordingSearchTarget, jobId, &sameJobId, &timeSeconds, &timeMicroseconds)";

constexpr const char* kRecordingStateTopic = "tns1:RecordingHistory/Recording/State";
constexpr const char* kTrackStateTopic = "tns1:RecordingHistory/Track/State";

const ImpRegistration<RecordingSearchImp> kRegistration(&recording_search_imp_new);

VorlanTime TimeOf(unsigned seconds, unsigned microseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>(microseconds);
  return VorlanTime(tv);
}

core::Logger* CallbackLogger() {
  return core::Logger::GetLogger("RecordingSearchImpCallback");
}

// The request's bindings as an XPath namespace table: the runtime's list
// holds inner declarations first and may repeat a prefix, the first is in
// scope.
class NamespaceTable {
 public:
  explicit NamespaceTable(const Namespace* bindings) {
    std::set<std::string> seen;
    for (const Namespace* n = bindings; n != nullptr && n->id != nullptr; ++n) {
      if (*n->id == '\0' || n->ns == nullptr || !seen.insert(n->id).second)
        continue;
      bindings_.emplace_back(n->id, n->ns);
    }
    for (const auto& [prefix, uri] : bindings_)
      table_.push_back({prefix.c_str(), uri.c_str()});
    table_.push_back({nullptr, nullptr});
  }
  const xml::XmlNamespace* get() const { return table_.data(); }

 private:
  std::vector<std::pair<std::string, std::string>> bindings_;
  std::vector<xml::XmlNamespace> table_;
};

// Element names without their namespace prefixes, so that a filter written
// without prefixes can match.
std::string StripPrefixes(std::string xml) {
  static const pcrecpp::RE kOpen("(?<=<)[a-zA-Z0-9]+:(?=[a-zA-Z])");
  static const pcrecpp::RE kClose("(?<=</)[a-zA-Z0-9]+:(?=[a-zA-Z])");
  if (!kOpen.error().empty() || !kClose.error().empty())
    throw osa::Exception("Prefix expressions do not compile");
  kOpen.GlobalReplace("", &xml);
  kClose.GlobalReplace("", &xml);
  return xml;
}

}  // namespace

IVorlanService* recording_search_imp_new(VorlanEnv* env) {
  return new RecordingSearchImp(env);
}

RecordingSearchImp::RecordingSearchImp(VorlanEnv* env) : RecordingSearchImp(env, kDefaultTarget) {}

RecordingSearchImp::RecordingSearchImp(VorlanEnv* env, const char* target)
    : logger_(core::Logger::GetLogger("RecordingSearchImp")),
      env_(env),
      jobs_lock_(std::make_unique<osa::Mutex>("RecordingSearchJobs")),
      target_(target != nullptr ? target : kDefaultTarget) {
  _init();
}

void RecordingSearchImp::_init() {
  const vmark_core_status status =
      vmark_api_recording_search_initiator_init(nullptr, &cookie_, 1, nullptr);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    cookie_ = nullptr;
    throw VmarkApiException(kInitText, status);
  }
  vmark_api_recording_search_recording_state_event_search_result_register_event_handler(
      cookie_, &_recordingStateEventSearchCallback, this);
  vmark_api_recording_search_track_state_event_search_result_register_event_handler(
      cookie_, &_trackStateEventSearchCallback, this);
  vmark_api_recording_search_metadata_search_result_register_event_handler(
      cookie_, &_metadataSearchCallback, this);
  vmark_api_recording_search_search_completed_register_event_handler(
      cookie_, &_searchCompletedCallback, this);
}

RecordingSearchImp::~RecordingSearchImp() {
  if (cookie_ != nullptr) {
    vmark_api_recording_search_recording_state_event_search_result_unregister_event_handler(
        cookie_, &_recordingStateEventSearchCallback);
    vmark_api_recording_search_track_state_event_search_result_unregister_event_handler(
        cookie_, &_trackStateEventSearchCallback);
    vmark_api_recording_search_metadata_search_result_unregister_event_handler(
        cookie_, &_metadataSearchCallback);
    vmark_api_recording_search_search_completed_unregister_event_handler(cookie_,
                                                                         &_searchCompletedCallback);
    const vmark_core_status status = vmark_api_recording_search_initiator_deinit(cookie_);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      logger_->Error("%s (%s)", kDeinitText, vmarkCoreStatusToString(status).c_str());
    cookie_ = nullptr;
  }
  // Jobs still held answer their pending requests as they go.
  try {
    osa::MutexAutoLock lock(jobs_lock_.get());
    jobs_.clear();
  } catch (...) {
  }
}

RecordingSearchImp& RecordingSearchImp::Get(VorlanEnv* env) {
  return env->SummonImpAs<RecordingSearchImp>();
}

bool RecordingSearchImp::searchJobExists(std::uint32_t job_id) {
  osa::MutexAutoLock lock(jobs_lock_.get());
  return jobs_.count(job_id) != 0;
}

std::shared_ptr<SearchJobInfo> RecordingSearchImp::getSearchJobInfo(std::uint32_t job_id,
                                                                    bool renew) {
  osa::MutexAutoLock lock(jobs_lock_.get());
  auto it = jobs_.find(job_id);
  if (it == jobs_.end())
    return nullptr;
  if (renew)
    it->second->resetExpiration();
  return it->second;
}

bool RecordingSearchImp::searchScopeMatches(SoapContext& ctx, const tt__SearchScope* scope) const {
  if (scope == nullptr)
    return true;
  bool eliminated = false;
  RecordingControlImp& control = RecordingControlImp::Get(env_);
  if (scope->__sizeIncludedSources > 0 && scope->IncludedSources != nullptr) {
    bool found = false;
    for (int i = 0; i < scope->__sizeIncludedSources && !found; ++i) {
      const tt__SourceReference& source = scope->IncludedSources[i];
      const char* token = source.Token != nullptr ? source.Token : "";
      if (control.recordingSourceMatches(source)) {
        logger_->Debug("Matched provided search scope source='%s'", token);
        found = true;
      } else {
        logger_->Debug("Search scope included source='%s' which didn't match", token);
      }
    }
    eliminated = !found;
  }
  if (!eliminated && scope->__sizeIncludedRecordings > 0 && scope->IncludedRecordings != nullptr) {
    const std::string ours = control.getRecordingToken();
    bool found = false;
    for (int i = 0; i < scope->__sizeIncludedRecordings && !found; ++i) {
      const char* token =
          scope->IncludedRecordings[i] != nullptr ? scope->IncludedRecordings[i] : "";
      if (ours == token) {
        logger_->Debug("Matched provided search scope recording token='%s'", token);
        found = true;
      } else {
        logger_->Debug("Search scope included recording token='%s' which didn't match", token);
      }
    }
    eliminated = !found;
  }
  if (!eliminated) {
    if (scope->RecordingInformationFilter == nullptr)
      return true;
    const std::string filter = scope->RecordingInformationFilter;
    // Getting the text and the bindings may fail on their own terms.
    const std::string xml = RecordingInfoImp::Get(env_).getRecordingInformationXml();
    const bool matched = recordingInformationFilterMatches(xml, filter, ctx.GetMap("SearchScope"));
    if (matched)
      return true;
  }
  logger_->Notice("Client specified search scope eliminated our only recording");
  return false;
}

bool RecordingSearchImp::recordingInformationFilterMatches(const std::string& xml,
                                                           const std::string& filter,
                                                           const Namespace* bindings) {
  const NamespaceTable table(bindings);
  try {
    const xml::XmlXPathExpression expression(filter, table.get());
    if (xml::XmlDocument(xml).XPathEvaluateBool(expression))
      return true;
    if (xml::XmlDocument(StripPrefixes(xml)).XPathEvaluateBool(expression))
      return true;
  } catch (const std::exception&) {
    core::Logger::GetLogger("RecordingSearchImp")
        ->Warning("RecordingInfo filter failure: %s", filter.c_str());
    throw Fault::Generate(Fault::InvalidArgVal);
  }
  core::Logger::GetLogger("RecordingSearchImp")
      ->Debug("Search Scope Xpath '%s' didn't match", filter.c_str());
  return false;
}

int RecordingSearchImp::Insert(std::shared_ptr<SearchJobInfo> job) {
  const std::uint32_t id = job->getJobId();
  osa::MutexAutoLock lock(jobs_lock_.get());
  jobs_[id] = std::move(job);
  return static_cast<int>(id);
}

int RecordingSearchImp::createEventSearchJob(const VorlanTime& start, const VorlanTime& end,
                                             std::unique_ptr<eventing::Filter> filter,
                                             bool include_start_state, const Duration& keep_alive,
                                             int max_matches) {
  cleanUpOldJobs();
  {
    osa::MutexAutoLock lock(jobs_lock_.get());
    if (jobs_.size() >= kMaxJobs) {
      logger_->Notice("Cannot create event job. Already have %d.  Max is %d",
                      static_cast<int>(jobs_.size()), static_cast<int>(kMaxJobs));
      throw Fault::Generate(Fault::ResourceProblem);
    }
  }
  const timeval from = start.ToTimeval();
  const timeval to = end.ToTimeval();
  int job_id = 0;
  try {
    const vmark_core_status status = vmark_api_recording_search_create_event_search_send(
        cookie_, target_.c_str(), static_cast<unsigned>(from.tv_sec),
        static_cast<unsigned>(from.tv_usec), static_cast<unsigned>(to.tv_sec),
        static_cast<unsigned>(to.tv_usec), max_matches, 1, 1, include_start_state ? 1 : 0, &job_id);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      throw VmarkApiException(kCreateEventText, status);
  } catch (...) {
    logger_->Error("Create event search failed (exception thrown)");
    throw Fault::Generate(Fault::ActionFailed);
  }
  if (job_id <= 0) {
    logger_->Warning("jobId-%u from recording search means no resources",
                     static_cast<unsigned>(job_id));
    throw Fault::Generate(Fault::ResourceProblem);
  }
  const auto id = static_cast<std::uint32_t>(job_id);
  Insert(std::make_shared<EventSearchJobInfo>(env_, this, id, keep_alive, std::move(filter)));
  logger_->Information("Created event search jobId=%d", job_id);
  unsigned same = 0;
  const vmark_core_status status =
      vmark_api_recording_search_begin_search_send(cookie_, target_.c_str(), id, &same);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kBeginText, status);
  return job_id;
}

int RecordingSearchImp::createMetadataSearchJob(const VorlanTime& start, const VorlanTime& end,
                                                const std::string& xpath,
                                                const Duration& keep_alive, int max_matches) {
  cleanUpOldJobs();
  {
    osa::MutexAutoLock lock(jobs_lock_.get());
    if (jobs_.size() >= kMaxJobs) {
      logger_->Notice("Cannot create metadata job. Already have %d.  Max is %d",
                      static_cast<int>(jobs_.size()), static_cast<int>(kMaxJobs));
      throw Fault::Generate(Fault::ResourceProblem);
    }
  }
  const timeval from = start.ToTimeval();
  const timeval to = end.ToTimeval();
  int job_id = 0;
  try {
    const vmark_core_status status = vmark_api_recording_search_create_metadata_search_send(
        cookie_, target_.c_str(), static_cast<unsigned>(from.tv_sec),
        static_cast<unsigned>(from.tv_usec), static_cast<unsigned>(to.tv_sec),
        static_cast<unsigned>(to.tv_usec), max_matches, xpath.c_str(), &job_id);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      throw VmarkApiException(kCreateMetadataText, status);
  } catch (...) {
    logger_->Error("Create metadata search failed (exception thrown)");
    throw Fault::Generate(Fault::ActionFailed);
  }
  if (job_id <= 0) {
    logger_->Warning("jobId=%u from recording search means no resources",
                     static_cast<unsigned>(job_id));
    throw Fault::Generate(Fault::ResourceProblem);
  }
  const auto id = static_cast<std::uint32_t>(job_id);
  Insert(std::make_shared<MetadataSearchJobInfo>(env_, this, id, keep_alive));
  logger_->Information("Created metadata search jobId=%d", job_id);
  unsigned same = 0;
  const vmark_core_status status =
      vmark_api_recording_search_begin_search_send(cookie_, target_.c_str(), id, &same);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kBeginText, status);
  return job_id;
}

int RecordingSearchImp::createRecordingSearchJob(const Duration& keep_alive, int max_matches) {
  cleanUpOldJobs();
  int job_id = 0;
  const vmark_core_status status =
      vmark_api_recording_search_create_noop_search_send(cookie_, target_.c_str(), &job_id);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kNoOpText, status);
  if (job_id < 1) {
    logger_->Warning("jobId=%u from recording search means no resources",
                     static_cast<unsigned>(job_id));
    throw Fault::Generate(Fault::ResourceProblem);
  }
  Insert(std::make_shared<RecordingSearchJobInfo>(env_, this, static_cast<std::uint32_t>(job_id),
                                                  keep_alive, max_matches));
  logger_->Information("Created recording search jobId=%d", job_id);
  return job_id;
}

int RecordingSearchImp::createNoOpSearchJob(const Duration& keep_alive) {
  cleanUpOldJobs();
  int job_id = 0;
  const vmark_core_status status =
      vmark_api_recording_search_create_noop_search_send(cookie_, target_.c_str(), &job_id);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kNoOpText, status);
  if (job_id < 1) {
    logger_->Warning("jobId=%u from recording search means no resources",
                     static_cast<unsigned>(job_id));
    throw Fault::Generate(Fault::ResourceProblem);
  }
  Insert(std::make_shared<NoOpSearchJobInfo>(env_, this, static_cast<std::uint32_t>(job_id),
                                             keep_alive));
  logger_->Information("Created search jobId=%d which is completed already", job_id);
  return job_id;
}

VorlanTime RecordingSearchImp::endSearch(std::uint32_t job_id) {
  const std::shared_ptr<SearchJobInfo> job = getSearchJobInfo(job_id, false);
  if (!job)
    throw Fault::Generate(Fault::InvalidArgVal);
  VorlanTime reached(0L);
  if (!job->getComplete()) {
    logger_->Information("Stopping search job %d", static_cast<int>(job_id));
    unsigned same = 0, seconds = 0, microseconds = 0;
    const vmark_core_status status = vmark_api_recording_search_end_search_send(
        cookie_, target_.c_str(), job_id, &same, &seconds, &microseconds);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      throw VmarkApiException(kEndText, status);
    reached = TimeOf(seconds, microseconds);
    job->setComplete();
  }
  osa::MutexAutoLock lock(jobs_lock_.get());
  jobs_.erase(job_id);
  return reached;
}

void RecordingSearchImp::cleanUpOldJobs() {
  osa::MutexAutoLock lock(jobs_lock_.get());
  std::vector<std::uint32_t> expired;
  for (const auto& [id, job] : jobs_) {
    if (job->isReadyForCleanup()) {
      logger_->Debug("Found expired job %d", static_cast<int>(id));
      expired.push_back(id);
    }
  }
  for (auto it = expired.rbegin(); it != expired.rend(); ++it) {
    try {
      endSearch(*it);
    } catch (const std::exception& e) {
      // Trying again would cost every later pass the IPC wait.
      logger_->Error("Dropping search job %d that could not be ended: %s", static_cast<int>(*it),
                     e.what());
      jobs_.erase(*it);
    }
  }
}

void RecordingSearchImp::CheckCleanup(const std::shared_ptr<SearchJobInfo>& job) {
  if (job->isReadyForCleanup())
    endSearch(job->getJobId());
}

void RecordingSearchImp::_searchCompletedCallback(unsigned job_id, void* context) {
  CallbackLogger()->Debug("search complete");
  if (context == nullptr) {
    CallbackLogger()->Error("Didn't get RecordingSearchImp as context to %s",
                            "_searchCompletedCallback");
    return;
  }
  static_cast<RecordingSearchImp*>(context)->SearchCompleted(job_id);
}

void RecordingSearchImp::SearchCompleted(unsigned job_id) {
  logger_->Information("Search jobId=%d is completed.", static_cast<int>(job_id));
  const std::shared_ptr<SearchJobInfo> job = getSearchJobInfo(job_id, false);
  if (!job) {
    logger_->Warning("Search jobId=%d does not exists in vorlan", static_cast<int>(job_id));
    return;
  }
  job->setComplete();
  CheckCleanup(job);
}

void RecordingSearchImp::_recordingStateEventSearchCallback(unsigned job_id, unsigned seconds,
                                                            unsigned microseconds,
                                                            unsigned char is_recording,
                                                            unsigned char is_start_state,
                                                            void* context) {
  CallbackLogger()->Debug("event search recording-state callback");
  if (context == nullptr) {
    CallbackLogger()->Error("Didn't get RecordingSearchImp as context to %s",
                            "_recordingStateEventSearchCallback");
    return;
  }
  static_cast<RecordingSearchImp*>(context)->RecordingState(job_id, TimeOf(seconds, microseconds),
                                                            is_recording != 0, is_start_state != 0);
}

void RecordingSearchImp::RecordingState(unsigned job_id, const VorlanTime& time, bool recording,
                                        bool start_state) {
  const std::shared_ptr<EventSearchJobInfo> job =
      std::dynamic_pointer_cast<EventSearchJobInfo>(getSearchJobInfo(job_id, false));
  if (!job) {
    logger_->Warning("JobId=%d is not an event search", static_cast<int>(job_id));
    logger_->Notice("Ignoring Recording/State %d event", recording ? 1 : 0);
    return;
  }
  Result result;
  result.recordingToken = RecordingControlImp::Get(env_).getRecordingToken();
  result.time = time;
  result.startState = start_state;
  result.message = std::make_shared<eventing::Message>(
      env_, eventing::WsTopic(kRecordingStateTopic, false, nullptr), time);
  result.message
      ->SetOperation(start_state ? eventing::Message::Initialized : eventing::Message::Changed)
      .AddSource("RecordingToken", result.recordingToken)
      .AddData("IsRecording", std::string(recording ? "true" : "false"));
  job->addResult(result);
  CheckCleanup(job);
}

void RecordingSearchImp::_trackStateEventSearchCallback(unsigned job_id, unsigned seconds,
                                                        unsigned microseconds, unsigned track,
                                                        unsigned char is_data_present,
                                                        unsigned char is_start_state,
                                                        void* context) {
  CallbackLogger()->Debug("event search track-state callback");
  if (context == nullptr) {
    CallbackLogger()->Error("Didn't get RecordingSearchImp as context to %s",
                            "_trackStateEventSearchCallback");
    return;
  }
  static_cast<RecordingSearchImp*>(context)->TrackState(
      job_id, TimeOf(seconds, microseconds), track, is_data_present != 0, is_start_state != 0);
}

void RecordingSearchImp::TrackState(unsigned job_id, const VorlanTime& time, unsigned track,
                                    bool present, bool start_state) {
  const std::shared_ptr<EventSearchJobInfo> job =
      std::dynamic_pointer_cast<EventSearchJobInfo>(getSearchJobInfo(job_id, false));
  if (!job) {
    logger_->Warning("JobId=%d is not an event search", static_cast<int>(job_id));
    logger_->Notice("Ignoring Track/State event");
    return;
  }
  // The recording lists its video and audio tracks only.
  if (track != tt__TrackType__Video && track != tt__TrackType__Audio) {
    logger_->Information("Track state event for track %d which isn't video or audio",
                         static_cast<int>(track));
    return;
  }
  const auto type = static_cast<tt__TrackType>(track);
  if (!present && start_state) {
    try {
      if (RecordingInfoImp::Get(env_).getTrackTimes(type).end.GetSeconds() == 0) {
        logger_->Information("Got track state for track %d with no data. Droping event.",
                             static_cast<int>(track));
        return;
      }
    } catch (const NoRecordedDataException&) {
      // Nothing is known of the track: its state is reported as it came.
    }
  }
  RecordingControlImp& control = RecordingControlImp::Get(env_);
  Result result;
  result.recordingToken = control.getRecordingToken();
  result.trackToken = control.findTrack(type).token;
  result.time = time;
  result.startState = start_state;
  result.message = std::make_shared<eventing::Message>(
      env_, eventing::WsTopic(kTrackStateTopic, false, nullptr), time);
  result.message
      ->SetOperation(start_state ? eventing::Message::Initialized : eventing::Message::Changed)
      .AddSource("RecordingToken", result.recordingToken)
      .AddSource("TrackToken", result.trackToken)
      .AddData("IsDataPresent", std::string(present ? "true" : "false"));
  job->addResult(result);
  CheckCleanup(job);
}

void RecordingSearchImp::_metadataSearchCallback(unsigned job_id, unsigned seconds,
                                                 unsigned microseconds, void* context) {
  CallbackLogger()->Debug("metadata search callback");
  if (context == nullptr) {
    CallbackLogger()->Error("Didn't get RecordingSearchImp as context to %s",
                            "_metadataSearchCallback");
    return;
  }
  static_cast<RecordingSearchImp*>(context)->MetadataResult(job_id, TimeOf(seconds, microseconds));
}

void RecordingSearchImp::MetadataResult(unsigned job_id, const VorlanTime& time) {
  const std::shared_ptr<MetadataSearchJobInfo> job =
      std::dynamic_pointer_cast<MetadataSearchJobInfo>(getSearchJobInfo(job_id, false));
  if (!job) {
    logger_->Warning("JobId=%d is not an metadata search", static_cast<int>(job_id));
    return;
  }
  RecordingControlImp& control = RecordingControlImp::Get(env_);
  Result result;
  result.recordingToken = control.getRecordingToken();
  result.trackToken = control.findTrack(tt__TrackType__Metadata).token;
  result.time = time;
  job->addResult(result);
  CheckCleanup(job);
}

}  // namespace tavik::vorlan::onvif::search
