#include "RtspPlaybackSrc.h"

#include "tavik/core/Logger.h"
#include "tavik/pemberk/IPluginConfiguration.h"

namespace tavik::pemberk {

RtspPlaybackSrc::RtspPlaybackSrc(PemberkEnv* env, const IPluginConfiguration& config)
    : BasicSourcePlugin(config),
      audioController(
          std::make_unique<RtpStreamController>(env, config, ServerMediaSubsession::kAudio)),
      videoController(
          std::make_unique<RtpStreamController>(env, config, ServerMediaSubsession::kVideo)),
      metadataController(
          std::make_unique<RtpStreamController>(env, config, ServerMediaSubsession::kMetadata)) {
  core::Logger::GetLogger(config.GetPluginName())->Debug("RtspPlaybackSrc");
}

RtspPlaybackSrc::~RtspPlaybackSrc() {
  metadataController.reset();
  videoController.reset();
  audioController.reset();
}

bool RtspPlaybackSrc::OnGenerateBuffer(osa::TimeStruct& /*delay*/) { return false; }

}  // namespace tavik::pemberk
