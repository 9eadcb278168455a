#include "tavik/vorlan/onvif/search/RecordingInfoImp.h"

#include <sys/time.h>

#include <set>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/SoapIO.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/recording_information_initiator.h"

namespace tavik::vorlan::onvif::search {

namespace {

const char* kInitText =
    "Failed vmark api call: vmark_api_recording_information_initiator_init( "
    "_pEnv->getVmarkLogCookie(), &_infoApiCookie, NO_REGISTER_EVENTS, NULL)";
const char* kDeinitText =
    "Failed vmark api call: vmark_api_recording_information_initiator_deinit(_infoApiCookie)";
const char* kVideoText =
    "Failed vmark api call: vmark_api_recording_information_get_video_attributes_send( "
    "_infoApiCookie, _infoApiTargetName, time.tv_sec, time.tv_usec, &attrib.bitrate, "
    "&attrib.width, &attrib.height, &encoding, &attrib.framerate, &earliestSec, &earliestUsec, "
    "&latestSec, &latestUsec)";
const char* kAudioText =
    "Failed vmark api call: vmark_api_recording_information_get_audio_attributes_send( "
    "_infoApiCookie, _infoApiTargetName, time.tv_sec, time.tv_usec, &attrib.bitrate, "
    "&encoding, &attrib.samplerate, &earliestSec, &earliestUsec, &latestSec, &latestUsec)";

// The XML text of the recording information declares "tt" alone.
const std::set<std::string> kXmlNamespaces = {"tt"};

VorlanTime TimeOf(unsigned seconds, unsigned microseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>(microseconds);
  return VorlanTime(tv);
}

tt__VideoEncoding VideoEncodingOf(unsigned encoding) {
  return encoding == 0 ? tt__VideoEncoding__JPEG : tt__VideoEncoding__H264;
}

tt__AudioEncoding AudioEncodingOf(unsigned encoding) {
  switch (encoding) {
    case 0:
      return tt__AudioEncoding__G711;
    case 1:
      return tt__AudioEncoding__G726;
    default:
      return tt__AudioEncoding__AAC;
  }
}

template <class T>
T* New(SoapContext& ctx) {
  return static_cast<T*>(ctx.AllocInit(sizeof(T)));
}

const ImpRegistration<RecordingInfoImp> kRegistration(&recording_info_imp_new);

}  // namespace

IVorlanService* recording_info_imp_new(VorlanEnv* env) {
  return new RecordingInfoImp(env);
}

RecordingInfoImp::RecordingInfoImp(VorlanEnv* env) : RecordingInfoImp(env, kDefaultTarget) {}

RecordingInfoImp::RecordingInfoImp(VorlanEnv* env, const char* target)
    : logger_(core::Logger::GetLogger("RecordingInfoImp")),
      env_(env),
      target_(target != nullptr ? target : kDefaultTarget) {
  const vmark_core_status status =
      vmark_api_recording_information_initiator_init(nullptr, &info_cookie_, 0, nullptr);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    info_cookie_ = nullptr;
    throw VmarkApiException(kInitText, status);
  }
}

RecordingInfoImp::~RecordingInfoImp() {
  if (info_cookie_ == nullptr)
    return;
  const vmark_core_status status = vmark_api_recording_information_initiator_deinit(info_cookie_);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    logger_->Error("%s (%s)", kDeinitText, vmarkCoreStatusToString(status).c_str());
  info_cookie_ = nullptr;
}

RecordingInfoImp& RecordingInfoImp::Get(VorlanEnv* env) {
  return env->SummonImpAs<RecordingInfoImp>();
}

VorlanTimeRange RecordingInfoImp::getRecordingTimes() const {
  unsigned earliest_s = 0, earliest_us = 0, latest_s = 0, latest_us = 0;
  vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
  try {
    status = vmark_api_recording_information_get_recording_summary_send(
        info_cookie_, target_.c_str(), &earliest_s, &earliest_us, &latest_s, &latest_us);
  } catch (...) {
    status = VMARK_CORE_STATUS_IPC_FAILED;
  }
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    logger_->Error("Client requested recording summary with no recordings");
    throw NoRecordedDataException("Recording has no recorded data");
  }
  return {TimeOf(earliest_s, earliest_us), TimeOf(latest_s, latest_us)};
}

VorlanTimeRange RecordingInfoImp::getTrackTimes(tt__TrackType type) const {
  if (type != tt__TrackType__Video && type != tt__TrackType__Audio &&
      type != tt__TrackType__Metadata)
    throw TrackNotSupportedException("Track type not supported");
  unsigned earliest_s = 0, earliest_us = 0, latest_s = 0, latest_us = 0;
  vmark_core_status status = VMARK_CORE_STATUS_IPC_FAILED;
  try {
    status = vmark_api_recording_information_get_track_summary_send(
        info_cookie_, target_.c_str(), static_cast<unsigned>(type), &earliest_s, &earliest_us,
        &latest_s, &latest_us);
  } catch (...) {
    status = VMARK_CORE_STATUS_IPC_FAILED;
  }
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw NoRecordedDataException("Track has no recorded data");
  return {TimeOf(earliest_s, earliest_us), TimeOf(latest_s, latest_us)};
}

std::vector<recording::Track> RecordingInfoImp::getTracksWithData() const {
  const std::vector<recording::Track> tracks = RecordingControlImp::Get(env_).getTracks();
  std::vector<recording::Track> with_data;
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
    try {
      if (getTrackTimes(it->type).end.GetSeconds() != 0)
        with_data.push_back(*it);
    } catch (const NoRecordedDataException&) {
    } catch (const TrackNotSupportedException&) {
    }
  }
  return with_data;
}

void RecordingInfoImp::populateTrackInformation(SoapContext* ctx, tt__TrackInformation* record,
                                                const recording::Track& track) const {
  const VorlanTimeRange times = getTrackTimes(track.type);
  record->TrackToken = ctx->new_string(track.token);
  record->TrackType = track.type;
  record->Description = ctx->new_string(track.description);
  record->DataFrom = ctx->new_string(times.start.ToXsd(true));
  record->DataTo = ctx->new_string(times.end.ToXsd(true));
}

void RecordingInfoImp::populateRecordingInformation(SoapContext& ctx,
                                                    tt__RecordingInformation* record) const {
  if (record == nullptr) {
    logger_->Error("Null RecordingInformation pointer passed to %s",
                   "populateRecordingInformation");
    return;
  }
  RecordingControlImp& control = RecordingControlImp::Get(env_);
  record->RecordingToken = ctx.new_string(control.getRecordingToken());
  record->Source = New<tt__RecordingSourceInformation>(ctx);
  control.populateRecordingSource(&ctx, record->Source);
  try {
    const VorlanTimeRange times = getRecordingTimes();
    record->EarliestRecording = ctx.new_string(times.start.ToXsd(true));
    record->LatestRecording = ctx.new_string(times.end.ToXsd(true));
  } catch (const NoRecordedDataException&) {
    logger_->Information("In populating recording information, no data has been recorded");
  }
  record->Content = ctx.new_string(control.getDescription());

  const std::vector<recording::Track> tracks = getTracksWithData();
  record->__sizeTrack = 0;
  if (!tracks.empty()) {
    record->Track = static_cast<tt__TrackInformation*>(
        ctx.AllocInit(tracks.size() * sizeof(tt__TrackInformation)));
    for (const recording::Track& track : tracks) {
      // A track whose data went between the two questions is left out.
      try {
        populateTrackInformation(&ctx, record->Track + record->__sizeTrack, track);
        ++record->__sizeTrack;
      } catch (const NoRecordedDataException&) {
      }
    }
  }

  if (!control.hasJob()) {
    record->RecordingStatus = tt__RecordingStatus__Initiated;
  } else {
    const recording::RecordingTriState state =
        control.getRecordingJobState(control.getRecordingState());
    record->RecordingStatus =
        state == recording::Active ? tt__RecordingStatus__Recording : tt__RecordingStatus__Stopped;
  }
}

std::string RecordingInfoImp::getRecordingInformationXml() const {
  auto& io = env_->SummonImpAs<imp::SoapIO>();
  struct soap* generator = io.GetXmlGenerator();
  if (generator == nullptr)
    throw osa::Exception("No XML generator");
  tt__RecordingInformation* record = nullptr;
  try {
    SoapContext ctx(generator, kXmlNamespaces);
    record = New<tt__RecordingInformation>(ctx);
    populateRecordingInformation(ctx, record);
  } catch (...) {
    imp::SoapIO::Destroy(generator, false);
    throw;
  }
  return io.FreeXmlGenerator(generator, record, "tt:RecordingInformation",
                             SOAP_TYPE_tt__RecordingInformation);
}

VideoTrackAttributes RecordingInfoImp::getVideoAttributes(VorlanTime& time) const {
  const timeval tv = time.ToTimeval();
  VideoTrackAttributes attrib;
  unsigned encoding = 0, from_s = 0, from_us = 0, until_s = 0, until_us = 0;
  const vmark_core_status status = vmark_api_recording_information_get_video_attributes_send(
      info_cookie_, target_.c_str(), static_cast<unsigned>(tv.tv_sec),
      static_cast<unsigned>(tv.tv_usec), &attrib.bitrate, &attrib.width, &attrib.height, &encoding,
      &attrib.framerate, &from_s, &from_us, &until_s, &until_us);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kVideoText, status);
  attrib.valid = {TimeOf(from_s, from_us), TimeOf(until_s, until_us)};
  attrib.encoding = VideoEncodingOf(encoding);
  return attrib;
}

AudioTrackAttributes RecordingInfoImp::getAudioAttributes(VorlanTime& time) const {
  const timeval tv = time.ToTimeval();
  AudioTrackAttributes attrib;
  unsigned encoding = 0, from_s = 0, from_us = 0, until_s = 0, until_us = 0;
  const vmark_core_status status = vmark_api_recording_information_get_audio_attributes_send(
      info_cookie_, target_.c_str(), static_cast<unsigned>(tv.tv_sec),
      static_cast<unsigned>(tv.tv_usec), &attrib.bitrate, &encoding, &attrib.samplerate, &from_s,
      &from_us, &until_s, &until_us);
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(kAudioText, status);
  attrib.valid = {TimeOf(from_s, from_us), TimeOf(until_s, until_us)};
  attrib.encoding = AudioEncodingOf(encoding);
  return attrib;
}

std::vector<eventing::Message> RecordingInfoImp::GetPropertyEvents() {
  return {};
}

}  // namespace tavik::vorlan::onvif::search
