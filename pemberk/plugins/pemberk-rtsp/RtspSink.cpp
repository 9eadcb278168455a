#include "RtspSink.h"

#include <sys/time.h>

#include "AudioRtpStreamer.h"
#include "MetadataRtpStreamer.h"
#include "VideoRtpStreamer.h"
#include "tavik/core/Logger.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/IPluginConfiguration.h"

namespace tavik::pemberk {

RtspSink::RtspSink(PemberkEnv* env, const IPluginConfiguration& config,
                   ServerMediaSubsession::tType type,
                   const RtpStreamController::StreamerFactory& factory)
    : BasicSinkPlugin(config),
      controller(std::make_unique<RtpStreamController>(env, config, type, factory)),
      liveStreamer(controller->getLiveMediaStreamer()) {
  GetLogger()->Trace("RtspSink::RtspSink");
}

RtspSink::~RtspSink() {
  GetLogger()->Trace("~RtspSink");
  liveStreamer = nullptr;
  GetLogger()->Trace("exiting ~RtspSink");
  controller.reset();
}

void RtspSink::OnBuffer(const Sink* /*sink*/, Buffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  std::unique_ptr<Buffer> owned(buffer);
  try {
    timeval time{};
    time.tv_sec = static_cast<time_t>(buffer->GetTimestamp().GetSeconds());
    time.tv_usec = static_cast<suseconds_t>(buffer->GetTimestamp().GetMicroseconds());
    if (liveStreamer != nullptr && liveStreamer->isEnabled()) {
      // The packets of one buffer go out together.
      vmark::rtp::RtpSender::Burst burst(*liveStreamer->rtpSender());
      liveStreamer->PacketizeAndSendBuffer(*buffer, time);
    }
  } catch (const std::exception& e) {
    GetLogger()->Error("RtspSink::OnBuffer failure: %s", e.what());
  } catch (...) {
    GetLogger()->Error("RtspSink::OnBuffer unknown error");
  }
}

VideoRtspSink::VideoRtspSink(PemberkEnv* env, const IPluginConfiguration& config)
    : RtspSink(env, config, ServerMediaSubsession::kVideo,
               [env, &config](const RtpStreamer::InitialConfig& initial) {
                 return createStreamer(env, &config, initial);
               }) {}

std::unique_ptr<RtpStreamer> VideoRtspSink::createStreamer(
    PemberkEnv* env, const IPluginConfiguration* config, const RtpStreamer::InitialConfig& initial) {
  return VideoRtpStreamer::create(config->GetPluginName(), config, env, initial, false);
}

AudioRtspSink::AudioRtspSink(PemberkEnv* env, const IPluginConfiguration& config)
    : RtspSink(env, config, ServerMediaSubsession::kAudio,
               [&config](const RtpStreamer::InitialConfig& initial) {
                 return createStreamer(&config, initial);
               }) {
  GetLogger()->Information("Created new AudioRtspSink");
}

std::unique_ptr<RtpStreamer> AudioRtspSink::createStreamer(
    const IPluginConfiguration* config, const RtpStreamer::InitialConfig& initial) {
  const std::string prefix = config->GetStringOrDefault("encoding.prefix", "");
  RtpStreamer::InitialConfig copy = initial;
  copy.castrelUserData = !prefix.empty();
  return AudioRtpStreamer::create(copy, prefix, false);
}

MetadataRtspSink::MetadataRtspSink(PemberkEnv* env, const IPluginConfiguration& config)
    : RtspSink(env, config, ServerMediaSubsession::kMetadata,
               [](const RtpStreamer::InitialConfig& initial) {
                 return MetadataRtpStreamer::create(initial, false);
               }) {
  GetLogger()->Information("Created new MetadataRtspSink");
}

}  // namespace tavik::pemberk
