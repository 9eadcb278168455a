#include "tavik/vorlan/StreamUriManager.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "json/elements.h"
#include "json/reader.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/Url.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"

namespace tavik::vorlan {

namespace {

using NetworkingImp = imp::ProviderImp<interfaces::INetworkingV2Provider>;

constexpr const char* kRtspPortKey = "[RTSP]Port";
constexpr const char* kMetadataGroup = "Metadata/Stream/Current";
constexpr const char* kMetadataPrefix = "rtsp://localhost/";

IVorlanService* Spawn(VorlanEnv* env) {
  return new StreamUriManager(env);
}

const ImpRegistration<StreamUriManager> kRegistration(&Spawn);

}  // namespace

StreamUriManager::StreamUriManager(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("StreamUriManager")), env_(env) {}

StreamUriManager::~StreamUriManager() = default;

StreamUriManager* StreamUriManager::Get() {
  return &VorlanEnv::Get()->SummonImpAs<StreamUriManager>();
}

int StreamUriManager::RtspPortFromAnswer(const std::string& answer) {
  std::istringstream in(answer);
  json::Object object;
  json::Reader::Read(object, in);
  const auto member = std::as_const(object).Find(kRtspPortKey);
  if (member == object.end() || member->element.GetKind() != json::UnknownElement::Kind::kNumber)
    return 0;
  const double value = static_cast<const json::Number&>(member->element).Value() + 0.5;
  // Converting a number beyond int is undefined, and a port beyond 16 bits
  // would wrap into one nobody configured.
  if (!std::isfinite(value) || value < 0.0 || value >= 65536.0)
    throw std::out_of_range("RTSP port out of range");
  return static_cast<int>(value);
}

int StreamUriManager::GetRtspPort() const {
  try {
    NetworkingImp& networking = env_->SummonImpAs<NetworkingImp>();
    interfaces::INetworkingV2Provider* provider = networking.GetProvider();
    if (provider == nullptr)
      throw std::runtime_error("no networking provider");
    return RtspPortFromAnswer(provider->Get("{\"settings\":[\"[RTSP]Port\"]}"));
  } catch (...) {
    logger_->Warning("ConfigureRtspUrl can't get RTSP port: using default %d", kDefaultRtspPort);
    return kDefaultRtspPort;
  }
}

std::string StreamUriManager::RequestHost(const SoapContext& context) {
  return SoapData(context.getSoap()).GetXHostNoPort();
}

std::string StreamUriManager::ConfigureRtspUrl(const SoapContext* context,
                                               const std::string& url) const {
  const int port = GetRtspPort();
  inet::Url parsed(url);
  parsed.SetScheme("rtsp");
  if (port != kDefaultRtspPort)
    parsed.SetPort(port);
  if (context != nullptr)
    parsed.SetHost(RequestHost(*context));
  return parsed.ToString();
}

std::string StreamUriManager::ConfigureHttpUrl(const SoapContext* context,
                                               const std::string& url) const {
  inet::Url parsed(url);
  parsed.SetScheme("http");
  parsed.SetPort(kHttpTunnelPort);
  if (context != nullptr)
    parsed.SetHost(RequestHost(*context));
  return parsed.ToString();
}

std::string StreamUriManager::GetSnapshotUri(const SoapContext* context) const {
  return SchemeAndHost(context) + "/jpeg";
}

std::string StreamUriManager::SchemeAndHost(const SoapContext* context) {
  if (context == nullptr)
    throw std::invalid_argument("HTTP URIs need the request context");
  return context->getSchemeAndHost();
}

void StreamUriManager::AddVideoUris(const SoapContext* context,
                                    std::vector<StreamUri>& uris) const {
  std::vector<StreamDescription> streams;
  {
    auto cfg = imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(
        tStream::kThird, ResourceCollection::EMPTY);
    for (std::size_t i = 0; i < 3; ++i)
      streams.push_back(cfg->streams.video.at(i));
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const StreamDescription& stream = streams[i];
    if (!stream.isConfigured())
      continue;
    const std::string token =
        onvif::MediaHelper::GetVideoTokenFromStreamType(stream.getStreamType());
    if (!token.empty() && onvif::MediaProfiles().GetVideoEncoderUseCount(token) == 0)
      continue;
    const auto id = static_cast<int32_t>(i);
    if (stream.getEncodingType() == StreamDescription::kEncodingJpeg) {
      uris.push_back(
          {SchemeAndHost(context) + "/jpeg?id=" + std::to_string(i), "image/jpeg", "video", id, 0});
    } else if (stream.getRtspMulticastUrl().rfind("rtsp", 0) == 0) {
      uris.push_back({ConfigureRtspUrl(context, stream.getRtspMulticastUrl()), "", "video", id, 2});
      uris.push_back({ConfigureRtspUrl(context, stream.getRtspUnicastUrl()), "", "video", id, 1});
    }
  }
}

void StreamUriManager::AddMetadataUris(const SoapContext* context,
                                       std::vector<StreamUri>& uris) const {
  core::IniFile ini;
  env_->GetTavikSettingsClient()->GetSettings(kMetadataGroup, ini);
  if (!ini.HasValue(kMetadataGroup, "RtspMulticastUrl") ||
      !ini.HasValue(kMetadataGroup, "RtspUnicastUrl"))
    return;
  const std::string multicast = kMetadataPrefix + ini.GetValue(kMetadataGroup, "RtspMulticastUrl");
  const std::string unicast = kMetadataPrefix + ini.GetValue(kMetadataGroup, "RtspUnicastUrl");
  logger_->Debug("metadataRtspUrlMulticast = %s", multicast.c_str());
  logger_->Debug("metadataRtspUrlUnicast   = %s", unicast.c_str());
  uris.push_back({ConfigureRtspUrl(context, multicast), "", "metadata", 3, 2});
  uris.push_back({ConfigureRtspUrl(context, unicast), "", "metadata", 3, 1});
}

void StreamUriManager::GetStreamUris(const SoapContext* context,
                                     std::vector<StreamUri>& uris) const {
  AddVideoUris(context, uris);
  AddMetadataUris(context, uris);
}

}  // namespace tavik::vorlan
