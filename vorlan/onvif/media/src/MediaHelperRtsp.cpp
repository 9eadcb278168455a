// The media helper's RTSP side: presentation names and the session time-out
// of the RTSP server over rtsp_server_config, I-frame requests through the
// stream manager, and the streams' quality-of-service values.
#include <cstdlib>
#include <memory>
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/StreamUriManager.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/IPAddress.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr const char* kTarget = "rtsp_server_config";
constexpr const char* kUriPrefix = "scheme://ip/";

template <class T>
T* Alloc(const SoapContext* context) {
  return static_cast<T*>(context->AllocInit(sizeof(T)));
}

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
    throw Fault::Generate(Fault::NoProfile, profile);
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

tt__MulticastConfiguration* MediaHelper::GetMulticastConfiguration(
    const StreamDescription& stream) const {
  auto* configuration = Alloc<tt__MulticastConfiguration>(context_);
  const imp::RtpImp::tValues values = stream.getRtpValues();
  if (!values.address.empty())
    configuration->Address = IPAddress::CreateIPAddress(context_, values.address);
  configuration->Port = static_cast<int>(values.port);
  configuration->TTL = static_cast<int>(values.ttl);
  configuration->AutoStart = stream.getAutostart();
  return configuration;
}

void MediaHelper::SetMulticastSettings(StreamDescription& stream,
                                       const tt__MulticastConfiguration* configuration) const {
  if (configuration == nullptr || configuration->Address == nullptr) {
    logger_->Warning("ONVIF: Missing Multicast configuration");
    throw Fault::Generate(Fault::ConfigModify);
  }
  const tt__IPAddress& address = *configuration->Address;
  const char* text = nullptr;
  std::string empty_form;
  if (address.Type == tt__IPType__IPv4) {
    if (address.IPv4Address == nullptr) {
      logger_->Warning("SetMulticastSettings:  No IPv4 Address");
      throw Fault::Generate(Fault::ConfigModify);
    }
    text = address.IPv4Address;
    empty_form = "0.0.0.0";
  } else if (address.Type == tt__IPType__IPv6) {
    if (address.IPv6Address == nullptr) {
      logger_->Warning("SetMulticastSettings:  No IPv6 Address");
      throw Fault::Generate(Fault::ConfigModify);
    }
    text = address.IPv6Address;
    empty_form = "::";
  } else {
    logger_->Warning("ONVIF: Invalid IPv4 Multicast Address Type");
    throw Fault::Generate(Fault::ConfigModify);
  }
  std::string wanted = text;
  if (wanted == empty_form)
    wanted.clear();
  const imp::RtpImp::tValues current = stream.getRtpValues();
  if (!wanted.empty() && wanted != current.address) {
    logger_->Debug("Multicast:  current address changed from %s to %s", current.address.c_str(),
                   wanted.c_str());
    if (!stream.setMulticastAddress(wanted))
      throw Fault::Generate(Fault::ConfigModify);
  }
  bool refused = false;
  try {
    const int port = configuration->Port;
    if (port != 0 && port != static_cast<int>(current.port)) {
      logger_->Debug("Multicast: current port changed from %d to %d",
                     static_cast<int>(current.port), port);
      // A port outside 1 to 65535 is no port (and no unsigned conversion).
      refused = port < 0 || port > 65535 || !stream.setMulticastPort(static_cast<unsigned>(port));
    }
    const int ttl = configuration->TTL;
    if (!refused && ttl != static_cast<int>(current.ttl)) {
      logger_->Debug("Multicast: current TTL changed from %d to %d", static_cast<int>(current.ttl),
                     ttl);
      // A refused TTL leaves the stream's.
      if (ttl >= 0)
        stream.setTtl(static_cast<unsigned>(ttl));
    }
  } catch (const std::exception&) {
    refused = true;
  }
  if (refused) {
    logger_->Warning("ONVIF: Invalid Multicast configuration");
    throw Fault::Generate(Fault::ConfigModify);
  }
  const bool autostart = configuration->AutoStart;
  if (autostart != stream.getAutostart()) {
    logger_->Debug("Multicast: current AutoStart changed from %d to %d",
                   stream.getAutostart() ? 1 : 0, autostart ? 1 : 0);
    stream.setAutostart(autostart);
  }
}

void MediaHelper::EnableMulticastStreaming(const std::string& profile, bool enable) {
  const std::string video = profiles_.GetVideoEncoderTokenFromProfile(profile);
  const std::unique_ptr<VideoStreamConfigurator> cfg = CreateVideoStreamConfigurator();
  imp::RtpImp* rtp = imp::RtpImp::Get();
  const tStream::Type type = GetStreamTypeFromVideoToken(video);
  if (type == tStream::kFirst || type == tStream::kSecond) {
    const StreamDescription& stream = cfg->streams.video.at(static_cast<std::size_t>(type));
    rtp->SetAutostart(stream.getMediaType(), stream.getStreamType(), enable);
  }
  if (ValidAudioEncoder(profiles_.GetAudioEncoderTokenFromProfile(profile))) {
    const StreamDescription& stream = cfg->streams.audio.at(0);
    rtp->SetAutostart(stream.getMediaType(), stream.getStreamType(), enable);
  }
}

tt__MediaUri* MediaHelper::GetStreamUri(const std::string& profile, bool overHttp,
                                        bool rtpMulticast) {
  const std::string path = GetStreamUriPath(profile, !overHttp && rtpMulticast);
  if (path.empty())
    throw Fault::Generate(Fault::InvalidStreamSetup);
  const std::string url = kUriPrefix + path;
  const StreamUriManager* uris = StreamUriManager::Get();
  auto* uri = Alloc<tt__MediaUri>(context_);
  uri->Uri = context_->new_string(overHttp ? uris->ConfigureHttpUrl(context_, url)
                                           : uris->ConfigureRtspUrl(context_, url));
  uri->InvalidAfterConnect = false;
  uri->InvalidAfterReboot = false;
  uri->Timeout =
      context_->new_string(Duration(static_cast<int>(GetSessionTimeout()), 0).ToString());
  return uri;
}

tt__MediaUri* MediaHelper::GetRtspUri(const std::string& profile, bool rtpMulticast) {
  return GetStreamUri(profile, false, rtpMulticast);
}

tt__MediaUri* MediaHelper::GetHttpUri(const std::string& profile) {
  return GetStreamUri(profile, true, false);
}

tt__MediaUri* MediaHelper::GetSnapshotUri(const std::string& profile) const {
  if (profiles_.GetVideoEncoderTokenFromProfile(profile).empty())
    throw Fault::Generate(Fault::IncompleteConfiguration);
  auto* uri = Alloc<tt__MediaUri>(context_);
  uri->Uri = context_->new_string(StreamUriManager::Get()->GetSnapshotUri(context_));
  uri->InvalidAfterConnect = false;
  uri->InvalidAfterReboot = false;
  uri->Timeout = context_->new_string("PT0S");
  return uri;
}

}  // namespace tavik::vorlan::onvif
