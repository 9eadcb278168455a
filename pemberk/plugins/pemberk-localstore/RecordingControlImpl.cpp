#include "RecordingControlImpl.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <cstdint>

#include "LocalStorageSink.h"
#include "tavik/pemberk/RecordingManager.h"

namespace tavik::pemberk {

RecordingControlImpl::RecordingControlImpl(void* context)
    : VmarkApiRecordingControlTargetImplBase(context) {}

RecordingControlImpl::~RecordingControlImpl() = default;

bool RecordingControlImpl::getRecordingEnabled(const LocalStorageSink* sink) {
  return sink != nullptr && sink->isRecordingEnabled();
}

void RecordingControlImpl::setRecordingEnabled(LocalStorageSink* sink, bool enabled) {
  if (sink != nullptr) {
    sink->setRecordingEnabled(enabled);
  }
}

unsigned int RecordingControlImpl::getRecordingError(const LocalStorageSink* sink) {
  return sink == nullptr ? kRecordingErrorNone : sink->getRecordingErrorState();
}

vmark_core_status RecordingControlImpl::setRecordingStreams(unsigned int video_stream,
                                                           unsigned char audio_stream,
                                                           unsigned char metadata_stream) {
  unsigned int video_before = 0, video_err = 0, audio_err = 0, metadata_err = 0;
  unsigned char audio_before = 0, metadata_before = 0;
  getCurrentRecordingState(&video_before, &video_err, &audio_before, &audio_err, &metadata_before,
                           &metadata_err);
  vmark_core_status result = VMARK_CORE_STATUS_NO_ERROR;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    try {
      switch (video_stream) {
        case kNoStream:
          setRecordingEnabled(primaryVideoSink, false);
          setRecordingEnabled(secondaryVideoSink, false);
          break;
        case kPrimaryStream:
          setRecordingEnabled(secondaryVideoSink, false);
          setRecordingEnabled(primaryVideoSink, true);
          break;
        case kSecondaryStream:
          setRecordingEnabled(primaryVideoSink, false);
          setRecordingEnabled(secondaryVideoSink, true);
          break;
        default:
          result = VMARK_CORE_STATUS_INVALID_PARAMS;
          break;
      }
      setRecordingEnabled(audioSink, audio_stream != 0);
      setRecordingEnabled(metadataSink, metadata_stream != 0);
    } catch (const std::exception& e) {
      log(VMARK_CORE_LOG_PRIORITY_ERR, "setRecordingStreams: %s", e.what());
      result = VMARK_CORE_STATUS_INTERNAL_EXCEPTION_CAUGHT;
    }
  }
  if (result != VMARK_CORE_STATUS_NO_ERROR) {
    return result;
  }
  unsigned int video_after = 0;
  unsigned char audio_after = 0, metadata_after = 0;
  getCurrentRecordingState(&video_after, &video_err, &audio_after, &audio_err, &metadata_after,
                           &metadata_err);
  if (video_after != video_before || audio_after != audio_before ||
      metadata_after != metadata_before) {
    sendEventRecordingStateChanged(video_after, video_err, audio_after, audio_err, metadata_after,
                                   metadata_err);
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingControlImpl::getCurrentRecordingState(
    unsigned int* video_stream, unsigned int* video_stream_err, unsigned char* audio_stream,
    unsigned int* audio_stream_err, unsigned char* metadata_stream,
    unsigned int* metadata_stream_err) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (getRecordingEnabled(primaryVideoSink)) {
    *video_stream = kPrimaryStream;
    *video_stream_err = getRecordingError(primaryVideoSink);
  } else if (getRecordingEnabled(secondaryVideoSink)) {
    *video_stream = kSecondaryStream;
    *video_stream_err = getRecordingError(secondaryVideoSink);
  } else {
    *video_stream = kNoStream;
    *video_stream_err = 0;
  }
  const bool audio = getRecordingEnabled(audioSink);
  *audio_stream = audio ? 1 : 0;
  *audio_stream_err = audio ? getRecordingError(audioSink) : 0;
  const bool metadata = getRecordingEnabled(metadataSink);
  *metadata_stream = metadata ? 1 : 0;
  *metadata_stream_err = metadata ? getRecordingError(metadataSink) : 0;
  return VMARK_CORE_STATUS_NO_ERROR;
}

void RecordingControlImpl::notifyRecordingStateChanged() {
  unsigned int video = 0, video_err = 0, audio_err = 0, metadata_err = 0;
  unsigned char audio = 0, metadata = 0;
  getCurrentRecordingState(&video, &video_err, &audio, &audio_err, &metadata, &metadata_err);
  sendEventRecordingStateChanged(video, video_err, audio, audio_err, metadata, metadata_err);
}

vmark_core_status RecordingControlImpl::getMaxRetentionTime(unsigned int* duration_seconds,
                                                           unsigned int* duration_microseconds) {
  const std::int64_t d = RecordingManager::getMaxRetentionTime().total_microseconds();
  *duration_seconds = static_cast<unsigned int>(d / 1000000);
  *duration_microseconds = static_cast<unsigned int>(d % 1000000);
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingControlImpl::setMaxRetentionTime(unsigned int duration_seconds,
                                                           unsigned int duration_microseconds) {
  const std::int64_t d =
      static_cast<std::int64_t>(static_cast<std::int32_t>(duration_seconds)) * 1000000 +
      static_cast<std::int64_t>(duration_microseconds);
  if (d < 0) {
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  RecordingManager::setMaxRetentionTime(boost::posix_time::microseconds(d));
  return VMARK_CORE_STATUS_NO_ERROR;
}

vmark_core_status RecordingControlImpl::clearRecordings() {
  RecordingManager::instance()->clearAll();
  return VMARK_CORE_STATUS_NO_ERROR;
}

}  // namespace tavik::pemberk
