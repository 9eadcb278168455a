#pragma once

#include <memory>
#include <string>

#include "LocalStorageSink.h"
#include "vmark/rtp/BufferSink.h"
#include "vmark/rtp/H264NalParser.h"

namespace tavik::pemberk {

// Records one H.264 stream into the recording's video track: nothing before
// parameter sets and an access unit led by an I or IDR slice; a record is a
// sync point when it starts with such a slice; the track's info entry
// (format, size, rate, parameter sets) is rewritten on every change, which
// opens a new segment and waits again for parameter sets and an I slice.
// "control.id" 0 makes it the primary video sink, 1 the secondary one.
//
// Pipeline thread, except registering with the recording control object.
class VideoLocalStorageSink : public LocalStorageSink {
 public:
  // Throws std::runtime_error "pemberk.ini configuration error" for another
  // "control.id".
  VideoLocalStorageSink(PemberkEnv* env, const IPluginConfiguration& config);
  ~VideoLocalStorageSink() override;

  void onRecordingPaused(bool silent) override;
  bool isRecordableFormat(image_data_type format) const override;
  int recordToTrack(const Buffer& buffer, bool syncPoint, vmark::trackvault::Track& track) override;
  int recordH264(const Buffer& buffer, vmark::trackvault::Track& track);

  class IFrameFinder : public vmark::rtp::NullBufferSink {
   public:
    explicit IFrameFinder(VideoLocalStorageSink* sink) : sink_(sink) {}
    void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                    bool marker) override;

   private:
    VideoLocalStorageSink* sink_;
  };

 private:
  bool isPrimary;
  int lastBitrate = -1;
  int lastFrameRateMilliHz = -1;
  int lastWidth = -1;
  int lastHeight = -1;
  std::unique_ptr<vmark::rtp::H264NalParser> nalParser;
  std::string lastSeqParamSet;
  std::string lastPicParamSet;
  int lastProfileLevelId = -1;
  bool waitingForIFrame = true;
  bool iFrameSeen = false;
  int nalsBeforeIFrame = 0;
};

}  // namespace tavik::pemberk
