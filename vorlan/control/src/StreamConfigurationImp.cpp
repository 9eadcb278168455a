#include "tavik/vorlan/imp/StreamConfigurationImp.h"

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "json/json.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ResourceCollectionManager.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/StreamUriManager.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VozuvazodPlatformResourceModel.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/RtpImp.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/castrel_stream_config_initiator.h"
#include "vmark/interfaces/image_sensor_initiator.h"
#include "vmark/interfaces/img_param_initiator.h"
#include "vmark/interfaces/rtsp_server_config_initiator.h"

namespace tavik::vorlan::imp {

namespace {

using SD = StreamDescription;
using NetworkingImp = ProviderImp<interfaces::INetworkingV2Provider>;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr const char* kImgParamId = "img_param";
constexpr int kImgParamSettingTypeStatic = 1;
constexpr const char* kRtspConfigId = "rtsp_server_config";
constexpr const char* kImageSensor = "image_sensor";
constexpr unsigned kImageSensorIndex = 0;
constexpr int kApplyTimeoutMs = 60000;
constexpr float kNoVideoCpu = 35.0F;
constexpr tStream::Type kAllStreams = static_cast<tStream::Type>(3);
constexpr tStream::Type kAnalyticsStream = static_cast<tStream::Type>(4);
constexpr const char* kStreamGroup = "Video/Streams/Current/Stream#";
constexpr const char* kRtspPortKey = "[RTSP]Port";

// The texts of failed IPC calls, as the callers of the encoder chain and the
// streaming module have always reported them.
constexpr const char* kImgInitText =
    "Failed vmark api call: vmark_api_img_param_initiator_init(NULL, &_videoCookie, 0, NULL)";
constexpr const char* kCastrelInitText =
    "Failed vmark api call: vmark_api_castrel_stream_config_initiator_init(NULL, "
    "&_castrelConfigCookie, 0, NULL)";
constexpr const char* kRtspInitText =
    "Failed vmark api call: vmark_api_rtsp_server_config_initiator_init(NULL, &_rtspCookie, 0, "
    "NULL)";
constexpr const char* kSensorInitText =
    "Failed vmark api call: vmark_api_image_sensor_initiator_init(NULL, &imageSensorCookie, 0, "
    "NULL)";
constexpr const char* kSensorDimText =
    "Failed vmark api call: vmark_api_image_sensor_get_dimensions_send( imageSensorCookie, "
    "kImageSensor, kImageSensorIndex, &sensorWidth, &sensorHeight)";
constexpr const char* kSensorBorderText =
    "Failed vmark api call: vmark_api_image_sensor_get_border_send( imageSensorCookie, "
    "kImageSensor, kImageSensorIndex, &sensorBorderX0, &sensorBorderY0, &sensorBorderX1, "
    "&sensorBorderY1)";
constexpr const char* kSensorDeinitText =
    "Failed vmark api call: vmark_api_image_sensor_initiator_deinit( imageSensorCookie)";
constexpr const char* kGetSensorRateText =
    "Failed vmark api call: vmark_api_img_param_get_sensor_framerate_milli_hz_send(_videoCookie, "
    "kImgParamId, kImgParamSettingTypeStatic, &sensorFramerateMilliHz)";
constexpr const char* kGetEncodeText =
    "Failed vmark api call: vmark_api_img_param_get_encode_send(_videoCookie, kImgParamId, "
    "imageLinkIndex, kImgParamSettingTypeStatic, reinterpret_cast<int*>(&encodingType), "
    "&bitsPerSecond, &gop)";
constexpr const char* kGetH264Text =
    "Failed vmark api call: vmark_api_img_param_get_h264_settings_send( _videoCookie, "
    "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, "
    "reinterpret_cast<int*>(&h264Profile), "
    "reinterpret_cast<int*>(&rateControl), &interIFrameInterval)";
constexpr const char* kGetDimText =
    "Failed vmark api call: vmark_api_img_param_get_stream_dim_send( _videoCookie, kImgParamId, "
    "imageLinkIndex, kImgParamSettingTypeStatic, &width, &height)";
constexpr const char* kGetFrDivText =
    "Failed vmark api call: vmark_api_img_param_get_stream_fr_div_send( _videoCookie, "
    "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, &frdiv)";
constexpr const char* kGetSigningText =
    "Failed vmark api call: vmark_api_castrel_stream_config_get_signing_mode_send( "
    "_castrelConfigCookie, VideoAPITargetId(desc), reinterpret_cast<unsigned int*>(&mode))";
constexpr const char* kSetSensorRateText =
    "Failed vmark api call: vmark_api_img_param_set_sensor_framerate_milli_hz_send(_videoCookie, "
    "kImgParamId, kImgParamSettingTypeStatic, sensorFramerateMilliHz)";
constexpr const char* kApplyText =
    "Failed vmark api call: vmark_api_img_param_apply_static_settings_send_with_timeout( "
    "_videoCookie, kImgParamId, 60000)";
constexpr const char* kSetH264Text =
    "Failed vmark api call: vmark_api_img_param_set_h264_settings_send( _videoCookie, "
    "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, "
    "profileTypeToH264Profile(desc.getProfile()), "
    "rateCtrlTypeToRateControl(desc.getRateControl()), h264InterFrameInt)";
constexpr const char* kSetEncodeText =
    "Failed vmark api call: vmark_api_img_param_set_encode_send(_videoCookie, kImgParamId, "
    "imageLinkIndex, kImgParamSettingTypeStatic, StreamDescription::encodingTypeToImgDataType( "
    "desc.getEncodingType()), desc.getBitsPerSecond(), streamGop)";
constexpr const char* kSetDimText =
    "Failed vmark api call: vmark_api_img_param_set_stream_dim_send( _videoCookie, kImgParamId, "
    "imageLinkIndex, kImgParamSettingTypeStatic, desc.getImageWidth(), desc.getImageHeight())";
constexpr const char* kSetCropText =
    "Failed vmark api call: vmark_api_img_param_set_crop_send(_videoCookie, kImgParamId, "
    "imageLinkIndex, kImgParamSettingTypeStatic, cropW, cropH, cropX0, cropY0)";
constexpr const char* kSetFrDivText =
    "Failed vmark api call: vmark_api_img_param_set_stream_fr_div_send( _videoCookie, "
    "kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic, frdiv)";
constexpr const char* kSetSigningText =
    "Failed vmark api call: vmark_api_castrel_stream_config_set_signing_mode_send( "
    "_castrelConfigCookie, VideoAPITargetId(streamDesc), mode)";
constexpr const char* kGetServerText =
    "Failed vmark api call: vmark_api_rtsp_server_config_get_server_config_send( _rtspCookie, "
    "kRtspConfigId, &rtspPort, &rtspTunnelPort, &rtspSessionTimeoutSecs)";
constexpr const char* kSetServerText =
    "Failed vmark api call: vmark_api_rtsp_server_config_set_server_config_send( _rtspCookie, "
    "kRtspConfigId, newRtspPort, rtspTunnelPort, rtspSessionTimeoutSecs)";
constexpr const char* kSetResourceText =
    "Failed vmark api call: vmark_api_rtsp_server_config_set_available_resource_send( "
    "_rtspCookie, kRtspConfigId, leftoverResource)";

void Check(vmark_core_status status, const char* text) {
  if (status != VMARK_CORE_STATUS_NO_ERROR)
    throw VmarkApiException(text, status);
}

unsigned StreamTypeToImageLinkIndex(tStream::Type type) {
  switch (static_cast<int>(type)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    default:
      throw osa::Exception("Invalid stream type");
  }
}

// Inter-frame interval of a GOP structure: 1 "IP", 4 "IBBrBP", -1 unset.
int GopStructureToInter(SD::tGopStructType type) {
  switch (type) {
    case SD::kGopIP:
      return 1;
    case SD::kGopIBBrBP:
      return 4;
    default:
      return -1;
  }
}

int profileTypeToH264Profile(SD::tProfileType type) {
  switch (type) {
    case SD::kProfileBaseline:
      return 0;
    case SD::kProfileMain:
      return 1;
    case SD::kProfileHigh:
      return 2;
    default:
      return -1;
  }
}

int rateCtrlTypeToRateControl(SD::tRateCtrlType type) {
  switch (type) {
    case SD::kRateVbr:
      return 1;
    case SD::kRateCvbr:
      return 2;
    case SD::kRateCbr:
      return 0;
    default:
      return -1;
  }
}

unsigned SigningMode(const StreamDescription& desc) {
  if (!desc.getCastrelSigning() || desc.getFrameSigningType() == SD::kSigningNone)
    return 0;
  return desc.getFrameSigningType() == SD::kSigningAll ? 2 : 1;
}

// The video streams of the file's groups below `prefix` (ending in
// "/Stream#"): the quick-view stream always, streams 0 and 1 below `count`.
void ReadStreamDescriptions(std::vector<StreamDescription>& video, const core::IniFile& ini,
                            const std::string& prefix, int count, core::Logger* logger) {
  std::vector<std::string> names;
  ini.GetSubgroupNames(prefix, std::back_inserter(names), true);
  for (const std::string& name : names) {
    const int index = core::IniFile::GetGroupIndex(name);
    if (index < 0 || index > 2) {
      logger->Information("Ignoring invalid stream index %d", index);
      continue;
    }
    if (index != 2 && index >= count)
      continue;
    logger->Trace("Reading stream description %d from ini", index);
    video.at(static_cast<std::size_t>(index)).ReadFromIni(ini[name]);
  }
}

// The streams without the sensor setting ids that size lookups cache in
// them: a configuration whose options were queried is still the same one.
StreamCollection WithoutSizeLookups(StreamCollection streams) {
  for (const StreamDescription& stream : streams.video)
    stream.setSensorSettingId(-1);
  return streams;
}

void LogVideoStreams(const StreamCollection& streams, core::Logger* logger) {
  for (std::size_t i = 0; i < 3; ++i)
    streams.video.at(i).LogStreamDescription(logger);
}

// The sensor frame rate of the configuration, in millihertz.
int SensorFramerateMilliHz(const VideoStreamConfigurator& cfg) {
  const int fpks = cfg.streams.video.at(0).getFramesPerKiloSecond();
  IFrameSource* source = cfg.frameSource();
  return source != nullptr ? source->GetSensorFramerateMilliHz(fpks, cfg.streams) : fpks;
}

// One stream's RTP controller: enabled, resource model, values, autostart.
void ConfigureRtpStream(const VozuvazodPlatformResourceModel& model, const StreamDescription& desc,
                        bool enable) {
  RtpImp* rtp = RtpImp::Get();
  const bool enabled = desc.isConfigured() && enable;
  const float per_stream =
      (model.SinkResourceUsage(desc, 3, true) - model.SinkResourceUsage(desc, 2, true)) * 10.0F;
  rtp->SetResourceModel(desc.getMediaType(), desc.getStreamType(), 2, static_cast<int>(per_stream),
                        1.02, 1.02);
  if (desc.getMediaType() == tMedia::kVideo)
    rtp->SetVideoUseRtp(desc.getStreamType(), enabled);
  else
    rtp->SetAudioEnabled(desc.getStreamType(), enabled);
  rtp->SetValues(desc.getMediaType(), desc.getStreamType(), desc.getRtpValues());
  rtp->SetAutostart(desc.getMediaType(), desc.getStreamType(), desc.getAutostart());
}

IVorlanService* Spawn(VorlanEnv* env) {
  return new StreamConfigurationImp(env);
}

const ImpRegistration<StreamConfigurationImp> kRegistration(&Spawn);

}  // namespace

StreamConfigurationImp::IStreamConfigurationChangeSubscriber::
    ~IStreamConfigurationChangeSubscriber() = default;

StreamConfigurationImp::StreamConfigurationImp(VorlanEnv* env)
    : _logger(core::Logger::GetLogger("StreamConfigurationImp")), env_(env) {
  if (env == nullptr)
    throw osa::Exception("Parameter %s was NULL", "pEnv");
  _pipeMgrComponents =
      std::make_shared<streamconfiguration::DefaultPipeMgrComponentCollection>(env);
  IFrameSource* source = nullptr;
  try {
    source = _pipeMgrComponents->GetFrameSource();
  } catch (const osa::Exception&) {
    source = nullptr;
  }
  if (source != nullptr) {
    core::IniFile capabilities;
    env->GetTavikSettingsClient()->GetSettings(
        settings::GroupNameCollection{"Analytics*", "Device/Capabilities*"}, capabilities);
    source->UpdateCapabilities(capabilities);
  }
  Init();
}

StreamConfigurationImp::StreamConfigurationImp(
    VorlanEnv* env, std::shared_ptr<streamconfiguration::PipeMgrComponentCollection> components)
    : _logger(core::Logger::GetLogger("StreamConfigurationImp")),
      env_(env),
      _pipeMgrComponents(std::move(components)) {
  if (env == nullptr)
    throw osa::Exception("Parameter %s was NULL", "pEnv");
  if (!_pipeMgrComponents)
    throw osa::Exception("Parameter %s was NULL", "pipeMgrComponents");
  Init();
}

StreamConfigurationImp::~StreamConfigurationImp() {
  DestroyInitiators();
  Lock lock(mutex_);
  _subscribers.clear();
}

void StreamConfigurationImp::DestroyInitiators() {
  if (_rtspCookie != nullptr)
    vmark_api_rtsp_server_config_initiator_deinit(_rtspCookie);
  if (_castrelConfigCookie != nullptr)
    vmark_api_castrel_stream_config_initiator_deinit(_castrelConfigCookie);
  if (_videoCookie != nullptr)
    vmark_api_img_param_initiator_deinit(_videoCookie);
  _rtspCookie = _castrelConfigCookie = _videoCookie = nullptr;
}

void StreamConfigurationImp::Init() {
  Lock lock(mutex_);
  // A failed construction runs no destructor: the initiators go here.
  try {
    Check(vmark_api_img_param_initiator_init(nullptr, &_videoCookie, 0, nullptr), kImgInitText);
    Check(
        vmark_api_castrel_stream_config_initiator_init(nullptr, &_castrelConfigCookie, 0, nullptr),
        kCastrelInitText);
    Check(vmark_api_rtsp_server_config_initiator_init(nullptr, &_rtspCookie, 0, nullptr),
          kRtspInitText);
    // The sensor's active area first: a start-up repair already sends the
    // crop regions that depend on it.
    void* imageSensorCookie = nullptr;
    Check(vmark_api_image_sensor_initiator_init(nullptr, &imageSensorCookie, 0, nullptr),
          kSensorInitText);
    unsigned width = 0, height = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    vmark_core_status status = vmark_api_image_sensor_get_dimensions_send(
        imageSensorCookie, kImageSensor, kImageSensorIndex, &width, &height);
    const char* failed = kSensorDimText;
    if (status == VMARK_CORE_STATUS_NO_ERROR) {
      status = vmark_api_image_sensor_get_border_send(imageSensorCookie, kImageSensor,
                                                      kImageSensorIndex, &x0, &y0, &x1, &y1);
      failed = kSensorBorderText;
    }
    const vmark_core_status deinit = vmark_api_image_sensor_initiator_deinit(imageSensorCookie);
    Check(status, failed);
    Check(deinit, kSensorDeinitText);

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float a = w + static_cast<float>(x1) - static_cast<float>(x0);
    const float b = h + static_cast<float>(y1) - static_cast<float>(y0);
    // A sensor reporting no size keeps the whole-picture factors rather than
    // dividing by zero.
    if (width != 0) {
      _sensorWidthRatio = a / w;
      if (a != w)
        _sensorXOffsetRatio = static_cast<float>(x0) / (w - a);
    }
    if (height != 0) {
      _sensorHeightRatio = b / h;
      if (b != h)
        _sensorYOffsetRatio = static_cast<float>(y0) / (h - b);
    }
    _logger->Debug("Init checking initial configuration");
    try {
      CheckInitialConfiguration();
    } catch (const std::exception& e) {
      _logger->Error("Failed init: %s", e.what());
      throw;
    }
    _logger->Debug("Init done checking initial configuration");

  } catch (...) {
    DestroyInitiators();
    throw;
  }
}

StreamConfigurationImp* StreamConfigurationImp::Get() {
  return &VorlanEnv::Get()->SummonImpAs<StreamConfigurationImp>();
}

StreamConfigurationImp* StreamConfigurationImp::TryGet() {
  return VorlanEnv::Get()->TrySummonImpAs<StreamConfigurationImp>();
}

std::string StreamConfigurationImp::VideoAPITargetId(tStream::Type type) {
  switch (type) {
    case tStream::kFirst:
      return "record_video";
    case tStream::kSecond:
      return "view_video";
    default:
      throw osa::Exception("Invalid stream type");
  }
}

std::unique_ptr<VideoStreamConfigurator> StreamConfigurationImp::NewConfigurator(
    const ResourceCollection& base) const {
  return std::make_unique<VideoStreamConfigurator>(_pipeMgrComponents.get(), base);
}

std::unique_ptr<VideoStreamConfigurator> StreamConfigurationImp::CreateStreamConfigurator(
    const ResourceCollection& reservation) {
  return CreateStreamConfigurator(kAllStreams, reservation);
}

std::unique_ptr<VideoStreamConfigurator> StreamConfigurationImp::CreateStreamConfigurator(
    tStream::Type count, const ResourceCollection& reservation) {
  Lock lock(mutex_);
  settings::TavikSettingsClient* client = env_->GetTavikSettingsClient();
  ResourceCollection usage;
  ResourceCollectionManager(client).GetSystemUsage(kConsumer, usage);
  if (usage.cpu == 0.0F)
    usage.cpu = kNoVideoCpu;
  usage.cpu += reservation.cpu;
  usage.ipipe += reservation.ipipe;
  usage.bw += reservation.bw;
  usage.coproc += reservation.coproc;
  usage.cmem += reservation.cmem;
  usage.dsp += reservation.dsp;
  std::unique_ptr<VideoStreamConfigurator> cfg = NewConfigurator(usage);

  core::IniFile ini;
  client->GetSettings(std::string(kCurrentPrefix) + "*", ini);
  ReadStreamDescriptions(cfg->streams.video, ini, kStreamGroup, count, _logger);
  InitCurrentStreams(*cfg, count);
  cfg->streams.name = ini.GetValueOrDefault(kCurrentPrefix, "ConfigurationName");
  AddMjpegStreamIfMissing(*cfg);
  return cfg;
}

void StreamConfigurationImp::AddMjpegStreamIfMissing(VideoStreamConfigurator& cfg) {
  StreamDescription& quick_view = cfg.streams.video.at(2);
  if (quick_view.isConfigured())
    return;
  _logger->Warning("Quickview stream missing, reconfiguring it");
  settings::TavikSettingsClient* client = env_->GetTavikSettingsClient();
  const std::string group = std::string(kStreamGroup) + "2";
  client->RestoreToDefaults(group);
  core::IniFile ini;
  client->GetSettings(group, ini);
  if (ini.HasGroup(group))
    quick_view.ReadFromIni(ini[group]);
  cfg.AdjustQuickViewAspectRatio(cfg.streams);
}

void StreamConfigurationImp::SaveConfiguration(
    const std::unique_ptr<VideoStreamConfigurator>& cfg) {
  if (!cfg)
    throw osa::Exception("Parameter %s was NULL", "cfg");
  Lock lock(mutex_);
  if (!cfg->streams.video.at(2).isConfigured())
    throw ClientFaultException("Missing Mjpeg Stream configuration");
  {
    const std::unique_ptr<VideoStreamConfigurator> current =
        CreateStreamConfigurator(ResourceCollection::EMPTY);
    if (WithoutSizeLookups(cfg->streams) == WithoutSizeLookups(current->streams)) {
      _logger->Debug("SaveConfiguration is N/A - no changes to report");
      return;
    }
  }
  ResourceCollection collection;
  if (cfg->CheckStreams(collection, true) != 0) {
    _logger->Error("CheckStreams failed");
    LogVideoStreams(cfg->streams, _logger);
    throw ClientFaultException("Invalid configuration");
  }
  collection = ResourceCollection();
  if (cfg->PrepareForSave(collection, true) != 0) {
    _logger->Error("PrepareForSave failed");
    throw ClientFaultException("Invalid configuration");
  }
  settings::TavikSettingsClient* client = env_->GetTavikSettingsClient();
  if (!ResourceCollectionManager(client).ReserveResources(kConsumer, collection)) {
    _logger->Error("Failed to reserve resources for vorlan: %s",
                   collection.GetDebugString().c_str());
    throw ClientFaultException("Invalid configuration");
  }
  if (!ReconfigureStreamingService(*cfg)) {
    _logger->Error("Invalid RTP configuration");
    throw ClientFaultException("Invalid RTP configuration");
  }
  FireStreamConfigurationChanged(cfg->streams);

  core::IniFile ini;
  for (std::size_t n = 0; n < 3; ++n) {
    const StreamDescription& stream = cfg->streams.video.at(n);
    // Every key, not only those the service changes on its own: the
    // overwrite below drops whatever the file lacks, and the quick-view
    // stream is read back from these groups alone.
    if (stream.isConfigured())
      stream.SaveToIni(ini[kStreamGroup + std::to_string(n)]);
  }
  ini.SetValue(kCurrentPrefix, "ConfigurationName", cfg->streams.name);
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.6f", SensorFramerateMilliHz(*cfg) / 1000.0);
  ini.SetValue("Imaging/Exposure", "RequestedFramerate", rate);
  client->OverwriteSettings(std::string(kCurrentPrefix) + "/*", ini);
}

void StreamConfigurationImp::ReadPresetsIni(core::IniFile& ini, std::list<std::string>& groups) {
  env_->GetTavikSettingsClient()->GetSettings(std::string(kPresetPrefix) + "*", ini);
  ini.GetSubgroupNames(kPresetPrefix, std::back_inserter(groups), true);
}

std::unique_ptr<VideoStreamConfigurator> StreamConfigurationImp::LoadPresets(
    const core::IniFile& ini, const std::string& group) {
  Lock lock(mutex_);
  std::unique_ptr<VideoStreamConfigurator> cfg =
      CreateStreamConfigurator(tStream::kFirst, ResourceCollection::EMPTY);
  ReadStreamDescriptions(cfg->streams.video, ini, group + "/Stream#", 3, _logger);
  AudioConfigurationImp* audio = AudioConfigurationImp::Get();
  for (StreamDescription& stream : cfg->streams.audio)
    audio->GetConfiguration(stream);
  return cfg;
}

std::unique_ptr<VideoStreamConfigurator> StreamConfigurationImp::GetFirstValidPreset() {
  Lock lock(mutex_);
  core::IniFile ini;
  std::list<std::string> groups;
  ReadPresetsIni(ini, groups);
  for (const std::string& group : groups) {
    std::unique_ptr<VideoStreamConfigurator> cfg = LoadPresets(ini, group);
    ResourceCollection usage;
    if (cfg->CheckStreams(usage, false) == 0) {
      _logger->Debug("First valid preset is %s", group.c_str());
      return cfg;
    }
  }
  throw osa::Exception("No valid presets found");
}

void StreamConfigurationImp::SelectFirstValidPreset() {
  Lock lock(mutex_);
  try {
    const std::unique_ptr<VideoStreamConfigurator> preset = GetFirstValidPreset();
    _logger->Warning("Replacing current pemberk configuration with preset");
    SaveConfiguration(preset);
  } catch (const std::exception& e) {
    _logger->Error("%s", e.what());
  }
}

void StreamConfigurationImp::CheckInitialConfiguration() {
  Lock lock(mutex_);
  const std::unique_ptr<VideoStreamConfigurator> current =
      CreateStreamConfigurator(ResourceCollection::EMPTY);
  ResourceCollection usage;
  const bool invalid =
      !current->streams.video.at(0).isConfigured() || current->CheckStreams(usage, false) != 0;
  if (invalid) {
    _logger->Warning("Current pemberk configuration is invalid, reconfiguring with a preset");
    LogVideoStreams(current->streams, _logger);
    SelectFirstValidPreset();
  }
  IFrameSource* source = _pipeMgrComponents->GetFrameSource();
  _mpeg4Supported =
      source->DoesEncoderSupportResolution(SD::kEncodingMpeg4, source->FindSettingId(352, 240));
}

void StreamConfigurationImp::FireStreamConfigurationChanged(const StreamCollection& streams) {
  Lock lock(mutex_);
  // A copy: a subscriber may remove itself while it is told.
  const std::list<IStreamConfigurationChangeSubscriber*> subscribers = _subscribers;
  for (IStreamConfigurationChangeSubscriber* subscriber : subscribers) {
    try {
      subscriber->StreamConfigurationChange(streams);
    } catch (...) {
      // A subscriber's trouble is its own; the others are still told.
    }
  }
}

bool StreamConfigurationImp::GetSensorSize(int width, int height, int& sensor_width,
                                           int& sensor_height) {
  return _pipeMgrComponents->GetFrameSource()->GetSensorSize(width, height, sensor_width,
                                                             sensor_height);
}

void StreamConfigurationImp::AddSubscriber(IStreamConfigurationChangeSubscriber* subscriber) {
  Lock lock(mutex_);
  _subscribers.push_back(subscriber);
}

void StreamConfigurationImp::RemoveSubscriber(IStreamConfigurationChangeSubscriber* subscriber) {
  Lock lock(mutex_);
  _subscribers.remove(subscriber);
}

// ------------------------------------------------------------ the encoder chain

void StreamConfigurationImp::InitCurrentStreams(VideoStreamConfigurator& cfg, tStream::Type count) {
  Lock lock(mutex_);
  try {
    int sensorFramerateMilliHz = 0;
    Check(vmark_api_img_param_get_sensor_framerate_milli_hz_send(
              _videoCookie, kImgParamId, kImgParamSettingTypeStatic, &sensorFramerateMilliHz),
          kGetSensorRateText);
    std::vector<StreamDescription>& video = cfg.streams.video;
    if (count > 0) {
      RtpImp* rtp = RtpImp::Get();
      InitVideoStream(video.at(0), sensorFramerateMilliHz, rtp->GetVideoUseRtp(tStream::kFirst));
      InitCastrelSigning(video.at(0));
      if (count != 1) {
        InitVideoStream(video.at(1), sensorFramerateMilliHz, rtp->GetVideoUseRtp(tStream::kSecond));
        InitCastrelSigning(video.at(1));
        if (count != 2)
          InitVideoStream(video.at(2), sensorFramerateMilliHz, false);
      }
    }
    AudioConfigurationImp* audio = AudioConfigurationImp::Get();
    RtpImp* rtp = RtpImp::Get();
    for (StreamDescription& stream : cfg.streams.audio) {
      audio->GetConfiguration(stream);
      RtpImp::tValues values;
      rtp->GetValues(stream.getMediaType(), stream.getStreamType(), values);
      stream.setRtpValues(values);
    }
  } catch (const std::exception& e) {
    _logger->Error("%s", e.what());
  }
}

void StreamConfigurationImp::InitVideoStream(StreamDescription& desc, int sensorFramerateMilliHz,
                                             bool useRtp) {
  Lock lock(mutex_);
  const unsigned imageLinkIndex = StreamTypeToImageLinkIndex(desc.getStreamType());
  int encodingType = 0, bitsPerSecond = 0, gop = 0;
  Check(vmark_api_img_param_get_encode_send(_videoCookie, kImgParamId, imageLinkIndex,
                                            kImgParamSettingTypeStatic, &encodingType,
                                            &bitsPerSecond, &gop),
        kGetEncodeText);
  desc.setEncodingType(
      SD::imgDataTypeToEncodingType(static_cast<SD::image_data_type>(encodingType), useRtp));
  if (desc.getEncodingType() == SD::kEncodingNone) {
    desc.setBitsPerSecond(0);
    desc.setGop(0);
    desc.setImageWidth(0);
    desc.setImageHeight(0);
    desc.setFramesPerKiloSecond(0);
    desc.setSensorSettingId(-1);
    desc.setRtpValues(RtpImp::tValues());
    return;
  }
  _logger->Debug("video encoding set to: %d (%s)", static_cast<int>(desc.getEncodingType()),
                 desc.getEncoding().c_str());
  desc.setBitsPerSecond(bitsPerSecond);
  desc.setGop(gop);

  if (desc.getEncodingType() == SD::kEncodingH264) {
    int h264Profile = 0, rateControl = 0, interIFrameInterval = 0;
    Check(vmark_api_img_param_get_h264_settings_send(_videoCookie, kImgParamId, imageLinkIndex,
                                                     kImgParamSettingTypeStatic, &h264Profile,
                                                     &rateControl, &interIFrameInterval),
          kGetH264Text);
    if (h264Profile < 0 || h264Profile > 2)
      throw osa::Exception("Invalid h264 profile");
    desc.setProfile(static_cast<SD::tProfileType>(h264Profile));
    switch (rateControl) {
      case 0:
        desc.setRateControl(SD::kRateCbr);
        break;
      case 1:
        desc.setRateControl(SD::kRateVbr);
        break;
      case 2:
        desc.setRateControl(SD::kRateCvbr);
        break;
      case 3:
        // The front end's own mode, which no description names.
        desc.setRateControl(SD::kRateInvalid);
        break;
      default:
        throw osa::Exception("Invalid H264 rate control");
    }
    if (interIFrameInterval == 1)
      desc.setGopStructure(SD::kGopIP);
    else if (interIFrameInterval == 4)
      desc.setGopStructure(SD::kGopIBBrBP);
    else
      throw osa::Exception("Invalid gop structure");
  }

  int width = 0, height = 0;
  Check(vmark_api_img_param_get_stream_dim_send(_videoCookie, kImgParamId, imageLinkIndex,
                                                kImgParamSettingTypeStatic, &width, &height),
        kGetDimText);
  desc.setImageWidth(width);
  desc.setImageHeight(height);
  desc.setSensorSettingId(-1);

  int frdiv = 0;
  Check(vmark_api_img_param_get_stream_fr_div_send(_videoCookie, kImgParamId, imageLinkIndex,
                                                   kImgParamSettingTypeStatic, &frdiv),
        kGetFrDivText);
  if (frdiv > 0)
    desc.setFramesPerKiloSecond(sensorFramerateMilliHz / frdiv);

  const std::string name = env_->GetTavikSettingsClient()->GetValue(
      "[" + std::string(kStreamGroup) + std::to_string(static_cast<int>(desc.getStreamType())) +
      "]DescriptiveName");
  if (!name.empty())
    desc.setDescriptiveName(name);
  else if (desc.getStreamType() == tStream::kFirst)
    desc.setDescriptiveName("Primary Stream");
  else if (desc.getStreamType() == tStream::kSecond)
    desc.setDescriptiveName("Secondary Stream");

  RtpImp* rtp = RtpImp::Get();
  RtpImp::tValues values;
  if (rtp->GetValues(desc.getMediaType(), desc.getStreamType(), values))
    desc.setRtpValues(values);
  desc.setAutostart(rtp->GetAutostart(desc.getMediaType(), desc.getStreamType()));
}

void StreamConfigurationImp::InitCastrelSigning(StreamDescription& desc) {
  Lock lock(mutex_);
  unsigned mode = 0;
  Check(vmark_api_castrel_stream_config_get_signing_mode_send(
            _castrelConfigCookie, VideoAPITargetId(desc.getStreamType()).c_str(), &mode),
        kGetSigningText);
  switch (mode) {
    case 0:
      desc.setFrameSigningType(SD::kSigningNone);
      desc.setCastrelSigning(false);
      break;
    case 1:
      desc.setFrameSigningType(SD::kSigningIframe);
      desc.setCastrelSigning(true);
      break;
    case 2:
      desc.setFrameSigningType(SD::kSigningAll);
      desc.setCastrelSigning(true);
      break;
    default:
      throw osa::Exception("Invalid frame signing mode");
  }
}

bool StreamConfigurationImp::ReconfigureStreamingService(const VideoStreamConfigurator& cfg) {
  Lock lock(mutex_);
  try {
    const auto* model = dynamic_cast<const VozuvazodPlatformResourceModel*>(cfg.resourceModel());
    if (model == nullptr)
      throw osa::Exception("The platform resource model is not the camera's");
    const StreamCollection& streams = cfg.streams;

    const float spare = (100.0F - model->ComputeBandwidthUtilization(streams)) * 10.0F;
    ReconfigureRtspServer(static_cast<int>(spare));

    for (std::size_t n = 0; n < 2; ++n) {
      const StreamDescription& video = streams.video.at(n);
      ConfigureRtpStream(*model, video, video.getEncodingType() != SD::kEncodingJpeg);
      ReconfigureCastrelSigning(video);
    }
    const bool lineIn = AudioConfigurationImp::Get()->IsLineInEnabled();
    ConfigureRtpStream(*model, streams.audio.at(0), lineIn);
    ConfigureRtpStream(*model, streams.audio.at(2), lineIn);

    const int sensorFramerateMilliHz = SensorFramerateMilliHz(cfg);
    Check(vmark_api_img_param_set_sensor_framerate_milli_hz_send(
              _videoCookie, kImgParamId, kImgParamSettingTypeStatic, sensorFramerateMilliHz),
          kSetSensorRateText);

    int sourceWidth = 0, sourceHeight = 0, binX = 0, binY = 0;
    core::IniFile sourceSettings;
    cfg.frameSource()->GetSourceSettings(streams, sourceWidth, sourceHeight, binX, binY,
                                         &sourceSettings);
    for (std::size_t n = 0; n < 3; ++n)
      ReconfigureVideoStream(streams.video.at(n), sourceWidth, sourceHeight,
                             sensorFramerateMilliHz);

    StreamDescription analytics(tMedia::kVideo, kAnalyticsStream);
    analytics.setDescriptiveName("yuv");
    InitVideoStream(analytics, sensorFramerateMilliHz, false);
    analytics.setFramesPerKiloSecond(model->ComputeAnalyticsFrameRate(streams));
    int width = 0, height = 0;
    float scaleX = 0, scaleY = 0;
    model->AnalyticsFrameSize(streams, width, height, scaleX, scaleY);
    analytics.setImageWidth(width);
    analytics.setImageHeight(height);
    analytics.setSensorSettingId(-1);
    ReconfigureVideoStream(analytics, sourceWidth, sourceHeight, sensorFramerateMilliHz);

    Check(vmark_api_img_param_apply_static_settings_send_with_timeout(_videoCookie, kImgParamId,
                                                                      kApplyTimeoutMs),
          kApplyText);
    AudioConfigurationImp::Get()->SetConfiguration(streams.audio.at(0));
    return true;
  } catch (const std::exception& e) {
    _logger->Error("%s", e.what());
    return false;
  }
}

void StreamConfigurationImp::ReconfigureVideoStream(const StreamDescription& desc, int sourceWidth,
                                                    int sourceHeight, int sensorFramerateMilliHz) {
  Lock lock(mutex_);
  const unsigned imageLinkIndex = StreamTypeToImageLinkIndex(desc.getStreamType());
  if (!desc.isConfigured()) {
    _logger->Error("Attempt to save an incomplete configuration for stream %d",
                   static_cast<int>(imageLinkIndex));
    return;
  }
  int streamGop = -1;
  if (desc.getEncodingType() == SD::kEncodingH264) {
    const int h264InterFrameInt = GopStructureToInter(desc.getGopStructure());
    Check(vmark_api_img_param_set_h264_settings_send(
              _videoCookie, kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic,
              profileTypeToH264Profile(desc.getProfile()),
              rateCtrlTypeToRateControl(desc.getRateControl()), h264InterFrameInt),
          kSetH264Text);
    // An unset structure has no interval to round to: the length goes as it is.
    streamGop =
        h264InterFrameInt > 0
            ? h264InterFrameInt * ((desc.getGop() + h264InterFrameInt - 1) / h264InterFrameInt)
            : desc.getGop();
  }
  Check(vmark_api_img_param_set_encode_send(
            _videoCookie, kImgParamId, imageLinkIndex, kImgParamSettingTypeStatic,
            static_cast<int>(SD::encodingTypeToImgDataType(desc.getEncodingType())),
            desc.getBitsPerSecond(), streamGop),
        kSetEncodeText);
  Check(vmark_api_img_param_set_stream_dim_send(_videoCookie, kImgParamId, imageLinkIndex,
                                                kImgParamSettingTypeStatic, desc.getImageWidth(),
                                                desc.getImageHeight()),
        kSetDimText);

  float cw = 1.0F, ch = 1.0F;
  const int width = desc.getImageWidth(), height = desc.getImageHeight();
  if (sourceWidth != 0 && sourceHeight != 0 && width != 0 && height != 0) {
    const float r = (static_cast<float>(width) / static_cast<float>(height)) /
                    (static_cast<float>(sourceWidth) / static_cast<float>(sourceHeight));
    if (r < 1.0F) {
      cw = r;
    } else {
      ch = 1.0F / r;
    }
  }
  int cropW = static_cast<int>(cw * 10000.0);
  int cropH = static_cast<int>(ch * 10000.0);
  int cropX0 = 5000, cropY0 = 5000;
  AdjustCropRegion(cropW, cropH, cropX0, cropY0);
  Check(vmark_api_img_param_set_crop_send(_videoCookie, kImgParamId, imageLinkIndex,
                                          kImgParamSettingTypeStatic, cropW, cropH, cropX0, cropY0),
        kSetCropText);

  const int fpks = desc.getFramesPerKiloSecond() != 0 ? desc.getFramesPerKiloSecond() : 1000;
  const int frdiv = sensorFramerateMilliHz / fpks;
  Check(vmark_api_img_param_set_stream_fr_div_send(_videoCookie, kImgParamId, imageLinkIndex,
                                                   kImgParamSettingTypeStatic, frdiv),
        kSetFrDivText);
}

void StreamConfigurationImp::AdjustCropRegion(int& width, int& height, int& x0, int& y0) const {
  const float w = static_cast<float>(_sensorWidthRatio * (width / 10000.0));
  const float h = static_cast<float>(_sensorHeightRatio * (height / 10000.0));
  float x = static_cast<float>(x0 / 10000.0);
  float y = static_cast<float>(y0 / 10000.0);
  if (w != 1.0F) {
    x = static_cast<float>((_sensorXOffsetRatio - _sensorWidthRatio * _sensorXOffsetRatio +
                            _sensorWidthRatio * x - w * x) /
                           (1.0 - w));
  }
  if (h != 1.0F) {
    y = static_cast<float>((_sensorYOffsetRatio - _sensorHeightRatio * _sensorYOffsetRatio +
                            _sensorHeightRatio * y - h * y) /
                           (1.0 - h));
  }
  width = static_cast<int>(w * 10000.0F);
  height = static_cast<int>(h * 10000.0F);
  x0 = static_cast<int>(x * 10000.0F);
  y0 = static_cast<int>(y * 10000.0F);
}

void StreamConfigurationImp::ReconfigureCastrelSigning(const StreamDescription& desc) {
  Lock lock(mutex_);
  Check(
      vmark_api_castrel_stream_config_set_signing_mode_send(
          _castrelConfigCookie, VideoAPITargetId(desc.getStreamType()).c_str(), SigningMode(desc)),
      kSetSigningText);
}

void StreamConfigurationImp::UpdateRtspPort() {
  Lock lock(mutex_);
  unsigned rtspPort = 0, rtspTunnelPort = 0, rtspSessionTimeoutSecs = 0;
  Check(vmark_api_rtsp_server_config_get_server_config_send(
            _rtspCookie, kRtspConfigId, &rtspPort, &rtspTunnelPort, &rtspSessionTimeoutSecs),
        kGetServerText);
  const unsigned newRtspPort = static_cast<unsigned>(GetRtspPort());
  if (newRtspPort == rtspPort)
    return;
  Check(vmark_api_rtsp_server_config_set_server_config_send(_rtspCookie, kRtspConfigId, newRtspPort,
                                                            rtspTunnelPort, rtspSessionTimeoutSecs),
        kSetServerText);
}

std::optional<int> StreamConfigurationImp::RtspPortFromAnswer(const std::string& answer) {
  try {
    std::istringstream in(answer);
    json::Object object;
    json::Reader::Read(object, in);
    const double value =
        static_cast<const json::Number&>(std::as_const(object)[kRtspPortKey]).Value();
    // Only a port number counts: anything else would wrap into a port that
    // nobody asked for.
    if (!std::isfinite(value) || value < 1.0 || value > 65535.0)
      return std::nullopt;
    return static_cast<int>(static_cast<unsigned>(value + 0.5));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int StreamConfigurationImp::GetRtspPort() {
  std::optional<int> port;
  try {
    NetworkingImp& networking = env_->SummonImpAs<NetworkingImp>();
    interfaces::INetworkingV2Provider* provider = networking.GetProvider();
    if (provider != nullptr)
      port = RtspPortFromAnswer(provider->Get("{\"settings\":[\"[RTSP]Port\"]}"));
  } catch (...) {
    port.reset();
  }
  if (!port) {
    _logger->Warning("GetRtspPort can't get RTSP port: using default %d",
                     StreamUriManager::kDefaultRtspPort);
    return StreamUriManager::kDefaultRtspPort;
  }
  return *port;
}

void StreamConfigurationImp::ReconfigureRtspServer(int leftoverResource) {
  Lock lock(mutex_);
  try {
    UpdateRtspPort();
    Check(vmark_api_rtsp_server_config_set_available_resource_send(_rtspCookie, kRtspConfigId,
                                                                   leftoverResource),
          kSetResourceText);
  } catch (const std::exception& e) {
    _logger->Error("%s", e.what());
  }
}

}  // namespace tavik::vorlan::imp
