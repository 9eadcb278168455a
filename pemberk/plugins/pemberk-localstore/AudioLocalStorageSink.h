#pragma once

#include "LocalStorageSink.h"

namespace tavik::pemberk {

// Records the audio stream into the recording's audio track, every buffer a
// sync point; the track's info entry (format, bits, channels, rate) is
// rewritten, with a new segment, whenever one of them changes.
// Pipeline thread, except registering with the recording control object.
class AudioLocalStorageSink : public LocalStorageSink {
 public:
  AudioLocalStorageSink(PemberkEnv* env, const IPluginConfiguration& config);
  ~AudioLocalStorageSink() override;
  int recordToTrack(const Buffer& buffer, bool syncPoint, vmark::trackvault::Track& track) override;

 private:
  image_data_type lastFormat = IMAGELINK_FOURCC('U', 'N', 'K', 'N');
  int lastBitsPerSample = 0;
  int lastNumChannels = 0;
  int lastSampleFrequency = 0;
};

// Records the metadata stream into the recording's metadata track; buffers
// that start a document ("startOfDocument" present) are sync points.
class MetadataLocalStorageSink : public LocalStorageSink {
 public:
  MetadataLocalStorageSink(PemberkEnv* env, const IPluginConfiguration& config);
  ~MetadataLocalStorageSink() override;
  int recordToTrack(const Buffer& buffer, bool syncPoint, vmark::trackvault::Track& track) override;
};

}  // namespace tavik::pemberk
