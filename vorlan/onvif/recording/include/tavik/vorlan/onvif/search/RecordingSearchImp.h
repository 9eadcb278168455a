#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "soapStub.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/onvif/search/SearchJobInfo.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::osa {
class Mutex;
}  // namespace tavik::osa

namespace tavik::vorlan {

class Duration;
class SoapContext;
class VorlanEnv;
class VorlanTime;

namespace onvif::eventing {
class Filter;
}  // namespace onvif::eventing

namespace onvif::search {

// The search jobs of the web service: recording and no-op searches answered
// here (the search service only hands out their ids), event and metadata
// searches run on the recording search service over the IPC target
// "recording_search", whose results arrive as IPC events and are queued in
// their jobs. At most 16 jobs when an event or metadata search is made.
//
// Thread-safe. The SOAP thread creates, fetches and ends jobs; the search
// initiator's event thread runs the result handlers; the main loop runs
// cleanUpOldJobs. Locks in order: jobs lock, job lock, request lock, all
// recursive; handlers take the jobs lock only inside getSearchJobInfo and
// endSearch. cleanUpOldJobs holds the jobs lock across end_search calls and
// the writing of replies.
class RecordingSearchImp : public IVorlanService {
 public:
  static constexpr const char* kDefaultTarget = "recording_search";
  static constexpr std::size_t kMaxJobs = 16;

  // Throws VmarkApiException when the initiator cannot be made.
  explicit RecordingSearchImp(VorlanEnv* env);
  RecordingSearchImp(VorlanEnv* env, const char* target);
  ~RecordingSearchImp() override;
  RecordingSearchImp(const RecordingSearchImp&) = delete;
  RecordingSearchImp& operator=(const RecordingSearchImp&) = delete;

  static RecordingSearchImp& Get(VorlanEnv* env);

  bool searchJobExists(std::uint32_t job_id);
  // Empty for an unknown id; `renew` pushes the job's expiry.
  std::shared_ptr<SearchJobInfo> getSearchJobInfo(std::uint32_t job_id, bool renew);
  // Throws the fault InvalidArgVal when the scope's filter cannot be
  // compiled or evaluated.
  bool searchScopeMatches(SoapContext& ctx, const tt__SearchScope* scope) const;
  // The filter step of searchScopeMatches: `filter` as an XPath expression
  // with `bindings` (the runtime's list, may be null) over the recording
  // information `xml`, then over the same text without element prefixes.
  // Throws the fault InvalidArgVal when compiling, parsing or evaluating
  // fails.
  static bool recordingInformationFilterMatches(const std::string& xml, const std::string& filter,
                                                const Namespace* bindings);

  // Faults: ResourceProblem (16 jobs, or no id from the search service),
  // ActionFailed (the create call failed); a failed begin_search throws
  // VmarkApiException and leaves the job to expire.
  int createEventSearchJob(const VorlanTime& start, const VorlanTime& end,
                           std::unique_ptr<eventing::Filter> filter, bool include_start_state,
                           const Duration& keep_alive, int max_matches);
  int createMetadataSearchJob(const VorlanTime& start, const VorlanTime& end,
                              const std::string& xpath, const Duration& keep_alive,
                              int max_matches);
  int createRecordingSearchJob(const Duration& keep_alive, int max_matches);
  int createNoOpSearchJob(const Duration& keep_alive);
  // The point the search had reached (the epoch for a complete job). Throws
  // the fault InvalidArgVal for an unknown id, VmarkApiException when
  // end_search fails.
  VorlanTime endSearch(std::uint32_t job_id);
  // Ends every job ready for clean-up, highest id first. A running job whose
  // end_search fails is dropped with an error line.
  void cleanUpOldJobs();

  static void _searchCompletedCallback(unsigned job_id, void* context);
  static void _trackStateEventSearchCallback(unsigned job_id, unsigned seconds,
                                             unsigned microseconds, unsigned track,
                                             unsigned char is_data_present,
                                             unsigned char is_start_state, void* context);
  static void _recordingStateEventSearchCallback(unsigned job_id, unsigned seconds,
                                                 unsigned microseconds, unsigned char is_recording,
                                                 unsigned char is_start_state, void* context);
  static void _metadataSearchCallback(unsigned job_id, unsigned seconds, unsigned microseconds,
                                      void* context);

 private:
  void _init();
  int Insert(std::shared_ptr<SearchJobInfo> job);
  void SearchCompleted(unsigned job_id);
  void TrackState(unsigned job_id, const VorlanTime& time, unsigned track, bool present,
                  bool start_state);
  void RecordingState(unsigned job_id, const VorlanTime& time, bool recording, bool start_state);
  void MetadataResult(unsigned job_id, const VorlanTime& time);
  void CheckCleanup(const std::shared_ptr<SearchJobInfo>& job);

  core::Logger* logger_;
  VorlanEnv* env_;
  void* cookie_ = nullptr;
  std::map<std::uint32_t, std::shared_ptr<SearchJobInfo>> jobs_;  // Guarded by jobs_lock_.
  std::unique_ptr<osa::Mutex> jobs_lock_;
  std::string target_;
};

IVorlanService* recording_search_imp_new(VorlanEnv* env);

}  // namespace onvif::search
}  // namespace tavik::vorlan
