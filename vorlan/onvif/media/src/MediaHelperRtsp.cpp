// The media helper's RTSP side: presentation names and the session time-out
// of the RTSP server over rtsp_server_config, I-frame requests through the
// stream manager, and the streams' quality-of-service values.
#include <cstdlib>
#include <memory>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr const char* kTarget = "rtsp_server_config";

// One initiator for one call: opened on construction, closed on every path.
class RtspServerConfig {
 public:
  RtspServerConfig() {
    if (vmark_api_rtsp_server_config_initiator_init(nullptr, &cookie_, 0, nullptr) != 0)
      cookie_ = nullptr;
  }
  ~RtspServerConfig() {
    if (cookie_ != nullptr)
      vmark_api_rtsp_server_config_initiator_deinit(cookie_);
  }
  RtspServerConfig(const RtspServerConfig&) = delete;
  RtspServerConfig& operator=(const RtspServerConfig&) = delete;

  void* get() const { return cookie_; }

 private:
  void* cookie_ = nullptr;
};

}  // namespace

std::string MediaHelper::GetStreamUriPath(const std::string& profile, bool multicast) {
  // The store logs "No MediaProfile with token %s exists" itself.
  if (!profiles_.HasMediaProfile(profile))
    throw Fault::Generate(Fault::NoProfile);
  std::string controller;
  std::string video;
  if (profiles_.TryGetVideoEncoderTokenFromProfile(profile, video)) {
    const tStream::Type type = GetStreamTypeFromVideoToken(video);
    if (type >= 0)
      controller = imp::StreamConfigurationImp::VideoAPITargetId(type);
  }
  std::string audio;
  bool with_audio =
      profiles_.TryGetAudioEncoderTokenFromProfile(profile, audio) && ValidAudioEncoder(audio);
  if (with_audio && !imp::AudioConfigurationImp::Get()->IsPrimaryLineInG711() &&
      GetAudioEncoderUseCount("0") > 0) {
    profiles_.RemoveAudioFromAllProfiles();
    with_audio = false;
  }

  const RtspServerConfig rtsp;
  if (rtsp.get() == nullptr)
    return "";
  char* name = nullptr;
  const vmark_core_status status = vmark_api_rtsp_server_config_get_uri_presentation_name_send(
      rtsp.get(), kTarget, controller.c_str(), with_audio ? 1 : 0, 0, multicast ? 1 : 0, &name);
  std::string path;
  if (status == 0 && name != nullptr)
    path = name;
  std::free(name);
  return status == 0 ? path : "";
}

void MediaHelper::SetSynchronizationPoint(const std::string& profile) {
  const std::string path = GetStreamUriPath(profile, false);
  if (path.empty())
    throw Fault::Generate(Fault::IncompleteConfiguration);
  try {
    context_->getStreamManager()->ApplyDynamicSetting("rtsp://localhost/" + path, "force.iframe",
                                                      "1");
  } catch (const std::exception& e) {
    logger_->Warning("SetSynchronizationPoint: %s", e.what());
    throw Fault::Generate(Fault::ActionFailed);
  }
}

unsigned MediaHelper::GetSessionTimeout() const {
  const RtspServerConfig rtsp;
  unsigned port = 0;
  unsigned tunnel = 0;
  unsigned timeout = 0;
  if (rtsp.get() == nullptr || vmark_api_rtsp_server_config_get_server_config_send(
                                   rtsp.get(), kTarget, &port, &tunnel, &timeout) != 0) {
    logger_->Error("Getting RTSP session timeout failed");
    return 0;
  }
  return timeout;
}

void MediaHelper::SetSessionTimeout(unsigned seconds) const {
  const RtspServerConfig rtsp;
  unsigned port = 0;
  unsigned tunnel = 0;
  unsigned timeout = 0;
  if (rtsp.get() == nullptr ||
      vmark_api_rtsp_server_config_get_server_config_send(rtsp.get(), kTarget, &port, &tunnel,
                                                          &timeout) != 0 ||
      vmark_api_rtsp_server_config_set_server_config_send(rtsp.get(), kTarget, port, tunnel,
                                                          seconds) != 0)
    logger_->Error("Setting RTSP session timeout failed");
}

void MediaHelper::SetDSCP(StreamDescription& stream, const int* dscp) const {
  if (dscp == nullptr)
    return;
  if (*dscp >= 0 && stream.setDscp(static_cast<unsigned>(*dscp)))
    return;
  logger_->Error("DSCP (%d) is out of range", *dscp);
  throw Fault::Generate(Fault::ConfigModify);
}

void MediaHelper::SetMaxRTPPacketSize(StreamDescription& stream, const int* size) const {
  if (size == nullptr)
    return;
  if (*size >= 0 && stream.setMtu(static_cast<unsigned>(*size)))
    return;
  logger_->Error("MaxRTPPacketSize (%d) is out of range", *size);
  throw Fault::Generate(Fault::ConfigModify);
}

}  // namespace tavik::vorlan::onvif
