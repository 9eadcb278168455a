#include "tavik/vorlan/RecordingControlImp.h"

#include <sys/time.h>

#include <climits>
#include <exception>
#include <utility>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/recording_control_initiator.h"
#include "vmark/interfaces/recording_information_initiator.h"

namespace tavik::vorlan {

namespace recording {

const char* RecordingTriStateText(int state) {
  switch (state) {
    case Idle:
      return "Idle";
    case Active:
      return "Active";
    default:
      return "Error";
  }
}

std::string RecordingErrorText(unsigned recording_error) {
  switch (recording_error) {
    case 0:
      return "";
    case 1:
      return "The format of the media stream is incompatible with the existing track format.";
    case 2:
      return "The format of the media stream is not able to be recorded.";
    case 3:
      return "The device date and time has not been set.";
    case 4:
      return "No SD card was detected.";
    case 5:
      return "The SD card has existing files or directories";
    case 6:
      return "The recording contents on the SD card were not readable.";
    case 7:
      return "There was an internal IO error.";
    default:
      return "Unknown Error";
  }
}

namespace {
RecordingTriState KindState(bool recording, unsigned error) {
  if (error != 0)
    return Error;
  return recording ? Active : Idle;
}
}  // namespace

RecordingState_t MakeRecordingState(unsigned video_stream, unsigned video_error, bool audio,
                                    unsigned audio_error, bool metadata, unsigned metadata_error) {
  RecordingState_t state;
  state.videoStream = video_stream;
  state.videoState = KindState(video_stream != 0, video_error);
  state.audioState = KindState(audio, audio_error);
  state.metadataState = KindState(metadata, metadata_error);
  state.videoError = RecordingErrorText(video_error);
  state.audioError = RecordingErrorText(audio_error);
  state.metadataError = RecordingErrorText(metadata_error);
  return state;
}

}  // namespace recording

namespace {

using onvif::eventing::Message;
using onvif::eventing::WsTopic;
using recording::RecordingState_t;
using recording::RecordingTriState;
using recording::Track;

constexpr const char* kVideoToken = "VIDEO001";
constexpr const char* kAudioToken = "AUDIO001";
constexpr const char* kMetaToken = "META001";

constexpr const char* kRecordingConfigTopic = "tns1:RecordingConfig/RecordingConfiguration";
constexpr const char* kTrackConfigTopic = "tns1:RecordingConfig/TrackConfiguration";
constexpr const char* kJobConfigTopic = "tns1:RecordingConfig/RecordingJobConfiguration";
constexpr const char* kJobStateTopic = "tns1:RecordingConfig/JobState";
constexpr const char* kDeleteTrackDataTopic = "tns1:RecordingConfig/DeleteTrackData";
constexpr const char* kRecordingStateTopic = "tns1:RecordingHistory/Recording/State";
constexpr const char* kTrackStateTopic = "tns1:RecordingHistory/Track/State";

const char* const kJobTokenKey = "RecordingJobToken";
const char* const kJobModeKey = "RecordingJobMode";
const char* const kJobPriorityKey = "RecordingJobPriority";
const char* const kProfileKey = "RecordingMediaProfileToken";
const char* const kUseVideoKey = "RecordingJobUseVideo";
const char* const kUseAudioKey = "RecordingJobUseAudio";
const char* const kUseMetadataKey = "RecordingJobUseMetadata";
const char* const kContentKey = "Content";
const char* const kSourceKeys[5] = {"RecordingSourceId", "RecordingSourceName",
                                    "RecordingSourceLocation", "RecordingSourceDescription",
                                    "RecordingSourceAddress"};

const char* kCtrlInitText =
    "Failed vmark api call: vmark_api_recording_control_initiator_init(_pEnv->getVmarkLogCookie(), "
    "&_ctrlApiCookie, REGISTER_EVENTS, NULL)";
const char* kInfoInitText =
    "Failed vmark api call: vmark_api_recording_information_initiator_init( "
    "_pEnv->getVmarkLogCookie(), &_infoApiCookie, REGISTER_EVENTS, NULL)";
const char* kCtrlDeinitText =
    "Failed vmark api call: vmark_api_recording_control_initiator_deinit(_ctrlApiCookie)";
const char* kInfoDeinitText =
    "Failed vmark api call: vmark_api_recording_information_initiator_deinit(_infoApiCookie)";
const char* kStateText =
    "Failed vmark api call: vmark_api_recording_control_get_current_recording_state_send( "
    "_ctrlApiCookie, _apiTarget, &videoStream, &videoError, &audioStream, &audioError, "
    "&metadataStream, &metadataError)";
const char* kGetRetentionText =
    "Failed vmark api call: "
    "vmark_api_recording_control_get_max_retention_time_send(_ctrlApiCookie, "
    "_apiTarget, &timeSecs, &timeUSecs)";
const char* kSetRetentionText =
    "Failed vmark api call: "
    "vmark_api_recording_control_set_max_retention_time_send(_ctrlApiCookie, "
    "_apiTarget, timeSecs, timeUSecs)";

IVorlanService* Spawn(VorlanEnv* env) {
  return new RecordingControlImp(env);
}

const ImpRegistration<RecordingControlImp> kRegistration(&Spawn);

const char* TrackTokenOfNumber(unsigned track) {
  switch (track) {
    case 0:
      return kVideoToken;
    case 1:
      return kAudioToken;
    case 2:
      return kMetaToken;
    default:
      return "Unknown";
  }
}

const char* DescriptionKey(tt__TrackType type) {
  switch (type) {
    case tt__TrackType__Video:
      return "VideoTrackDescription";
    case tt__TrackType__Audio:
      return "AudioTrackDescription";
    case tt__TrackType__Metadata:
      return "MetadataTrackDescription";
    default:
      throw Fault::Generate(Fault::NoTrack);
  }
}

const char* TokenOfType(tt__TrackType type) {
  switch (type) {
    case tt__TrackType__Video:
      return kVideoToken;
    case tt__TrackType__Audio:
      return kAudioToken;
    case tt__TrackType__Metadata:
      return kMetaToken;
    default:
      throw Fault::Generate(Fault::NoTrack);
  }
}

std::string Value(const core::IniFile& ini, const char* key, const char* def = "") {
  std::string value = def;
  ini.TryGetValue(value, RecordingControlImp::kGroup, key);
  return value;
}

// A context of its own bound to the environment without a connection, so
// that the media helper can run outside a request.
class PrivateContext {
 public:
  explicit PrivateContext(VorlanEnv* env) : soap_(soap_new()) {
    if (soap_ == nullptr)
      throw std::bad_alloc();
    soap_set_namespaces(soap_, namespaces);
    SoapData(soap_).Init(env, nullptr);
    ctx_ = std::make_unique<SoapContext>(soap_);
  }
  ~PrivateContext() {
    ctx_.reset();
    imp::SoapIO::Destroy(soap_, true);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;
  SoapContext* get() const { return ctx_.get(); }

 private:
  struct soap* soap_;
  std::unique_ptr<SoapContext> ctx_;
};

// A record written by `fill` into an XML generator, read back as a DOM
// element in a runtime context of its own (which the element's holders end).
template <class Fill>
soap_dom_element* ElementItem(VorlanEnv* env, const char* tag, int type, Fill&& fill) {
  auto& io = env->SummonImpAs<imp::SoapIO>();
  struct soap* generator = io.GetXmlGenerator();
  if (generator == nullptr)
    throw osa::Exception("No XML generator");
  std::string text;
  try {
    SoapContext ctx(generator);
    const void* record = fill(ctx);
    text = io.FreeXmlGenerator(generator, record, tag, type);
  } catch (...) {
    imp::SoapIO::Destroy(generator, false);
    throw;
  }
  struct soap* dom = soap_new1(SOAP_C_UTFSTRING);
  if (dom == nullptr)
    throw std::bad_alloc();
  soap_set_namespaces(dom, namespaces);
  soap_dom_element* element = imp::SoapIO::ParseXmlString(dom, text);
  if (element == nullptr) {
    imp::SoapIO::Destroy(dom, true);
    throw osa::Exception("Unreadable event element " + std::string(tag));
  }
  return element;
}

std::string XsdTime(unsigned seconds, unsigned microseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>(microseconds);
  return VorlanTime(tv).ToXsd(true);
}

}  // namespace

RecordingControlImp::RecordingControlImp(VorlanEnv* env)
    : RecordingControlImp(env, kDefaultTarget) {}

RecordingControlImp::RecordingControlImp(VorlanEnv* env, const char* target)
    : logger_(core::Logger::GetLogger("RecordingControlImp")),
      env_(env),
      manager_(&onvif::eventing::SubscriptionManagerImp::SummonFrom(env)),
      target_(target != nullptr ? target : kDefaultTarget) {
  // The environment disposes of its objects in reverse order of creation:
  // the event writer and the video stream configuration (which the handlers
  // ask for the profile's streams), summoned here first, outlive the
  // handlers that use them.
  env->SummonImpAs<imp::SoapIO>();
  env->TrySummonImpAs<imp::StreamConfigurationImp>();
  try {
    StartUp();
  } catch (...) {
    StopEvents();
    throw;
  }
}

RecordingControlImp::~RecordingControlImp() {
  StopEvents();
  env_ = nullptr;
  pending_tracks_.clear();
}

void RecordingControlImp::StartUp() {
  vmark_core_status status =
      vmark_api_recording_control_initiator_init(nullptr, &ctrl_cookie_, 1, nullptr);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kCtrlInitText, status);
  status = vmark_api_recording_information_initiator_init(nullptr, &info_cookie_, 1, nullptr);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kInfoInitText, status);

  const RecordingTriState job_state = getRecordingJobState(getRecordingState());
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    last_job_state_ = job_state;
  }
  logger_->Debug("On startup, recording job state is %d", static_cast<int>(job_state));

  if (env_->topicSet) {
    const auto& topics = *env_->topicSet;
    topics.Register(kRecordingConfigTopic)
        .AddSourceDescription("RecordingToken", "tt:RecordingReference", true)
        .AddDataDescription("Configuration", "tt:RecordingConfiguration", false);
    topics.Register(kTrackConfigTopic)
        .AddSourceDescription("RecordingToken", "tt:RecordingReference", true)
        .AddSourceDescription("TrackToken", "tt:TrackReference", true)
        .AddDataDescription("Configuration", "tt:TrackConfiguration", false);
    topics.Register(kJobConfigTopic)
        .AddSourceDescription("RecordingJobToken", "tt:RecordingJobReference", true)
        .AddDataDescription("Configuration", "tt:RecordingJobConfiguration", false);
    topics.Register(kJobStateTopic)
        .IsProperty(true)
        .AddSourceDescription("RecordingJobToken", "tt:RecordingJobReference", true)
        .AddDataDescription("State", "xsd:string", true)
        .AddDataDescription("Information", "tt:RecordingJobStateInformation", false);
    topics.Register(kDeleteTrackDataTopic)
        .AddSourceDescription("RecordingToken", "tt:RecordingReference", true)
        .AddSourceDescription("TrackToken", "tt:TrackReference", true)
        .AddDataDescription("StartTime", "xsd:dateTime", true)
        .AddDataDescription("EndTime", "xsd:dateTime", true);
    topics.Register(kRecordingStateTopic)
        .IsProperty(true)
        .AddSourceDescription("RecordingToken", "tt:RecordingReference", true)
        .AddDataDescription("IsRecording", "xsd:boolean", true);
    topics.Register(kTrackStateTopic)
        .IsProperty(true)
        .AddSourceDescription("RecordingToken", "tt:ReferenceToken", true)
        .AddSourceDescription("Track", "tt:ReferenceToken", true)
        .AddDataDescription("IsDataPresent", "xsd:boolean", true);
  }

  manager_->RegisterPropertyEventsHandler(this);
  handlers_registered_ = true;
  vmark_api_recording_control_recording_state_changed_register_event_handler(
      ctrl_cookie_, &RecordingControlImp::OnRecordingStateChanged, this);
  vmark_api_recording_information_data_deleted_register_event_handler(
      info_cookie_, &RecordingControlImp::OnDataDeleted, this);
  vmark_api_recording_information_data_present_register_event_handler(
      info_cookie_, &RecordingControlImp::OnDataPresent, this);

  if (job_state == recording::Idle && isRecordingJobModeActive()) {
    logger_->Notice("Starting recording on vorlan start");
    setRecordingJobModeActive(nullptr, true);
  }
}

void RecordingControlImp::StopEvents() noexcept {
  // Handlers run on the initiators' poll threads: no event may reach a
  // member that is going. Shutting an initiator down waits for a handler
  // that is running.
  try {
    if (handlers_registered_) {
      vmark_api_recording_control_recording_state_changed_unregister_event_handler(
          ctrl_cookie_, &RecordingControlImp::OnRecordingStateChanged);
      vmark_api_recording_information_data_deleted_unregister_event_handler(
          info_cookie_, &RecordingControlImp::OnDataDeleted);
      vmark_api_recording_information_data_present_unregister_event_handler(
          info_cookie_, &RecordingControlImp::OnDataPresent);
      manager_->UnregisterPropertyEventsHandler(this);
      handlers_registered_ = false;
    }
  } catch (...) {
    logger_->Error("Could not remove the recorder's event handlers");
  }
  if (ctrl_cookie_ != nullptr) {
    const vmark_core_status status = vmark_api_recording_control_initiator_deinit(ctrl_cookie_);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      logger_->Error("%s (%s)", kCtrlDeinitText, vmarkCoreStatusToString(status).c_str());
    ctrl_cookie_ = nullptr;
  }
  if (info_cookie_ != nullptr) {
    const vmark_core_status status = vmark_api_recording_information_initiator_deinit(info_cookie_);
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      logger_->Error("%s (%s)", kInfoDeinitText, vmarkCoreStatusToString(status).c_str());
    info_cookie_ = nullptr;
  }
}

RecordingControlImp& RecordingControlImp::Get(VorlanEnv* env) {
  return env->SummonImpAs<RecordingControlImp>();
}

core::IniFile RecordingControlImp::Fetch() const {
  core::IniFile ini;
  env_->GetTavikSettingsClient()->GetSettings(kGroup, ini);
  return ini;
}

void RecordingControlImp::MergeKeys(const core::IniFile& ini) const {
  env_->GetTavikSettingsClient()->MergeSettings(ini);
}

std::string RecordingControlImp::getRecordingToken() const {
  return std::to_string(recording_number_);
}

std::string RecordingControlImp::getJobToken() const {
  return Value(Fetch(), kJobTokenKey);
}

bool RecordingControlImp::hasJob() const {
  return !getJobToken().empty();
}

recording::SourceInformation_t RecordingControlImp::getSource() const {
  const core::IniFile ini = Fetch();
  return {Value(ini, kSourceKeys[0]), Value(ini, kSourceKeys[1]), Value(ini, kSourceKeys[2]),
          Value(ini, kSourceKeys[3]), Value(ini, kSourceKeys[4])};
}

std::string RecordingControlImp::getDescription() const {
  return Value(Fetch(), kContentKey);
}

std::string RecordingControlImp::getMediaProfile() const {
  return Value(Fetch(), kProfileKey);
}

int RecordingControlImp::getRecordingJobPriority() const {
  return Fetch().GetIntOrDefault(kGroup, kJobPriorityKey, 1);
}

bool RecordingControlImp::isRecordingJobModeActive() const {
  return Value(Fetch(), kJobModeKey, "Idle") == "Active";
}

std::vector<Track> RecordingControlImp::getTracks() const {
  const core::IniFile ini = Fetch();
  return {{kVideoToken, Value(ini, "VideoTrackDescription"), tt__TrackType__Video},
          {kAudioToken, Value(ini, "AudioTrackDescription"), tt__TrackType__Audio}};
}

Track RecordingControlImp::findTrack(tt__TrackType type) const {
  const char* token = TokenOfType(type);
  return {token, Value(Fetch(), DescriptionKey(type)), type};
}

Track RecordingControlImp::findTrack(const char* token) const {
  const std::string text = token != nullptr ? token : "";
  if (text.compare(0, 8, kVideoToken) == 0)
    return findTrack(tt__TrackType__Video);
  if (text.compare(0, 8, kAudioToken) == 0)
    return findTrack(tt__TrackType__Audio);
  if (text.compare(0, 7, kMetaToken) == 0)
    return findTrack(tt__TrackType__Metadata);
  throw Fault::Generate(Fault::NoTrack);
}

std::vector<Track> RecordingControlImp::getJobsRecordedTracks() const {
  const core::IniFile ini = Fetch();
  const std::vector<Track> tracks = getTracks();
  std::vector<Track> recorded;
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
    switch (it->type) {
      case tt__TrackType__Video:
        if (ini.GetBoolOrDefault(kGroup, kUseVideoKey, false))
          recorded.push_back(*it);
        break;
      case tt__TrackType__Audio:
        if (ini.GetBoolOrDefault(kGroup, kUseAudioKey, false))
          recorded.push_back(*it);
        break;
      case tt__TrackType__Metadata:
        if (ini.GetBoolOrDefault(kGroup, kUseMetadataKey, false))
          recorded.push_back(
              {kMetaToken, Value(ini, "MetadataTrackDescription"), tt__TrackType__Metadata});
        break;
      default:
        logger_->Warning("Got a track type %d in track list which isn't supported",
                         static_cast<int>(it->type));
    }
  }
  return recorded;
}

Duration RecordingControlImp::getMaxRetentionTime() const {
  unsigned seconds = 0, microseconds = 0;
  const vmark_core_status status = vmark_api_recording_control_get_max_retention_time_send(
      ctrl_cookie_, target_.c_str(), &seconds, &microseconds);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kGetRetentionText, status);
  return Duration(seconds > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(seconds),
                  microseconds);
}

RecordingState_t RecordingControlImp::getRecordingState() const {
  unsigned video = 0, video_error = 0, audio_error = 0, metadata_error = 0;
  unsigned char audio = 0, metadata = 0;
  const vmark_core_status status = vmark_api_recording_control_get_current_recording_state_send(
      ctrl_cookie_, target_.c_str(), &video, &video_error, &audio, &audio_error, &metadata,
      &metadata_error);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kStateText, status);
  return recording::MakeRecordingState(video, video_error, audio != 0, audio_error, metadata != 0,
                                       metadata_error);
}

RecordingTriState RecordingControlImp::getRecordingJobState(const RecordingState_t& state) const {
  unsigned v = 0;
  bool a = false, m = false;
  whichTracksToRecord(v, a, m);
  RecordingTriState s;
  if (a || m) {
    s = v != 0 ? state.videoState : recording::Active;
  } else {
    if (v == 0)
      return recording::Idle;
    s = state.videoState;
  }
  if (a && state.audioState != recording::Active) {
    if (s == recording::Error || state.audioState != recording::Idle) {
      logger_->Warning("Should be recording audio but it is in error state");
      s = recording::Error;
    } else {
      logger_->Warning("Should be recording audio but it is idle");
      s = recording::Idle;
    }
  }
  if (m && state.metadataState != recording::Active && s != recording::Error)
    s = state.metadataState == recording::Idle ? recording::Idle : recording::Error;
  return s;
}

void RecordingControlImp::setSource(const recording::SourceInformation_t& source) {
  const recording::SourceInformation_t old = getSource();
  const std::string* texts[5] = {&source.sourceId, &source.name, &source.location,
                                 &source.description, &source.address};
  const std::string* olds[5] = {&old.sourceId, &old.name, &old.location, &old.description,
                                &old.address};
  core::IniFile ini;
  bool changed = false;
  for (int i = 0; i < 5; ++i) {
    ini.SetValue(kGroup, kSourceKeys[i], *texts[i]);
    changed = changed || *texts[i] != *olds[i];
  }
  MergeKeys(ini);
  if (changed)
    recording_config_changed_ = true;
}

void RecordingControlImp::setDescription(const std::string& description) {
  const bool changed = getDescription() != description;
  core::IniFile ini;
  ini.SetValue(kGroup, kContentKey, description);
  MergeKeys(ini);
  if (changed)
    recording_config_changed_ = true;
}

void RecordingControlImp::setDescription(const char* description) {
  setDescription(std::string(description != nullptr ? description : ""));
}

void RecordingControlImp::setTrackDescription(tt__TrackType type, const char* description) {
  const char* key = DescriptionKey(type);
  core::IniFile ini;
  ini.SetValue(kGroup, key, description != nullptr ? description : "");
  MergeKeys(ini);
  pending_tracks_.insert(TokenOfType(type));
}

void RecordingControlImp::setMaxRetentionTime(const Duration& duration) {
  if (getMaxRetentionTime() == duration)
    return;
  // The recorder takes unsigned seconds: a span below zero is none, one past
  // the range the longest it can hold.
  unsigned seconds = 0, microseconds = 0;
  if (duration.GetSeconds() >= 0) {
    seconds = duration.GetSeconds() > static_cast<std::int64_t>(UINT_MAX)
                  ? UINT_MAX
                  : static_cast<unsigned>(duration.GetSeconds());
    microseconds = duration.GetMicroseconds();
  }
  const vmark_core_status status = vmark_api_recording_control_set_max_retention_time_send(
      ctrl_cookie_, target_.c_str(), seconds, microseconds);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kSetRetentionText, status);
  recording_config_changed_ = true;
}

void RecordingControlImp::setJob(SoapContext* ctx, int priority, std::string profileToken,
                                 std::vector<Track> tracks) {
  logger_->Debug("recording job %s to use profile %s on %d tracks", kJobTokenKey,
                 profileToken.c_str(), static_cast<int>(tracks.size()));
  core::IniFile ini = Fetch();
  bool is_new = false;
  if (Value(ini, kJobTokenKey).empty()) {
    ini.SetValue(kGroup, kJobTokenKey, "0");
    is_new = true;
  }
  // A missing key is written whatever the comparison default says: a job with
  // priority -1 (or the profile "none") must read back what it was given.
  if (!ini.HasValue(kGroup, kJobPriorityKey) ||
      ini.GetIntOrDefault(kGroup, kJobPriorityKey, -1) != priority) {
    ini.SetInt(kGroup, kJobPriorityKey, priority);
    job_config_changed_ = true;
  }
  if (!ini.HasValue(kGroup, kProfileKey) || Value(ini, kProfileKey, "none") != profileToken) {
    ini.SetValue(kGroup, kProfileKey, profileToken);
    job_config_changed_ = true;
  }
  if (tracks.empty()) {
    unsigned video = 0;
    bool audio = false, metadata = false;
    std::unique_ptr<PrivateContext> own;
    if (ctx == nullptr) {
      own = std::make_unique<PrivateContext>(env_);
      ctx = own->get();
    }
    getProfileStreams(ctx, profileToken, video, audio, metadata);
    if (video != 0)
      tracks.push_back(findTrack(kVideoToken));
    if (audio)
      tracks.push_back(findTrack(kAudioToken));
    if (metadata)
      tracks.push_back(findTrack(kMetaToken));
  }
  for (const char* key : {kUseVideoKey, kUseAudioKey, kUseMetadataKey})
    ini.SetBool(kGroup, key, false);
  for (const Track& track : tracks) {
    const char* key = track.type == tt__TrackType__Video      ? kUseVideoKey
                      : track.type == tt__TrackType__Audio    ? kUseAudioKey
                      : track.type == tt__TrackType__Metadata ? kUseMetadataKey
                                                              : nullptr;
    if (key == nullptr)
      continue;
    if (!ini.GetBoolOrDefault(kGroup, key, false)) {
      ini.SetBool(kGroup, key, true);
      job_config_changed_ = true;
    }
  }
  MergeKeys(ini);
  if (is_new) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    job_initialising_ = true;
  }
}

void RecordingControlImp::setRecordingJobModeActive(SoapContext* ctx, bool active) {
  core::IniFile ini = Fetch();
  const std::string mode = Value(ini, kJobModeKey, "Idle");
  if (active) {
    if (mode != "Active") {
      ini.SetValue(kGroup, kJobModeKey, "Active");
      job_config_changed_ = true;
    }
  } else {
    if (mode != "Idle") {
      ini.SetValue(kGroup, kJobModeKey, "Idle");
      job_config_changed_ = true;
    }
    bool announce = false;
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      announce = job_initialising_;
      job_initialising_ = false;
    }
    if (announce)
      Send(JobStateMessage(Message::Initialized, RecordingState_t()));
  }
  MergeKeys(ini);
  applyRecordingJob(ctx);
}

void RecordingControlImp::applyRecordingJob(SoapContext* ctx) const {
  try {
    const core::IniFile ini = Fetch();
    bool on = Value(ini, kJobModeKey, "Idle") == "Active";
    const std::string profile = Value(ini, kProfileKey);
    if (ctx != nullptr && on && !canRecordProfile(ctx, profile)) {
      logger_->Notice("Can not record profile %s", profile.c_str());
      on = false;
    }
    logger_->Notice("Turning recording %s", on ? "on" : "off");
    unsigned v = 0;
    bool a = false, m = false;
    whichTracksToRecord(v, a, m);
    logger_->Information("%s recording video=%d audio=%d metadata=%d", on ? "Is" : "Not",
                         static_cast<int>(v), a ? 1 : 0, m ? 1 : 0);
    vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
    try {
      status = on ? vmark_api_recording_control_set_recording_streams_send(
                        ctrl_cookie_, target_.c_str(), v, a ? 1 : 0, m ? 1 : 0)
                  : vmark_api_recording_control_set_recording_streams_send(
                        ctrl_cookie_, target_.c_str(), 0, 0, 0);
    } catch (...) {
      status = VMARK_CORE_STATUS_IPC_FAILED;
    }
    if (status != VMARK_CORE_STATUS_NO_ERROR)
      logger_->Error("Could not change recording state to %s", on ? "Active" : "Idle");
  } catch (const std::exception& e) {
    logger_->Error("Could not apply the recording job: %s", e.what());
  } catch (...) {
    logger_->Error("Could not apply the recording job");
  }
}

void RecordingControlImp::whichTracksToRecord(unsigned& videoStream, bool& audio,
                                              bool& metadata) const {
  videoStream = 0;
  audio = false;
  metadata = false;
  PrivateContext ctx(env_);
  unsigned profile_video = 0;
  bool profile_audio = false, profile_metadata = false;
  getProfileStreams(ctx.get(), getMediaProfile(), profile_video, profile_audio, profile_metadata);
  const std::vector<Track> tracks = getJobsRecordedTracks();
  logger_->Debug("%d tracks requested", static_cast<int>(tracks.size()));
  for (const Track& track : tracks) {
    switch (track.type) {
      case tt__TrackType__Video:
        videoStream = profile_video;
        break;
      case tt__TrackType__Audio:
        audio = profile_audio;
        break;
      case tt__TrackType__Metadata:
        metadata = profile_metadata;
        break;
      default:
        logger_->Warning("Got a track type %d from jobs recorded tracks which isn't supported",
                         static_cast<int>(track.type));
    }
  }
}

void RecordingControlImp::deleteJob(SoapContext* ctx) {
  Send(JobStateMessage(Message::Deleted, RecordingState_t()));
  {
    core::IniFile ini;
    ini.SetValue(kGroup, kJobTokenKey, "");
    MergeKeys(ini);
  }
  setRecordingJobModeActive(ctx, false);
  core::IniFile ini;
  for (const char* key : {kUseVideoKey, kUseAudioKey, kUseMetadataKey})
    ini.SetBool(kGroup, key, false);
  MergeKeys(ini);
  job_config_changed_ = false;
}

void RecordingControlImp::flushPendingEvents() {
  if (recording_config_changed_) {
    soap_dom_element* element =
        ElementItem(env_, "tt:RecordingConfiguration", SOAP_TYPE_tt__RecordingConfiguration,
                    [&](SoapContext& ctx) {
                      auto* record = static_cast<tt__RecordingConfiguration*>(
                          ctx.AllocInit(sizeof(tt__RecordingConfiguration)));
                      populateRecordingConfiguration(&ctx, record);
                      return record;
                    });
    Message message(env_, WsTopic(kRecordingConfigTopic, false, nullptr), env_->Now());
    message.AddSource("RecordingToken", getRecordingToken()).AddData("Configuration", element);
    Send(message);
    recording_config_changed_ = false;
  }
  if (job_config_changed_) {
    soap_dom_element* element =
        ElementItem(env_, "tt:RecordingJobConfiguration", SOAP_TYPE_tt__RecordingJobConfiguration,
                    [&](SoapContext& ctx) {
                      auto* record = static_cast<tt__RecordingJobConfiguration*>(
                          ctx.AllocInit(sizeof(tt__RecordingJobConfiguration)));
                      populateRecordingJobConfiguration(&ctx, record);
                      return record;
                    });
    Message message(env_, WsTopic(kJobConfigTopic, false, nullptr), env_->Now());
    message.AddSource("RecordingJobToken", getJobToken()).AddData("Configuration", element);
    Send(message);
    job_config_changed_ = false;
  }
  while (!pending_tracks_.empty()) {
    const std::string token = *pending_tracks_.begin();
    const Track track = findTrack(token.c_str());
    soap_dom_element* element = ElementItem(
        env_, "tt:TrackConfiguration", SOAP_TYPE_tt__TrackConfiguration, [&](SoapContext& ctx) {
          auto* record =
              static_cast<tt__TrackConfiguration*>(ctx.AllocInit(sizeof(tt__TrackConfiguration)));
          record->TrackType = track.type;
          record->Description = ctx.new_string(track.description);
          return record;
        });
    Message message(env_, WsTopic(kTrackConfigTopic, false, nullptr), env_->Now());
    message.AddSource("RecordingToken", getRecordingToken())
        .AddSource("TrackToken", token)
        .AddData("Configuration", element);
    Send(message);
    pending_tracks_.erase(pending_tracks_.begin());
  }
}

void RecordingControlImp::getProfileStreams(SoapContext* ctx, const std::string& profileToken,
                                            unsigned& videoStream, bool& audio,
                                            bool& metadata) const {
  videoStream = 0;
  audio = false;
  metadata = false;
  onvif::MediaHelper helper(ctx);
  StreamDescription video(tMedia::kVideo, tStream::kFirst);
  if (helper.TryGetVideoEncoderConfigFromProfile(profileToken, video)) {
    if (video.getStreamType() == tStream::kFirst)
      videoStream = 1;
    else if (video.getStreamType() == tStream::kSecond)
      videoStream = 2;
  }
  logger_->Debug("videoStream %d", static_cast<int>(videoStream));
  StreamDescription sound(tMedia::kAudio, tStream::kFirst);
  audio = helper.TryGetAudioEncoderConfigFromProfile(profileToken, sound);
  // A profile's metadata is never recorded.
  logger_->Debug("Profile '%s': video=%s audio=%d metadata=%d", profileToken.c_str(),
                 videoStream == 1 ? "primary" : "secondary", audio ? 1 : 0, metadata ? 1 : 0);
}

bool RecordingControlImp::canRecordProfile(SoapContext* ctx,
                                           const std::string& profileToken) const {
  onvif::MediaHelper helper(ctx);
  const std::vector<Track> tracks = getTracks();
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
    StreamDescription stream(it->type == tt__TrackType__Audio ? tMedia::kAudio : tMedia::kVideo,
                             tStream::kFirst);
    if (it->type == tt__TrackType__Audio) {
      if (helper.TryGetAudioEncoderConfigFromProfile(profileToken, stream)) {
        if (stream.getEncodingType() != StreamDescription::kEncodingPcmU) {
          logger_->Debug("Audio encoder in profile %s isn't g711", profileToken.c_str());
          return false;
        }
      } else {
        logger_->Debug("Audio encoder isn't included in profile %s", profileToken.c_str());
      }
    } else if (it->type == tt__TrackType__Video) {
      if (helper.TryGetVideoEncoderConfigFromProfile(profileToken, stream)) {
        if (stream.getEncodingType() != StreamDescription::kEncodingH264) {
          logger_->Debug("Video encoder on profile %s isn't h.264", profileToken.c_str());
          return false;
        }
      } else {
        logger_->Debug("Video encoder isn't included in profile %s", profileToken.c_str());
      }
    }
  }
  return true;
}

std::vector<std::string> RecordingControlImp::getCompatibleMediaProfiles(SoapContext* ctx) const {
  std::vector<std::string> profiles;
  try {
    onvif::MediaProfiles().GatherAllProfiles(profiles);
  } catch (...) {
    logger_->Error("MediaHelper.GetMediaProfiles() failed");
    return {};
  }
  std::vector<std::string> compatible;
  for (const std::string& profile : profiles) {
    if (canRecordProfile(ctx, profile))
      compatible.push_back(profile);
  }
  return compatible;
}

bool RecordingControlImp::recordingSourceMatches(const tt__SourceReference& source) const {
  if (source.Type != nullptr && std::string(source.Type) != kProfileReferenceType)
    return false;
  if (source.Token == nullptr)
    return false;
  return getMediaProfile() == source.Token;
}

void RecordingControlImp::populateRecordingSource(SoapContext* ctx,
                                                  tt__RecordingSourceInformation* record) const {
  const recording::SourceInformation_t source = getSource();
  record->SourceId = ctx->new_string(source.sourceId);
  record->Name = ctx->new_string(source.name);
  record->Location = ctx->new_string(source.location);
  record->Description = ctx->new_string(source.description);
  record->Address = ctx->new_string(source.address);
}

void RecordingControlImp::populateRecordingConfiguration(SoapContext* ctx,
                                                         tt__RecordingConfiguration* record) const {
  record->Source = static_cast<tt__RecordingSourceInformation*>(
      ctx->AllocInit(sizeof(tt__RecordingSourceInformation)));
  populateRecordingSource(ctx, record->Source);
  record->Content = ctx->new_string(getDescription());
  record->MaximumRetentionTime = ctx->new_string(getMaxRetentionTime().ToString());
}

void RecordingControlImp::populateRecordingJobConfiguration(
    SoapContext* ctx, tt__RecordingJobConfiguration* record) const {
  const core::IniFile ini = Fetch();
  record->RecordingToken = ctx->new_string(getRecordingToken());
  record->Mode = ctx->new_string(Value(ini, kJobModeKey, "Idle") == "Active" ? "Active" : "Idle");
  record->Priority = ini.GetIntOrDefault(kGroup, kJobPriorityKey, 1);
  record->__sizeSource = 1;
  record->Source =
      static_cast<tt__RecordingJobSource*>(ctx->AllocInit(sizeof(tt__RecordingJobSource)));
  record->Source->SourceToken =
      static_cast<tt__SourceReference*>(ctx->AllocInit(sizeof(tt__SourceReference)));
  record->Source->SourceToken->Token = ctx->new_string(Value(ini, kProfileKey));
  record->Source->SourceToken->Type = ctx->new_string(kProfileReferenceType);
  const std::vector<Track> tracks = getJobsRecordedTracks();
  if (!tracks.empty()) {
    record->Source->__sizeTracks = static_cast<int>(tracks.size());
    record->Source->Tracks = static_cast<tt__RecordingJobTrack*>(
        ctx->AllocInit(static_cast<unsigned>(sizeof(tt__RecordingJobTrack) * tracks.size())));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      record->Source->Tracks[i].SourceTag = ctx->new_string(tracks[i].token);
      record->Source->Tracks[i].Destination = ctx->new_string(tracks[i].token);
    }
  }
}

void RecordingControlImp::populateRecordingJobStateInformation(
    SoapContext* ctx, tt__RecordingJobStateInformation* record,
    const RecordingState_t& state) const {
  const char* job_state = recording::RecordingTriStateText(getRecordingJobState(state));
  record->RecordingToken = ctx->new_string(getRecordingToken());
  record->State = ctx->new_string(job_state);
  record->__sizeSources = 1;
  record->Sources = static_cast<tt__RecordingJobStateSource*>(
      ctx->AllocInit(sizeof(tt__RecordingJobStateSource)));
  tt__RecordingJobStateSource& source = record->Sources[0];
  source.SourceToken =
      static_cast<tt__SourceReference*>(ctx->AllocInit(sizeof(tt__SourceReference)));
  source.SourceToken->Token = ctx->new_string(getMediaProfile());
  source.SourceToken->Type = ctx->new_string(kProfileReferenceType);
  source.State = ctx->new_string(job_state);
  source.Tracks = static_cast<tt__RecordingJobStateTracks*>(
      ctx->AllocInit(sizeof(tt__RecordingJobStateTracks)));
  const std::vector<Track> tracks = getJobsRecordedTracks();
  if (tracks.empty())
    return;
  source.Tracks->Track = static_cast<tt__RecordingJobStateTrack*>(
      ctx->AllocInit(static_cast<unsigned>(sizeof(tt__RecordingJobStateTrack) * tracks.size())));
  for (const Track& track : tracks) {
    RecordingTriState kind_state;
    const std::string* error;
    switch (track.type) {
      case tt__TrackType__Video:
        kind_state = state.videoState;
        error = &state.videoError;
        break;
      case tt__TrackType__Audio:
        kind_state = state.audioState;
        error = &state.audioError;
        break;
      case tt__TrackType__Metadata:
        kind_state = state.metadataState;
        error = &state.metadataError;
        break;
      default:
        logger_->Warning("Unknown track type %d in %s", static_cast<int>(track.type),
                         "populateRecordingJobStateInformation");
        continue;
    }
    tt__RecordingJobStateTrack& out = source.Tracks->Track[source.Tracks->__sizeTrack++];
    out.SourceTag = ctx->new_string(track.token);
    out.Destination = ctx->new_string(track.token);
    out.State = ctx->new_string(recording::RecordingTriStateText(kind_state));
    if (!error->empty())
      out.Error = ctx->new_string(*error);
  }
}

Message RecordingControlImp::JobStateMessage(int operation, const RecordingState_t& state) const {
  logger_->Debug("Sending job/state event video=%d audio=%d metadata=%d",
                 static_cast<int>(state.videoState), static_cast<int>(state.audioState),
                 static_cast<int>(state.metadataState));
  const RecordingTriState job_state = getRecordingJobState(state);
  soap_dom_element* element =
      ElementItem(env_, "tt:RecordingJobStateInformation",
                  SOAP_TYPE_tt__RecordingJobStateInformation, [&](SoapContext& ctx) {
                    auto* record = static_cast<tt__RecordingJobStateInformation*>(
                        ctx.AllocInit(sizeof(tt__RecordingJobStateInformation)));
                    populateRecordingJobStateInformation(&ctx, record, state);
                    return record;
                  });
  Message message(env_, WsTopic(kJobStateTopic, false, nullptr), env_->Now());
  message.SetOperation(static_cast<Message::Operation>(operation))
      .AddSource("RecordingJobToken", getJobToken())
      .AddData("State", std::string(recording::RecordingTriStateText(job_state)))
      .AddData("Information", element);
  return message;
}

Message RecordingControlImp::RecordingStateMessage(int operation, bool is_recording) const {
  Message message(env_, WsTopic(kRecordingStateTopic, false, nullptr), env_->Now());
  message.SetOperation(static_cast<Message::Operation>(operation))
      .AddSource("RecordingToken", getRecordingToken())
      .AddData("IsRecording", std::string(is_recording ? "true" : "false"));
  return message;
}

Message RecordingControlImp::TrackStateMessage(int operation, const std::string& token,
                                               bool present) const {
  Message message(env_, WsTopic(kTrackStateTopic, false, nullptr), env_->Now());
  message.SetOperation(static_cast<Message::Operation>(operation))
      .AddSource("RecordingToken", getRecordingToken())
      .AddSource("Track", token)
      .AddData("IsDataPresent", std::string(present ? "true" : "false"));
  return message;
}

void RecordingControlImp::Send(const Message& message) const {
  manager_->OnMessage(message);
}

std::vector<Message> RecordingControlImp::GetPropertyEvents() {
  std::vector<Message> messages;
  try {
    const RecordingState_t state = getRecordingState();
    if (hasJob())
      messages.push_back(JobStateMessage(Message::Initialized, state));
    const bool any = state.videoState == recording::Active ||
                     state.audioState == recording::Active ||
                     state.metadataState == recording::Active;
    messages.push_back(RecordingStateMessage(Message::Initialized, any));
    messages.push_back(TrackStateMessage(Message::Initialized, kVideoToken,
                                         state.videoState == recording::Active));
    messages.push_back(TrackStateMessage(Message::Initialized, kAudioToken,
                                         state.audioState == recording::Active));
    messages.push_back(TrackStateMessage(Message::Initialized, kMetaToken,
                                         state.metadataState == recording::Active));
  } catch (const std::exception& e) {
    logger_->Error("No recording property events: %s", e.what());
    messages.clear();
  } catch (...) {
    logger_->Error("No recording property events");
    messages.clear();
  }
  return messages;
}

void RecordingControlImp::RecordingStateChanged(const RecordingState_t& state) {
  logger_->Debug("Got recording state change vmark event - sending ONVIF event");
  const RecordingTriState new_state = getRecordingJobState(state);
  const bool is_recording = state.videoState == recording::Active ||
                            state.audioState == recording::Active ||
                            state.metadataState == recording::Active;
  bool job_changed = false, initialising = false, recording_changed = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    logger_->Debug("Job State: old=%d new=%d init=%d", static_cast<int>(last_job_state_),
                   static_cast<int>(new_state), job_initialising_ ? 1 : 0);
    job_changed = new_state != last_job_state_;
    initialising = job_initialising_;
    last_job_state_ = new_state;
    job_initialising_ = false;
    recording_changed = is_recording != last_is_recording_;
    last_is_recording_ = is_recording;
  }
  if (job_changed) {
    if (hasJob())
      Send(JobStateMessage(initialising ? Message::Initialized : Message::Changed, state));
    else
      logger_->Notice("Not sending recording job state change event because job no longer exists");
  }
  if (recording_changed)
    Send(RecordingStateMessage(Message::Changed, is_recording));
}

void RecordingControlImp::OnRecordingStateChanged(unsigned video_stream, unsigned video_error,
                                                  unsigned char audio, unsigned audio_error,
                                                  unsigned char metadata, unsigned metadata_error,
                                                  void* context) {
  auto* self = static_cast<RecordingControlImp*>(context);
  try {
    self->RecordingStateChanged(recording::MakeRecordingState(
        video_stream, video_error, audio != 0, audio_error, metadata != 0, metadata_error));
  } catch (const std::exception& e) {
    self->logger_->Error("Recording state change not announced: %s", e.what());
  } catch (...) {
    self->logger_->Error("Recording state change not announced");
  }
}

void RecordingControlImp::OnDataDeleted(unsigned track, unsigned start_seconds,
                                        unsigned start_microseconds, unsigned end_seconds,
                                        unsigned end_microseconds, void* context) {
  auto* self = static_cast<RecordingControlImp*>(context);
  try {
    self->logger_->Debug("Got data deleted vmark event - sending ONVIF event");
    Message message(self->env_, WsTopic(kDeleteTrackDataTopic, false, nullptr), self->env_->Now());
    message.AddSource("RecordingToken", self->getRecordingToken())
        .AddSource("TrackToken", TrackTokenOfNumber(track))
        .AddData("StartTime", XsdTime(start_seconds, start_microseconds))
        .AddData("EndTime", XsdTime(end_seconds, end_microseconds));
    self->Send(message);
  } catch (const std::exception& e) {
    self->logger_->Error("Deleted data not announced: %s", e.what());
  } catch (...) {
    self->logger_->Error("Deleted data not announced");
  }
}

void RecordingControlImp::OnDataPresent(unsigned track, unsigned char present, void* context) {
  auto* self = static_cast<RecordingControlImp*>(context);
  try {
    self->Send(self->TrackStateMessage(Message::Changed, TrackTokenOfNumber(track), present != 0));
  } catch (const std::exception& e) {
    self->logger_->Error("Track state not announced: %s", e.what());
  } catch (...) {
    self->logger_->Error("Track state not announced");
  }
}

}  // namespace tavik::vorlan
