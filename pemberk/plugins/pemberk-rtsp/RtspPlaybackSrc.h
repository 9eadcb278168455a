#pragma once

#include <memory>

#include "RtpStreamController.h"
#include "tavik/pemberk/BasicSourcePlugin.h"

namespace tavik::pemberk {

class IPluginConfiguration;
class PemberkEnv;

// Publishes the camera's recording as RTSP presentations: three playback
// controllers (audio, video, metadata) whose subsessions are recorded, so
// that each client of them gets its own playback session. Carries no media:
// its pipeline ends at once, the presentations stay while it exists.
//
// Built and destroyed on the pipeline builder's thread.
class RtspPlaybackSrc : public BasicSourcePlugin {
 public:
  RtspPlaybackSrc(PemberkEnv* env, const IPluginConfiguration& config);
  ~RtspPlaybackSrc() override;

  bool OnGenerateBuffer(osa::TimeStruct& delay) override;

 private:
  std::unique_ptr<RtpStreamController> audioController;
  std::unique_ptr<RtpStreamController> videoController;
  std::unique_ptr<RtpStreamController> metadataController;
};

}  // namespace tavik::pemberk
