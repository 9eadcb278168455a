#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "soapStub.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/onvif/eventing/IPropertyEventsHandler.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class Duration;
class SoapContext;
class VorlanEnv;

namespace onvif::eventing {
class Message;
class SubscriptionManagerImp;
}  // namespace onvif::eventing

namespace recording {

struct Track {
  std::string token;
  std::string description;
  tt__TrackType type = tt__TrackType__Video;
};

struct SourceInformation_t {
  std::string sourceId;
  std::string name;
  std::string location;
  std::string description;
  std::string address;
};

enum RecordingTriState : int { Idle = 0, Active = 1, Error = 2 };

// "Idle", "Active", and "Error" for every other value.
const char* RecordingTriStateText(int state);

// The recorder's state: which video stream it records (0 none, 1 primary,
// 2 secondary), each stream kind's state and error text.
struct RecordingState_t {
  unsigned videoStream = 0;
  RecordingTriState videoState = Idle;
  RecordingTriState audioState = Idle;
  RecordingTriState metadataState = Idle;
  std::string videoError;
  std::string audioError;
  std::string metadataError;
};

// The text of the recorder's error number of one stream kind ("" for 0,
// "Unknown Error" past the known ones).
std::string RecordingErrorText(unsigned recording_error);

// The state built from the six values the recorder reports: a kind with an
// error number is Error, else Active when it records, else Idle.
RecordingState_t MakeRecordingState(unsigned video_stream, unsigned video_error, bool audio,
                                    unsigned audio_error, bool metadata, unsigned metadata_error);

}  // namespace recording

// The camera's SD-card recorder as ONVIF clients see it: one recording "0"
// with the tracks VIDEO001, AUDIO001 (listed) and META001 (only looked up),
// and at most one recording job "0". The configuration lives in the settings
// group "ONVIF/recording" (read whole on every access, nothing cached); the
// retention time and the recording itself live in the recorder, reached over
// the IPC target "recording_control". Changes are announced as ONVIF events
// through the subscription manager; new subscribers get the job, recording
// and track states as property events.
//
// Threads: the operations run on the SOAP thread (and on the start-up
// thread). The recorder's events (recording_state_changed, and data_deleted
// and data_present of "recording_information") run on the IPC poll threads
// of the two initiators; they share with requests only the last job state,
// the job-initialisation mark and the last IsRecording value, guarded by
// state_mutex_, which is never held while another library is called.
// Destruction stops event delivery (handlers removed, then the initiators
// shut down, which waits for a running handler) before any member goes.
//
// Failed IPC calls throw VmarkApiException; unknown tracks the fault of type
// NoTrack. Settings client exceptions pass.
class RecordingControlImp : public IVorlanService, public onvif::eventing::IPropertyEventsHandler {
 public:
  static constexpr const char* kGroup = "ONVIF/recording";
  static constexpr const char* kDefaultTarget = "recording_control";
  static constexpr const char* kInformationTarget = "recording_information";
  static constexpr const char* kProfileReferenceType = "http://www.onvif.org/ver10/schema/Profile";

  // Both run the start-up sequence: initiators, the recorder's state, the
  // topics, the property-events registration, the recorder's events, and
  // recording restarted when the job is Active but the recorder idle.
  // Throws VmarkApiException (initiators already made are destroyed).
  explicit RecordingControlImp(VorlanEnv* env);
  RecordingControlImp(VorlanEnv* env, const char* target);
  ~RecordingControlImp() override;
  RecordingControlImp(const RecordingControlImp&) = delete;
  RecordingControlImp& operator=(const RecordingControlImp&) = delete;

  // The environment's object, made on first use. Throws "Invalid type
  // registered for imp<type>" when another class holds the type.
  static RecordingControlImp& Get(VorlanEnv* env);

  std::string getRecordingToken() const;
  std::string getJobToken() const;
  bool hasJob() const;
  recording::SourceInformation_t getSource() const;
  std::string getDescription() const;
  std::string getMediaProfile() const;
  int getRecordingJobPriority() const;
  bool isRecordingJobModeActive() const;
  // VIDEO001, AUDIO001 with their stored descriptions.
  std::vector<recording::Track> getTracks() const;
  recording::Track findTrack(tt__TrackType type) const;
  // The first 8 characters compared with VIDEO001 and AUDIO001, the first 7
  // with META001.
  recording::Track findTrack(const char* token) const;
  // Walking the track list from its end: AUDIO001 before VIDEO001.
  std::vector<recording::Track> getJobsRecordedTracks() const;
  Duration getMaxRetentionTime() const;
  recording::RecordingState_t getRecordingState() const;
  recording::RecordingTriState getRecordingJobState(const recording::RecordingState_t& state) const;

  void setSource(const recording::SourceInformation_t& source);
  void setDescription(const std::string& description);
  void setDescription(const char* description);
  void setTrackDescription(tt__TrackType type, const char* description);
  void setMaxRetentionTime(const Duration& duration);
  void setJob(SoapContext* ctx, int priority, std::string profileToken,
              std::vector<recording::Track> tracks);
  // Without a context the profile check of applying the job is skipped.
  void setRecordingJobModeActive(SoapContext* ctx, bool active);
  void deleteJob(SoapContext* ctx);
  // Recording, then job configuration, then tracks in ascending order.
  void flushPendingEvents();

  void getProfileStreams(SoapContext* ctx, const std::string& profileToken, unsigned& videoStream,
                         bool& audio, bool& metadata) const;
  bool canRecordProfile(SoapContext* ctx, const std::string& profileToken) const;
  std::vector<std::string> getCompatibleMediaProfiles(SoapContext* ctx) const;
  bool recordingSourceMatches(const tt__SourceReference& source) const;

  void populateRecordingSource(SoapContext* ctx, tt__RecordingSourceInformation* record) const;
  void populateRecordingConfiguration(SoapContext* ctx, tt__RecordingConfiguration* record) const;
  void populateRecordingJobConfiguration(SoapContext* ctx,
                                         tt__RecordingJobConfiguration* record) const;
  void populateRecordingJobStateInformation(SoapContext* ctx,
                                            tt__RecordingJobStateInformation* record,
                                            const recording::RecordingState_t& state) const;

  std::vector<onvif::eventing::Message> GetPropertyEvents() override;

 private:
  core::IniFile Fetch() const;
  void MergeKeys(const core::IniFile& ini) const;
  void StartUp();
  void StopEvents() noexcept;
  void applyRecordingJob(SoapContext* ctx) const;
  void whichTracksToRecord(unsigned& videoStream, bool& audio, bool& metadata) const;

  onvif::eventing::Message JobStateMessage(int operation,
                                           const recording::RecordingState_t& state) const;
  onvif::eventing::Message RecordingStateMessage(int operation, bool is_recording) const;
  onvif::eventing::Message TrackStateMessage(int operation, const std::string& token,
                                             bool present) const;
  void Send(const onvif::eventing::Message& message) const;

  static void OnRecordingStateChanged(unsigned video_stream, unsigned video_error,
                                      unsigned char audio, unsigned audio_error,
                                      unsigned char metadata, unsigned metadata_error,
                                      void* context);
  static void OnDataDeleted(unsigned track, unsigned start_seconds, unsigned start_microseconds,
                            unsigned end_seconds, unsigned end_microseconds, void* context);
  static void OnDataPresent(unsigned track, unsigned char present, void* context);
  void RecordingStateChanged(const recording::RecordingState_t& state);

  core::Logger* logger_;
  VorlanEnv* env_;
  onvif::eventing::SubscriptionManagerImp* manager_;
  int recording_number_ = 0;
  void* ctrl_cookie_ = nullptr;
  void* info_cookie_ = nullptr;
  std::string target_;
  bool handlers_registered_ = false;

  // Marks set by the setters and cleared by flushPendingEvents (SOAP thread).
  bool recording_config_changed_ = false;
  bool job_config_changed_ = false;
  std::set<std::string> pending_tracks_;

  mutable std::mutex state_mutex_;
  recording::RecordingTriState last_job_state_ = recording::Idle;  // Guarded by state_mutex_.
  bool job_initialising_ = false;                                  // Guarded by state_mutex_.
  bool last_is_recording_ = false;                                 // Guarded by state_mutex_.
};

}  // namespace tavik::vorlan
