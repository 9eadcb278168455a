#include "AudioLocalStorageSink.h"

#include "RecordingControlImpl.h"
#include "tavik/pemberk/RecordingManager.h"

namespace tavik::pemberk {

namespace {

RecordingTrack* TrackOf(int type) {
  try {
    RecordingManager* manager = RecordingManager::instance();
    return type == kAudio ? manager->_audioTrack.get() : manager->_metadataTrack.get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A property the format lacks counts as 0.
int FormatInt(const BufferFormat& format, const char* name) {
  int value = 0;
  format.Get(name, value);
  return value;
}

}  // namespace

AudioLocalStorageSink::AudioLocalStorageSink(PemberkEnv* env, const IPluginConfiguration& config)
    : LocalStorageSink(env, config, TrackOf(kAudio)) {
  std::lock_guard<std::mutex> lock(_recordingControlImpl->sinkMutex);
  _recordingControlImpl->audioSink = this;
}

AudioLocalStorageSink::~AudioLocalStorageSink() {
  if (_recordingControlImpl) {
    std::lock_guard<std::mutex> lock(_recordingControlImpl->sinkMutex);
    _recordingControlImpl->audioSink = nullptr;
  }
}

int AudioLocalStorageSink::recordToTrack(const Buffer& buffer, bool syncPoint,
                                         vmark::trackvault::Track& track) {
  const BufferFormat& format = buffer.GetFormat();
  const image_data_type code = format.GetFormat();
  const int bits = FormatInt(format, "Bits");
  const int channels = FormatInt(format, "Channels");
  const int samples = FormatInt(format, "Samples");
  if (code != lastFormat || bits != lastBitsPerSample || channels != lastNumChannels ||
      samples != lastSampleFrequency) {
    RecordingManager::InfoMap info;
    info[RecordingManager::kAudioBitsPerSample] = std::to_string(lastBitsPerSample = bits);
    info[RecordingManager::kAudioNumChannels] = std::to_string(lastNumChannels = channels);
    info[RecordingManager::kAudioSamplingFrequency] = std::to_string(lastSampleFrequency = samples);
    info[RecordingManager::kAudioBufferFormat] = std::to_string(lastFormat = code);
    std::string text;
    RecordingManager::serializeTrackInfo(info, text);
    logger_->Debug("new audio info: %s", text.c_str());
    onRecordingPaused(true);
    onRecordingResumed(true);
    track.setInfo<std::string>(text);
  }
  return LocalStorageSink::recordToTrack(buffer, syncPoint, track);
}

MetadataLocalStorageSink::MetadataLocalStorageSink(PemberkEnv* env,
                                                   const IPluginConfiguration& config)
    : LocalStorageSink(env, config, TrackOf(kMetadata)) {
  std::lock_guard<std::mutex> lock(_recordingControlImpl->sinkMutex);
  _recordingControlImpl->metadataSink = this;
}

MetadataLocalStorageSink::~MetadataLocalStorageSink() {
  if (_recordingControlImpl) {
    std::lock_guard<std::mutex> lock(_recordingControlImpl->sinkMutex);
    _recordingControlImpl->metadataSink = nullptr;
  }
}

int MetadataLocalStorageSink::recordToTrack(const Buffer& buffer, bool /*syncPoint*/,
                                            vmark::trackvault::Track& track) {
  return LocalStorageSink::recordToTrack(
      buffer, buffer.GetMetadata().Contains("startOfDocument"), track);
}

}  // namespace tavik::pemberk
