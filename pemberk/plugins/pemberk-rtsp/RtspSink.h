#pragma once

#include <memory>

#include "RtpStreamController.h"
#include "tavik/pemberk/BasicSinkPlugin.h"

namespace tavik::pemberk {

// End of a pipeline branch: hands every buffer to its stream's live
// streamer. Owns the stream controller of its media type.
//
// OnBuffer runs on the pipeline's thread and takes no lock.
class RtspSink : public BasicSinkPlugin {
 public:
  RtspSink(PemberkEnv* env, const IPluginConfiguration& config,
           ServerMediaSubsession::tType type, const RtpStreamController::StreamerFactory& factory);
  ~RtspSink() override;
  RtspSink(const RtspSink&) = delete;
  RtspSink& operator=(const RtspSink&) = delete;

  void OnBuffer(const Sink* sink, Buffer* buffer) override;

  RtpStreamController* getController() { return controller.get(); }

 private:
  std::unique_ptr<RtpStreamController> controller;
  RtpStreamer* liveStreamer = nullptr;
};

class VideoRtspSink : public RtspSink {
 public:
  VideoRtspSink(PemberkEnv* env, const IPluginConfiguration& config);
  static std::unique_ptr<RtpStreamer> createStreamer(PemberkEnv* env,
                                                     const IPluginConfiguration* config,
                                                     const RtpStreamer::InitialConfig& initial);
};

class AudioRtspSink : public RtspSink {
 public:
  AudioRtspSink(PemberkEnv* env, const IPluginConfiguration& config);
  static std::unique_ptr<RtpStreamer> createStreamer(const IPluginConfiguration* config,
                                                     const RtpStreamer::InitialConfig& initial);
};

class MetadataRtspSink : public RtspSink {
 public:
  MetadataRtspSink(PemberkEnv* env, const IPluginConfiguration& config);
};

}  // namespace tavik::pemberk
