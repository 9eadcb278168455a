#include "tavik/pemberk/RecordingInformationImpl.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <stdexcept>

#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/RecordingManager.h"
#include "tavik/pemberk/RecordingTrack.h"

namespace tavik::pemberk {

namespace pt = boost::posix_time;
namespace tv = vmark::trackvault;

namespace {

// H264 as a little-endian four-character code.
constexpr unsigned int kH264Encoding = 875967048;

unsigned int ParseUnsigned(const std::string& text) {
  return boost::lexical_cast<unsigned int>(text);
}

RecordingTrack* MediaTrack(RecordingManager* manager, unsigned int track) {
  switch (track) {
    case kVideo:
      return manager->_videoTrack.get();
    case kAudio:
      return manager->_audioTrack.get();
    case kMetadata:
      return manager->_metadataTrack.get();
    default:
      return nullptr;
  }
}

}  // namespace

RecordingInformationImpl::RecordingInformationImpl(void* context)
    : VmarkApiRecordingInformationTargetImplBase(context) {}

RecordingInformationImpl::~RecordingInformationImpl() = default;

void RecordingInformationImpl::updateRange(const pt::ptime& start, const pt::ptime& end,
                                           unsigned int* start_seconds,
                                           unsigned int* start_microseconds,
                                           unsigned int* end_seconds,
                                           unsigned int* end_microseconds) {
  ToIpcTime(start, start_seconds, start_microseconds);
  ToIpcTime(end, end_seconds, end_microseconds);
}

void RecordingInformationImpl::updateInfoRange(const pt::ptime& from, unsigned int* from_seconds,
                                               unsigned int* from_microseconds,
                                               const pt::ptime& until,
                                               unsigned int* until_seconds,
                                               unsigned int* until_microseconds) {
  updateRange(from, until, from_seconds, from_microseconds, until_seconds, until_microseconds);
  const tavik::osa::TimeStruct a(*from_seconds, *from_microseconds);
  const tavik::osa::TimeStruct b(*until_seconds, *until_microseconds);
  *from_seconds = a.GetSeconds();
  *from_microseconds = a.GetMicroseconds();
  *until_seconds = b.GetSeconds();
  *until_microseconds = b.GetMicroseconds();
}

void RecordingInformationImpl::updateEmptyRange(unsigned int* a, unsigned int* b, unsigned int* c,
                                                unsigned int* d) {
  *a = 0;
  *b = 0;
  *c = 0;
  *d = 0;
}

vmark_core_status RecordingInformationImpl::getRecordingSummary(
    unsigned int* earliest_seconds, unsigned int* earliest_microseconds,
    unsigned int* latest_seconds, unsigned int* latest_microseconds) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  updateEmptyRange(earliest_seconds, earliest_microseconds, latest_seconds, latest_microseconds);
  pt::ptime earliest;
  pt::ptime latest;
  if (manager->getRecordingTimePeriod(earliest, latest)) {
    updateRange(earliest, latest, earliest_seconds, earliest_microseconds, latest_seconds,
                latest_microseconds);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingInformationImpl::getTrackSummary(unsigned int track,
                                                            unsigned int* earliest_seconds,
                                                            unsigned int* earliest_microseconds,
                                                            unsigned int* latest_seconds,
                                                            unsigned int* latest_microseconds) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "getTrackSummary");
  RecordingTrack* recording_track = MediaTrack(manager, track);
  if (recording_track == nullptr) {
    updateEmptyRange(earliest_seconds, earliest_microseconds, latest_seconds, latest_microseconds);
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  pt::ptime first;
  pt::ptime last;
  if (recording_track->getRecordingTimePeriod(first, last)) {
    updateRange(first, last, earliest_seconds, earliest_microseconds, latest_seconds,
                latest_microseconds);
  } else {
    updateEmptyRange(earliest_seconds, earliest_microseconds, latest_seconds, latest_microseconds);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingInformationImpl::getVideoAttributes(
    unsigned int time_seconds, unsigned int time_microseconds, unsigned int* bitrate,
    unsigned int* width, unsigned int* height, unsigned int* encoding, double* framerate,
    unsigned int* valid_from_seconds, unsigned int* valid_from_microseconds,
    unsigned int* valid_until_seconds, unsigned int* valid_until_microseconds) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  updateEmptyRange(valid_from_seconds, valid_from_microseconds, valid_until_seconds,
                   valid_until_microseconds);
  const pt::ptime t = FromIpcTime(time_seconds, time_microseconds);
  try {
    std::map<std::string, std::string> info;
    pt::ptime from;
    pt::ptime until;
    manager->_videoTrack->getTrackInfoAt(t, info, from, until);
    *bitrate = ParseUnsigned(info.at(RecordingManager::kVideoBitrate));
    *width = ParseUnsigned(info.at(RecordingManager::kVideoWidth));
    *height = ParseUnsigned(info.at(RecordingManager::kVideoHeight));
    if (ParseUnsigned(info.at(RecordingManager::kVideoEncoding)) != kH264Encoding) {
      throw std::runtime_error("Unsupported recording format encountered");
    }
    *encoding = 1;
    *framerate = ParseUnsigned(info.at(RecordingManager::kVideoFrameRateMilliHz)) / 1000.0;
    updateInfoRange(from, valid_from_seconds, valid_from_microseconds, until, valid_until_seconds,
                    valid_until_microseconds);
  } catch (const std::exception& e) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "Error fetching video track info: %s", e.what());
    updateEmptyRange(valid_from_seconds, valid_from_microseconds, valid_until_seconds,
                     valid_until_microseconds);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingInformationImpl::getAudioAttributes(
    unsigned int time_seconds, unsigned int time_microseconds, unsigned int* bitrate,
    unsigned int* encoding, double* samplerate, unsigned int* valid_from_seconds,
    unsigned int* valid_from_microseconds, unsigned int* valid_until_seconds,
    unsigned int* valid_until_microseconds) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  updateEmptyRange(valid_from_seconds, valid_from_microseconds, valid_until_seconds,
                   valid_until_microseconds);
  *bitrate = 64000;
  *encoding = 0;
  *samplerate = 8000.0;
  const pt::ptime t = FromIpcTime(time_seconds, time_microseconds);
  try {
    std::map<std::string, std::string> info;
    pt::ptime from;
    pt::ptime until;
    manager->_audioTrack->getTrackInfoAt(t, info, from, until);
    const unsigned int bits = ParseUnsigned(info.at(RecordingManager::kAudioBitsPerSample));
    const unsigned int channels = ParseUnsigned(info.at(RecordingManager::kAudioNumChannels));
    const unsigned int frequency =
        ParseUnsigned(info.at(RecordingManager::kAudioSamplingFrequency));
    *samplerate = frequency;
    *bitrate = static_cast<unsigned int>(static_cast<double>(frequency) * (bits * channels));
    *encoding = 0;
    updateInfoRange(from, valid_from_seconds, valid_from_microseconds, until, valid_until_seconds,
                    valid_until_microseconds);
  } catch (const std::exception& e) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "Error fetching audio track info: %s", e.what());
    updateEmptyRange(valid_from_seconds, valid_from_microseconds, valid_until_seconds,
                     valid_until_microseconds);
    *bitrate = 64000;
    *encoding = 0;
    *samplerate = 8000.0;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingInformationImpl::getRecordingState(
    unsigned int time_seconds, unsigned int time_microseconds, unsigned char* is_recording,
    unsigned char* has_video_data, unsigned char* has_audio_data,
    unsigned char* has_metadata_data) {
  RecordingManager* manager = RecordingManager::instance();
  manager->enforceMaxRetentionTime();
  const pt::ptime t = FromIpcTime(time_seconds, time_microseconds);
  pt::ptime earliest;
  pt::ptime latest;
  manager->getRecordingTimePeriod(earliest, latest);
  // An unset earliest compares as later than every time.
  if (earliest.is_not_a_date_time() || t < earliest ||
      (!latest.is_not_a_date_time() && t > latest)) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  *has_video_data = manager->isDataAvailable(t, kVideo) ? 1 : 0;
  *has_audio_data = manager->isDataAvailable(t, kAudio) ? 1 : 0;
  *has_metadata_data = manager->isDataAvailable(t, kMetadata) ? 1 : 0;
  if (*has_video_data != 0 || *has_audio_data != 0 || *has_metadata_data != 0) {
    *is_recording = 1;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  *is_recording = 0;
  RecordingTrack* history = manager->_historyTrack.get();
  std::lock_guard<const tv::Track> lock(*history->track());
  const std::uint32_t h = history->getTrackIndex(t);
  std::map<std::string, std::string> record;
  pt::ptime time;
  manager->getHistoryRecord(h, record, time);
  if (RecordingManager::getEventType(record) == RecordingManager::kRecordingStateEvent) {
    *is_recording =
        boost::lexical_cast<std::int32_t>(record.at(RecordingManager::kRecordingState)) != 0 ? 1
                                                                                            : 0;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

}  // namespace tavik::pemberk
