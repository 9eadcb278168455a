#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "soapStub.h"
#include "tavik/vorlan/IVorlanService.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class SoapContext;
class VorlanEnv;

// A span of recorded time: the earlier moment, then the later.
struct VorlanTimeRange {
  VorlanTime start;
  VorlanTime end;
};

namespace onvif::search {

struct VideoTrackAttributes {
  VorlanTimeRange valid;  // valid from, valid until
  unsigned bitrate = 0;
  double framerate = 0;
  unsigned width = 0;
  unsigned height = 0;
  tt__VideoEncoding encoding = tt__VideoEncoding__JPEG;
};

struct AudioTrackAttributes {
  VorlanTimeRange valid;  // valid from, valid until
  unsigned bitrate = 0;
  double samplerate = 0;
  tt__AudioEncoding encoding = tt__AudioEncoding__G711;
};

// The recording (or the asked track) holds nothing the catalogue can tell.
class NoRecordedDataException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A track type the catalogue has no number for.
class TrackNotSupportedException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What has been recorded, asked of the recording catalogue over the IPC
// target "recording_information" at every call (nothing is cached) and
// combined with the recording model of RecordingControlImp into
// tt:RecordingInformation records.
//
// Thread-safe: no mutable state of its own; used by the SOAP thread and by
// the search jobs' IPC event thread, each call one exchange on the object's
// one initiator. Each exchange waits up to 5 s for the catalogue.
class RecordingInfoImp : public IVorlanService {
 public:
  static constexpr const char* kDefaultTarget = "recording_information";

  // Throws VmarkApiException when the initiator cannot be made.
  explicit RecordingInfoImp(VorlanEnv* env);
  RecordingInfoImp(VorlanEnv* env, const char* target);
  ~RecordingInfoImp() override;
  RecordingInfoImp(const RecordingInfoImp&) = delete;
  RecordingInfoImp& operator=(const RecordingInfoImp&) = delete;

  // The environment's object, made on first use. Throws "Invalid type
  // registered for imp<type>" when another class holds the type.
  static RecordingInfoImp& Get(VorlanEnv* env);

  // Throw NoRecordedDataException on every failure of the catalogue.
  VorlanTimeRange getRecordingTimes() const;
  // Also throws TrackNotSupportedException for Extended (before any call).
  VorlanTimeRange getTrackTimes(tt__TrackType type) const;
  // AUDIO001 before VIDEO001, each only when its latest time is past the
  // epoch; the metadata track never.
  std::vector<recording::Track> getTracksWithData() const;

  // Throws NoRecordedDataException when the track holds nothing.
  void populateTrackInformation(SoapContext* ctx, tt__TrackInformation* record,
                                const recording::Track& track) const;
  // Times absent without recorded data; with a job, the recorder's state is
  // read (VmarkApiException on failure).
  void populateRecordingInformation(SoapContext& ctx, tt__RecordingInformation* record) const;
  // The record as the element tt:RecordingInformation, declaring "tt" alone.
  std::string getRecordingInformationXml() const;

  // Throw VmarkApiException when the catalogue fails.
  VideoTrackAttributes getVideoAttributes(VorlanTime& time) const;
  AudioTrackAttributes getAudioAttributes(VorlanTime& time) const;

  // The object offers no property events.
  std::vector<eventing::Message> GetPropertyEvents();

 private:
  core::Logger* logger_;
  VorlanEnv* env_;
  void* info_cookie_ = nullptr;
  std::string target_;
};

// The factory the service registry holds.
IVorlanService* recording_info_imp_new(VorlanEnv* env);

}  // namespace onvif::search
}  // namespace tavik::vorlan
