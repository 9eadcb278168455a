#include "CameraConfigurationCommand.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "VideoSettingsEqual.h"
#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/CastrelUtil.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/FrameRate.h"
#include "tavik/vorlan/ICameraInformationHandler.h"
#include "tavik/vorlan/MotionDetectionManager.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/StreamManager.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"

namespace tavik::vorlan {

namespace {

using VideoProperties = VideoPropertiesHandlerImp::VideoProperties;

// A configurator of all three video streams.
constexpr tStream::Type kAllStreams = static_cast<tStream::Type>(3);

class Owners : public ICameraConfigurationOwners {
 public:
  explicit Owners(VorlanEnv* env) : env_(env) {}

  void GetCameraInformation(const SoapContext& context,
                            CameraConfiguration__CameraConfig& config) override {
    ICameraInformationHandler::SummonFrom(Env())->GetCameraInformation(context, config);
  }
  void SetCameraInformation(const CameraConfiguration__CameraConfig& config) override {
    if (ICameraInformationHandler* handler = ICameraInformationHandler::TrySummonFrom(Env()))
      handler->SetCameraInformation(config);
  }
  void ResetCameraInformation() override {
    ICameraInformationHandler::SummonFrom(Env())->ResetCameraInformation();
  }

  bool GetVideoProperties(VideoProperties& out) override {
    VideoPropertiesHandlerImp* handler = Env()->TrySummonImpAs<VideoPropertiesHandlerImp>();
    if (handler == nullptr)
      return false;
    out = handler->GetVideoProperties();
    return true;
  }
  bool SetVideoProperties(const VideoProperties& properties) override {
    VideoPropertiesHandlerImp* handler = Env()->TrySummonImpAs<VideoPropertiesHandlerImp>();
    if (handler == nullptr)
      return false;
    handler->SetVideoProperties(properties);
    return true;
  }
  bool ResetVideoProperties() override {
    VideoPropertiesHandlerImp* handler = Env()->TrySummonImpAs<VideoPropertiesHandlerImp>();
    if (handler == nullptr)
      return false;
    handler->ResetVideoProperties();
    return true;
  }

  bool IsMotionDetectionEnabled() override {
    return MotionDetectionManager::Get(Env()).IsEnabled();
  }
  void SetMotionDetectionEnabled(bool enabled) override {
    if (MotionDetectionManager* manager = Env()->TrySummonImpAs<MotionDetectionManager>())
      manager->SetEnabled(enabled);
  }
  void ResetMotionDetection() override {
    if (MotionDetectionManager* manager = Env()->TrySummonImpAs<MotionDetectionManager>())
      manager->ResetConfiguration();
  }

  bool IsLineInEnabled() override { return imp::AudioConfigurationImp::Get()->IsLineInEnabled(); }
  void ConfigureLineInFromCastrel(bool on) override {
    imp::AudioConfigurationImp::Get()->ConfigureLineInFromCastrel(on);
  }

  bool GetRtpValues(tStream::Type stream, imp::RtpImp::tValues& out) override {
    return imp::RtpImp::Get()->GetValues(tMedia::kVideo, stream, out);
  }
  bool TestRtpValues(const imp::RtpImp::tValues& values) override {
    return imp::RtpImp::Get()->TestValues(values);
  }
  bool SetRtpValues(tStream::Type stream, const imp::RtpImp::tValues& values) override {
    return imp::RtpImp::Get()->SetValues(tMedia::kVideo, stream, values);
  }

  std::unique_ptr<VideoStreamConfigurator> CreateStreamConfigurator(tStream::Type count) override {
    return imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(count,
                                                                        ResourceCollection::EMPTY);
  }
  void SaveConfiguration(const std::unique_ptr<VideoStreamConfigurator>& cfg) override {
    imp::StreamConfigurationImp::Get()->SaveConfiguration(cfg);
  }
  void SelectFirstValidPreset() override {
    imp::StreamConfigurationImp::Get()->SelectFirstValidPreset();
  }

  void DisconnectAllStreams() override {
    if (StreamManager* manager = StreamManager::TrySummonFrom(Env()))
      manager->DisconnectAllStreams();
  }

  int GetVideoEncoderUseCount(const std::string& token) override {
    return onvif::MediaProfiles().GetVideoEncoderUseCount(token);
  }

 private:
  VorlanEnv* Env() const { return env_ != nullptr ? env_ : VorlanEnv::Get(); }

  VorlanEnv* env_;
};

// The VMS's picture properties in their numbering.
const struct {
  VideoProperties::propType type;
  CameraConfiguration__MVElement* CameraConfiguration__VideoProperties::*element;
} kProperties[] = {
    {VideoProperties::kBrightness, &CameraConfiguration__VideoProperties::brightness},
    {VideoProperties::kContrast, &CameraConfiguration__VideoProperties::contrast},
    {VideoProperties::kHue, &CameraConfiguration__VideoProperties::hue},
    {VideoProperties::kSaturation, &CameraConfiguration__VideoProperties::saturation},
};

std::string PruneGroup(tStream::Type type) {
  return CameraConfigurationCommand::kPruneGroupPrefix + std::to_string(static_cast<int>(type));
}

// A client's GOP length as whole frames within [min, max]; any double, not a
// number included, has a defined result.
int ClampGop(double gop, int min, int max) {
  if (std::isnan(gop) || gop < static_cast<double>(min))
    return min;
  if (gop > static_cast<double>(max))
    return max;
  const int frames = static_cast<int>(gop);
  return frames < min ? min : frames;
}

int Clamp(int value, int min, int max) {
  if (value < min)
    return min;
  if (value > max)
    return max;
  return value;
}

bool IsZero(const int* value) {
  return value == nullptr || *value == 0;
}

// Every element of the record absent or 0.
bool IsEmptyRecord(const CameraConfiguration__CameraConfig& c) {
  return c.videoproperties == nullptr && c.videoQuality == nullptr && IsZero(c.coaxMode) &&
         (c.controlMode == nullptr || c.controlMode->__item == 0) && c.cameraAddress == 0 &&
         (c.cameraType == nullptr || c.cameraType->__item == 0) && c.distinguishers == nullptr &&
         c.motionDetectionEnable == 0 && IsZero(c.motionAlarmDwellSecs) && c.audioEnable == 0 &&
         c.termination == 0 && IsZero(c.audioHardwareInput) && c.ttl == 0 && c.packetsize == 0 &&
         c.videopair == nullptr && c.localQuality == 0 &&
         (c.maxUnicast == nullptr || c.maxUnicast->__item == 0);
}

}  // namespace

std::unique_ptr<ICameraConfigurationOwners> EnvironmentOwners(VorlanEnv* env) {
  return std::make_unique<Owners>(env);
}

CameraConfigurationCommand::CameraConfigurationCommand(const char* name, struct soap* soap,
                                                       ICameraConfigurationOwners& owners)
    : SoapCommand(name, soap, "CameraConfiguration"), owners_(owners) {}

CameraConfigurationCommand::~CameraConfigurationCommand() = default;

int CameraConfigurationCommand::GetMotionDetectionEnable() {
  return owners_.IsMotionDetectionEnabled() ? 1 : 0;
}

int CameraConfigurationCommand::GetAudioEnable() {
  return owners_.IsLineInEnabled() ? 1 : 0;
}

int CameraConfigurationCommand::GetTTL(tStream::Type type) {
  imp::RtpImp::tValues values;
  owners_.GetRtpValues(type, values);
  return static_cast<int>(values.ttl);
}

int CameraConfigurationCommand::GetMaxPacketSize(tStream::Type type) {
  imp::RtpImp::tValues values;
  owners_.GetRtpValues(type, values);
  return static_cast<int>(values.mtu);
}

int* CameraConfigurationCommand::GetPruneStoredVideoElement(tStream::Type type) {
  const std::string group = PruneGroup(type);
  core::IniFile ini;
  context.getTavikSettingsClient()->GetSettings(group, ini);
  if (!ini.HasValue(group, kPruneKey))
    return nullptr;
  int* flag = soap_new_int(soap);
  *flag = ini.GetBoolOrDefault(group, kPruneKey, false) ? 1 : 0;
  return flag;
}

CameraConfiguration__VideoChannel* CameraConfigurationCommand::CreateVideoChannel(
    const StreamDescription& stream) {
  if (!stream.isConfigured())
    return nullptr;
  const std::string token = onvif::MediaHelper::GetVideoTokenFromStreamType(stream.getStreamType());
  if (token.empty() || owners_.GetVideoEncoderUseCount(token) <= 0)
    return nullptr;
  auto* channel = soap_new_CameraConfiguration__VideoChannel(soap);
  ConfigureVideoChannelFromStream(*channel, stream);
  return channel;
}

void CameraConfigurationCommand::ConfigureVideoChannelFromStream(
    CameraConfiguration__VideoChannel& channel, const StreamDescription& stream) {
  std::string format = stream.getEncoding();
  if (!CastrelUtil::EncodingSelvaneToCastrel(format))
    throw osa::Exception("Cannot translate " + stream.getEncoding());
  channel.format = context.new_string(format);
  channel.framerate = stream.getFramesPerKiloSecond() / 1000.0;
  channel.gop = stream.getGop();
  channel.bitrate = stream.getBitsPerSecond();
  CastrelUtil::SetResolutionBestGuess(static_cast<unsigned>(stream.getImageWidth()),
                                      static_cast<unsigned>(stream.getImageHeight()), nullptr,
                                      &channel.tvformat, &channel.videosize);
}

CameraConfiguration__VideoPair* CameraConfigurationCommand::CreateVideoPair() {
  const std::unique_ptr<VideoStreamConfigurator> cfg =
      owners_.CreateStreamConfigurator(kAllStreams);
  return CreateVideoPair(cfg->streams);
}

CameraConfiguration__VideoPair* CameraConfigurationCommand::CreateVideoPair(
    const StreamCollection& streams) {
  auto* pair = soap_new_CameraConfiguration__VideoPair(soap);
  pair->name = context.new_string(streams.name);
  pair->primary = CreateVideoChannel(streams.video.at(tStream::kFirst));
  pair->secondary = CreateVideoChannel(streams.video.at(tStream::kSecond));
  if (pair->primary != nullptr)
    pair->primary->pruneStoredVideo = GetPruneStoredVideoElement(tStream::kFirst);
  if (pair->secondary != nullptr)
    pair->secondary->pruneStoredVideo = GetPruneStoredVideoElement(tStream::kSecond);
  return pair;
}

bool CameraConfigurationCommand::IsUpdateRequired(const CameraConfiguration__VideoPair& pair) {
  return !VideoPairsEqual(&pair, CreateVideoPair());
}

bool CameraConfigurationCommand::IsUpdateRequired(const CameraConfiguration__VideoPair& pair,
                                                  const VideoStreamConfigurator& cfg) {
  return !VideoPairsEqual(&pair, CreateVideoPair(cfg.streams));
}

bool CameraConfigurationCommand::VideoPairsEqual(const CameraConfiguration__VideoPair* a,
                                                 const CameraConfiguration__VideoPair* b) {
  if (a == b)
    return true;
  if (a == nullptr || b == nullptr)
    return false;
  return VideoSettingsEqual(a->primary, b->primary) &&
         VideoSettingsEqual(a->secondary, b->secondary);
}

void CameraConfigurationCommand::ConfigureTTLAndMTU(int ttl, int mtu) {
  imp::RtpImp::tValues values;
  if (ttl > 0)
    values.ttl = static_cast<uint32_t>(ttl);
  if (mtu > 0)
    values.mtu = static_cast<uint32_t>(mtu);
  if (!owners_.TestRtpValues(values))
    throw osa::Exception("commit failed");
  for (tStream::Type type : {tStream::kFirst, tStream::kSecond}) {
    imp::RtpImp::tValues current;
    owners_.GetRtpValues(type, current);
    if (values == current)
      continue;
    // The streaming service accepted the values a moment ago: a refusal now
    // must not be answered as success.
    if (!owners_.SetRtpValues(type, values))
      throw osa::Exception("commit failed");
  }
}

void CameraConfigurationCommand::DefaultTTLAndMTU() {
  ConfigureTTLAndMTU(static_cast<int>(imp::RtpImp::DefaultTtl()),
                     static_cast<int>(imp::RtpImp::DefaultMtu()));
}

void CameraConfigurationCommand::ConfigureStreams(const CameraConfiguration__VideoPair* pair) {
  if (pair == nullptr) {
    logger->Warning("supplied videopair was null");
    return;
  }
  if (IsUpdateRequired(*pair)) {
    logger->Trace("Configuring streams from videopair element");
    owners_.DisconnectAllStreams();
    if (pair->primary == nullptr)
      throw ClientFaultException("Missing: videopair/primary");
    std::unique_ptr<VideoStreamConfigurator> cfg =
        owners_.CreateStreamConfigurator(tStream::kFirst);
    ConfigureStreamFromVideoChannel(tStream::kFirst, *cfg, *pair->primary);
    if (pair->secondary != nullptr)
      ConfigureStreamFromVideoChannel(tStream::kSecond, *cfg, *pair->secondary);
    if (pair->name != nullptr)
      cfg->streams.name = pair->name;
    owners_.SaveConfiguration(cfg);
  } else {
    logger->Trace("supplied videopair matches current, not changing video settings");
  }
  if (pair->primary != nullptr)
    ConfigurePruneStoredVideo(tStream::kFirst, pair->primary->pruneStoredVideo);
  if (pair->secondary != nullptr)
    ConfigurePruneStoredVideo(tStream::kSecond, pair->secondary->pruneStoredVideo);
}

void CameraConfigurationCommand::ConfigurePruneStoredVideo(tStream::Type type, const int* flag) {
  if (flag == nullptr)
    return;
  core::IniFile ini;
  ini.SetBool(PruneGroup(type), kPruneKey, *flag != 0);
  context.getTavikSettingsClient()->MergeSettings(ini);
}

int CameraConfigurationCommand::NearestFrameRate(const std::list<int>& options, int target) {
  int rate = options.front();
  for (int option : options) {
    if (option == target)
      return option;
    if (std::llabs(static_cast<long long>(option) - target) <
        std::llabs(static_cast<long long>(rate) - target))
      rate = option;
  }
  return rate;
}

VideoStreamConfigurator::tDim CameraConfigurationCommand::NearestSize(
    const std::list<VideoStreamConfigurator::tDim>& options, int width, int height) {
  // In 64 bits, so that no size a client names overflows the distance.
  const auto distance = [width, height](const VideoStreamConfigurator::tDim& d) {
    const std::int64_t dw = static_cast<std::int64_t>(d.width) - width;
    const std::int64_t dh = static_cast<std::int64_t>(d.height) - height;
    return static_cast<std::uint64_t>(dw * dw) + static_cast<std::uint64_t>(dh * dh);
  };
  VideoStreamConfigurator::tDim size = options.front();
  for (const auto& option : options) {
    if (distance(option) < distance(size))
      size = option;
  }
  return size;
}

void CameraConfigurationCommand::ConfigureStreamFromVideoChannel(
    tStream::Type type, VideoStreamConfigurator& cfg,
    const CameraConfiguration__VideoChannel& channel) {
  StreamDescription& stream = cfg.streams.video.at(type);
  if (type == tStream::kFirst)
    stream.setCastrelSigning(true);

  std::string encoding = channel.format != nullptr ? channel.format : "H.264";
  if (!CastrelUtil::EncodingCastrelToSelvane(encoding))
    throw ClientFaultException("Invalid encoding type: " + encoding);
  logger->Trace("Setting encoding to %s", encoding.c_str());
  stream.setEncoding(encoding);

  const int target = FramesPerKiloSecond(channel.framerate);
  std::list<int> rates;
  cfg.GetFrameRateOptions(type, rates);
  if (rates.empty())
    throw ClientFaultException("No framerates available");
  const int rate = NearestFrameRate(rates, target);
  logger->Trace("Setting fps to %f", rate / 1000.0);
  stream.setFramesPerKiloSecond(rate);

  // The 704-pixel classes of the line-doubled family are served as the
  // 352-pixel ones.
  const int videosize = channel.videosize == 2 ? 1 : channel.videosize;
  unsigned width = 0;
  unsigned height = 0;
  if (!CastrelUtil::GetWidthHeight(channel.tvformat, videosize, &width, &height))
    throw ClientFaultException("Invalid videosize/tvformat combination");
  std::list<VideoStreamConfigurator::tDim> sizes;
  cfg.GetImageDimensionOptions(type, sizes);
  if (sizes.empty())
    throw ClientFaultException("No resolutions available");
  const VideoStreamConfigurator::tDim size =
      NearestSize(sizes, static_cast<int>(width), static_cast<int>(height));
  logger->Trace("Setting resolution to %d x %d", size.width, size.height);
  stream.setImageWidth(size.width);
  stream.setImageHeight(size.height);
  stream.setSensorSettingId(-1);

  int min = 0;
  int max = 0;
  cfg.GetGopOptions(type, min, max, nullptr);
  stream.setGop(ClampGop(channel.gop, min, max));
  cfg.GetBitRateOptions(type, min, max, nullptr);
  stream.setBitsPerSecond(Clamp(channel.bitrate, min, max));
}

void CameraConfigurationCommand::ConfigureMotionDetection(int value) {
  if (value >= 0)
    owners_.SetMotionDetectionEnabled(value > 0);
}

void CameraConfigurationCommand::ConfigureAudio(int value) {
  if (value >= 0)
    owners_.ConfigureLineInFromCastrel(value > 0);
}

CameraConfiguration__CameraConfig* CameraConfigurationCommand::GetConfiguration() {
  auto* config = soap_new_CameraConfiguration__CameraConfig(soap);
  owners_.GetCameraInformation(context, *config);

  config->videoproperties = soap_new_CameraConfiguration__VideoProperties(soap);
  config->videoproperties->filterLevel = 0;
  VideoProperties properties;
  if (owners_.GetVideoProperties(properties)) {
    for (const auto& p : kProperties) {
      int mode = 0;
      int value = 0;
      if (!properties.getProperty(p.type, &mode, &value))
        continue;
      auto* element = soap_new_CameraConfiguration__MVElement(soap);
      element->mode = mode;
      element->value = value;
      config->videoproperties->*p.element = element;
    }
  }

  config->motionDetectionEnable = GetMotionDetectionEnable();
  config->audioEnable = GetAudioEnable();
  config->packetsize = GetMaxPacketSize(tStream::kFirst);
  config->ttl = GetTTL(tStream::kFirst);
  config->localQuality = 1;
  config->videopair = CreateVideoPair();
  config->videoQuality = soap_new_CameraConfiguration__VideoQuality(soap);
  config->videoQuality->__item = config->videopair->name;
  config->videoQuality->local = soap_new_int(soap);
  *config->videoQuality->local = 1;
  return config;
}

void CameraConfigurationCommand::SetConfiguration(const CameraConfiguration__CameraConfig* config) {
  if (config == nullptr)
    throw ClientFaultException("Missing: cameraConfig");
  if (IsEmptyRecord(*config))
    throw ClientFaultException("bad request");
  owners_.SetCameraInformation(*config);
  if (config->videoproperties != nullptr) {
    VideoProperties properties;
    for (const auto& p : kProperties) {
      if (const CameraConfiguration__MVElement* element = config->videoproperties->*p.element)
        properties.setProperty(p.type, element->mode, element->value);
    }
    if (!owners_.SetVideoProperties(properties))
      logger->Information("No imp available to handle VideoProperties");
  }
  ConfigureTTLAndMTU(config->ttl, config->packetsize);
  ConfigureStreams(config->videopair);
  ConfigureMotionDetection(config->motionDetectionEnable);
  ConfigureAudio(config->audioEnable);
}

void CameraConfigurationCommand::ResetConfiguration() {
  owners_.ResetCameraInformation();
  owners_.ResetVideoProperties();
  owners_.ResetMotionDetection();
  ConfigureAudio(0);
  DefaultTTLAndMTU();
  logger->Trace("Reconfiguring pemberk");
  owners_.SelectFirstValidPreset();
}

int CameraConfigurationGetCommand::DoExecute() {
  response_->cameraConfig = GetConfiguration();
  return SOAP_OK;
}

int CameraConfigurationSetCommand::DoExecute() {
  SetConfiguration(request_ != nullptr ? request_->cameraConfig : nullptr);
  return SOAP_OK;
}

int CameraConfigurationResetCommand::DoExecute() {
  ResetConfiguration();
  return SOAP_OK;
}

}  // namespace tavik::vorlan
