#include "tavik/vorlan/dc/DeviceCapabilitiesHelper.h"

#include <algorithm>
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VantrelService.h"
#include "tavik/vorlan/VantrelServiceRegistryManager.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/dc/CapabilitiesImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"
#include "tavik/vorlan/onvif/MediaHelper.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"

namespace tavik::vorlan::dc {

namespace {

using SD = StreamDescription;

template <class T>
T* New(const SoapContext* ctx, unsigned count = 1) {
  return static_cast<T*>(ctx->AllocInit(static_cast<unsigned>(sizeof(T) * count)));
}

DeviceCapability__Count* Count(const SoapContext* ctx, int value) {
  auto* count = New<DeviceCapability__Count>(ctx);
  count->count = New<int>(ctx);
  *count->count = value;
  return count;
}

DeviceCapability__Enabled* Enabled(const SoapContext* ctx, bool value) {
  auto* enabled = New<DeviceCapability__Enabled>(ctx);
  enabled->enabled = New<bool>(ctx);
  *enabled->enabled = value;
  return enabled;
}

std::string Replace(const char* reason, const std::string& name) {
  std::string text = reason;
  const auto at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, name);
  return text;
}

// A client fault with the subcode, no second level, and the detail
// faultExt:InvalidArgumentFault repeating the reason. The detail lives in
// the request's memory when there is a request.
[[noreturn]] void ThrowFault(const SoapContext* ctx, const std::string& reason,
                             const char* subcode) {
  ClientFaultException fault(reason, subcode, "");
  if (ctx != nullptr) {
    auto* detail = New<faultExt__InvalidArgumentFault>(ctx);
    detail->faultExt__description = ctx->new_string(reason);
    fault.SetDetail(detail, SOAP_TYPE_faultExt__InvalidArgumentFault);
  }
  throw fault;
}

// Runs `configure`, giving a fault of the service raised without a request
// context (the static configuration steps) its detail.
template <class F>
void WithDetail(const SoapContext* ctx, F configure) {
  try {
    configure();
  } catch (IFaultException& fault) {
    if (fault.GetDetail() == nullptr && fault.GetSubcode().rfind("DeviceCapability:", 0) == 0) {
      auto* detail = New<faultExt__InvalidArgumentFault>(ctx);
      detail->faultExt__description = ctx->new_string(fault.what());
      fault.SetDetail(detail, SOAP_TYPE_faultExt__InvalidArgumentFault);
    }
    throw;
  }
}

bool HasEncoding(const std::list<std::string>& encodings, SD::tEncodingType encoding) {
  const std::string name = SD::EncodingTypeToName(encoding);
  return std::find(encodings.begin(), encodings.end(), name) != encodings.end();
}

}  // namespace

void ThrowInvalidEncodingFault(const SoapContext* ctx, const std::string& encoding) {
  ThrowFault(ctx, Replace("The argument '%s' supplied to the method is not valid.", encoding),
             "DeviceCapability:InvalidCompressionFormat");
}

void ThrowInvalidEncodingFault(const SoapContext* ctx, SD::tEncodingType encoding) {
  ThrowInvalidEncodingFault(ctx, SD::EncodingTypeToName(encoding));
}

void ThrowIncompatibleConfigurationFault(const SoapContext* ctx, const std::string& encoding) {
  ThrowFault(ctx,
             Replace("The argument '%s' supplied to the method is not compatible with existing "
                     "stream format.",
                     encoding),
             "DeviceCapability:IncompatibleConfiguration");
}

void ThrowIncompatibleConfigurationFault(const SoapContext* ctx, SD::tEncodingType encoding) {
  ThrowIncompatibleConfigurationFault(ctx, SD::EncodingTypeToName(encoding));
}

void ThrowInvalidNameSpaceFault(const SoapContext* ctx, const std::string& ns) {
  ThrowFault(ctx, Replace("The service namespace '%s' supplied to the method is not valid.", ns),
             "DeviceCapability:InvalidServiceNamespace");
}

void ThrowInsufficientResourceFault(const SoapContext* ctx) {
  ThrowFault(ctx, "Insufficient resources to enable service(s).",
             "DeviceCapability:InsufficientResources");
}

std::string BestAvailableEncoding(const std::list<std::string>& encodings) {
  for (const char* preferred : {"H264", "MPEG4", "MJPEG"}) {
    if (std::find(encodings.begin(), encodings.end(), preferred) != encodings.end())
      return preferred;
  }
  return encodings.front();
}

bool SupportsEncodingForSecondary(const VideoStreamConfigurator& cfg, SD::tEncodingType encoding) {
  if (encoding == SD::kEncodingNone)
    return true;
  std::list<std::string> encodings;
  cfg.GetEncodingOptions(tStream::kSecond, encodings);
  return HasEncoding(encodings, encoding);
}

std::unique_ptr<VideoStreamConfigurator> GetEmptyStreamConfig() {
  return imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(tStream::kFirst,
                                                                      ResourceCollection::EMPTY);
}

std::unique_ptr<VideoStreamConfigurator> GetCurrentStreamConfig() {
  return imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
}

bool ToCompressionFormat(SD::tEncodingType encoding, DeviceCapability__CompressionFormat& format) {
  switch (encoding) {
    case SD::kEncodingMpeg4:
      format = DeviceCapability__CompressionFormat__MPEG_4;
      return true;
    case SD::kEncodingH264:
      format = DeviceCapability__CompressionFormat__H_DOT264;
      return true;
    case SD::kEncodingJpeg:
      format = DeviceCapability__CompressionFormat__JPEG;
      return true;
    case SD::kEncodingMjpeg:
      format = DeviceCapability__CompressionFormat__MJPEG;
      return true;
    default:
      return false;
  }
}

DeviceCapability__CompressionFormat GetMatchingFormat(const SoapContext* ctx,
                                                      const std::string& encoding) {
  if (encoding == "MPEG4")
    return DeviceCapability__CompressionFormat__MPEG_4;
  if (encoding == "H264")
    return DeviceCapability__CompressionFormat__H_DOT264;
  if (encoding == "MJPEG")
    return DeviceCapability__CompressionFormat__MJPEG;
  if (encoding == "JPEG")
    return DeviceCapability__CompressionFormat__JPEG;
  ThrowInvalidEncodingFault(ctx, encoding);
}

bool FromGopStructType(SD::tGopStructType gop, DeviceCapability__GOPStructure& structure) {
  if (gop == SD::kGopIP) {
    structure = DeviceCapability__GOPStructure__IP;
    return true;
  }
  if (gop == SD::kGopIBBrBP) {
    structure = DeviceCapability__GOPStructure__IBBrBP;
    return true;
  }
  return false;
}

DeviceCapability__StreamType ToStreamType(tStream::Type type) {
  if (type == tStream::kFirst)
    return DeviceCapability__StreamType__Primary;
  if (type == tStream::kSecond)
    return DeviceCapability__StreamType__Secondary;
  throw osa::Exception("Unsupported stream type, when trying to convert to gsoap type");
}

DeviceCapabilitiesHelper::DeviceCapabilitiesHelper(SoapContext* context)
    : capabilities_(&CapabilitiesImp::SummonFrom(context->getEnv())),
      logger_(core::Logger::GetLogger("DeviceCapabilitiesHelper")),
      context_(context) {}

DeviceCapabilitiesHelper::~DeviceCapabilitiesHelper() = default;

SD::tEncodingType DeviceCapabilitiesHelper::ToEncodingType(
    DeviceCapability__CompressionFormat format) {
  switch (format) {
    case DeviceCapability__CompressionFormat__MPEG_4:
      return SD::kEncodingMpeg4;
    case DeviceCapability__CompressionFormat__H_DOT264:
      return SD::kEncodingH264;
    case DeviceCapability__CompressionFormat__MJPEG:
      return SD::kEncodingMjpeg;
    case DeviceCapability__CompressionFormat__JPEG:
      return SD::kEncodingJpeg;
  }
  return SD::kEncodingInvalid;
}

DeviceCapability__Capability* DeviceCapabilitiesHelper::GetDeviceCapabilities() const {
  const SoapContext* ctx = context_;
  auto* caps = New<DeviceCapability__Capability>(ctx);
  caps->Alarms = Count(ctx, capabilities_->GetHardwareAlarmCount());
  caps->Relays = Count(ctx, capabilities_->GetHardwareRelayCount());
  caps->AudioIn = Count(ctx, capabilities_->GetHardwareAudioInputCount());
  caps->AudioOut = Count(ctx, capabilities_->GetHardwareAudioOutputCount());
  caps->VideoSources = Count(ctx, capabilities_->GetVideoInputSourceCount());
  caps->SerialPorts = Count(ctx, capabilities_->GetHardwareSerialPortCount());
  caps->PTZCapability = New<DeviceCapability__PTZCapability>(ctx);
  caps->PTZCapability->IsPanTiltSupported = false;
  caps->PTZCapability->IsZoomSupported = false;

  std::list<std::string> formats;
  capabilities_->GetSupportedCompressionFormats(formats);
  caps->CompressionFormats = New<DeviceCapability__CompressionFormats>(ctx);
  caps->CompressionFormats->CompressionFormat = New<DeviceCapability__CompressionFormat>(
      ctx, static_cast<unsigned>(std::max<std::size_t>(formats.size(), 1)));
  for (const std::string& name : formats) {
    caps->CompressionFormats
        ->CompressionFormat[caps->CompressionFormats->__sizeCompressionFormat++] =
        GetMatchingFormat(ctx, name);
  }

  std::list<AvailableStream> streams;
  capabilities_->GetAvailableStreams(streams);
  caps->AvailableStreams = New<DeviceCapability__AvailableStreams>(ctx);
  caps->AvailableStreams->AvailableStream = New<DeviceCapability__AvailableStream>(
      ctx, static_cast<unsigned>(std::max<std::size_t>(streams.size(), 1)));
  for (const AvailableStream& s : streams) {
    DeviceCapability__AvailableStream& out =
        caps->AvailableStreams->AvailableStream[caps->AvailableStreams->__sizeAvailableStream++];
    out.StreamType = ToStreamType(s.streamType);
    out.TotalAvailable = s.guaranteedConnections;
    out.InUse = s.currentConnections;
  }
  return caps;
}

std::list<DeviceCapability__Service*> DeviceCapabilitiesHelper::GetServices() const {
  const VantrelServiceRegistryManager registry =
      VantrelServiceRegistryManager::SummonFrom(context_->getEnv());
  const std::string base = context_->getSchemeAndHost();
  std::list<DeviceCapability__Service*> out;
  for (const auto& [group, services] : registry.GetServices()) {
    for (const VantrelService& service : services) {
      auto* s = New<DeviceCapability__Service>(context_);
      s->Namespace = context_->new_string(service.GetNamespace());
      s->URL = context_->new_string(base + service.GetUrl());
      s->IsEnabled = service.IsEnabled();
      out.push_back(s);
    }
  }
  return out;
}

DeviceCapability__StreamSetting* DeviceCapabilitiesHelper::ToStreamSetting(
    const SD& desc, bool fault_without_format) const {
  DeviceCapability__CompressionFormat format{};
  if (!ToCompressionFormat(desc.getEncodingType(), format)) {
    if (fault_without_format)
      ThrowInvalidEncodingFault(context_, desc.getEncodingType());
    return nullptr;
  }
  auto* s = New<DeviceCapability__StreamSetting>(context_);
  s->CompressionFormat = format;
  s->FrameRate = context_->new_string(
      SoapContext::WriteDecimal(static_cast<float>(desc.getFramesPerKiloSecond()) / 1000.0F));
  s->GOP = desc.getGop();
  s->Bitrate = desc.getBitsPerSecond();
  DeviceCapability__GOPStructure gop{};
  if (FromGopStructType(desc.getGopStructure(), gop)) {
    s->GOPStructure = New<DeviceCapability__GOPStructure>(context_);
    *s->GOPStructure = gop;
  }
  if (desc.getEncodingType() != SD::kEncodingJpeg) {
    s->DSCP = New<int>(context_);
    *s->DSCP = static_cast<int>(desc.getRtpValues().dscp);
  }
  s->Resolution = New<DeviceCapability__Resolution>(context_);
  s->Resolution->Height = desc.getImageHeight();
  s->Resolution->Width = desc.getImageWidth();
  s->CastrelSigning = Enabled(context_, desc.getCastrelSigning());
  s->AdvancedSharpening = Enabled(context_, desc.getSharpening());
  return s;
}

DeviceCapability__StreamConfiguration* DeviceCapabilitiesHelper::ToStreamConfiguration(
    const VideoStreamConfigurator& cfg) const {
  auto* config = New<DeviceCapability__StreamConfiguration>(context_);
  for (tStream::Type type = tStream::kFirst; type <= tStream::kSecond; ++type) {
    const SD& desc = cfg.streams.video.at(type);
    if (!desc.isFullySpecified())
      continue;
    desc.LogStreamDescription(logger_);
    DeviceCapability__StreamSetting* setting = ToStreamSetting(desc, true);
    if (type == tStream::kFirst)
      config->PrimaryStreamSetting = setting;
    else
      config->SecondaryStreamSetting = setting;
  }
  return config;
}

void DeviceCapabilitiesHelper::ConfigureStreamTo(VideoStreamConfigurator& cfg,
                                                 SD::tEncodingType encoding, tStream::Type type,
                                                 bool maximum) {
  std::list<std::string> encodings;
  cfg.GetEncodingOptions(type, encodings);
  if (!HasEncoding(encodings, encoding))
    ThrowInvalidEncodingFault(nullptr, encoding);
  SD& desc = cfg.streams.video.at(type);
  desc.setEncodingType(encoding);
  if (encoding == SD::kEncodingH264) {
    desc.setGopStructure(SD::kGopIP);
    desc.setProfile(SD::kProfileBaseline);
  }
  desc.setCastrelSigning(false);
  desc.setSharpening(false);

  std::list<VideoStreamConfigurator::tDim> sizes;
  cfg.GetImageDimensionOptions(type, sizes);
  if (sizes.empty())
    return;
  const VideoStreamConfigurator::tDim& size = maximum ? sizes.front() : sizes.back();
  desc.setImageWidth(size.width);
  desc.setImageHeight(size.height);
  desc.setSensorSettingId(-1);

  std::list<int> rates;
  cfg.GetFrameRateOptions(type, rates);
  if (rates.empty())
    return;
  desc.setFramesPerKiloSecond(maximum ? rates.front() : rates.back());

  int min = 0, max = 0, suggested = 0;
  cfg.GetBitRateOptions(type, min, max, &suggested);
  desc.setBitsPerSecond(suggested);
  cfg.GetGopOptions(type, min, max, &suggested);
  desc.setGop(suggested);
}

void DeviceCapabilitiesHelper::ConfigureStreamTo(VideoStreamConfigurator& cfg, tStream::Type type,
                                                 bool maximum) {
  std::list<std::string> encodings;
  cfg.GetEncodingOptions(type, encodings);
  if (encodings.empty())
    return;
  const std::string name = maximum ? BestAvailableEncoding(encodings) : encodings.back();
  ConfigureStreamTo(cfg, SD::EncodingNameToType(name), type, maximum);
}

void DeviceCapabilitiesHelper::ConfigureStreamToMaximumAvailable(VideoStreamConfigurator& cfg,
                                                                 tStream::Type type) {
  ConfigureStreamTo(cfg, type, true);
}

void DeviceCapabilitiesHelper::ConfigureStreamToMaximumAvailable(VideoStreamConfigurator& cfg,
                                                                 SD::tEncodingType encoding,
                                                                 tStream::Type type) {
  if (encoding == SD::kEncodingNone)
    ConfigureStreamTo(cfg, type, true);
  else
    ConfigureStreamTo(cfg, encoding, type, true);
}

void DeviceCapabilitiesHelper::ConfigureStreamToMinimum(VideoStreamConfigurator& cfg,
                                                        tStream::Type type) {
  ConfigureStreamTo(cfg, type, false);
}

DeviceCapability__StreamConfiguration* DeviceCapabilitiesHelper::GetCurrentStreamConfiguration()
    const {
  return ToStreamConfiguration(*GetCurrentStreamConfig());
}

void DeviceCapabilitiesHelper::ConfigureForPrimary(VideoStreamConfigurator& cfg,
                                                   SD::tEncodingType encoding) {
  const onvif::MediaProfiles profiles;
  const bool secondary_in_use =
      cfg.streams.video.at(tStream::kSecond).isFullySpecified() &&
      profiles.GetVideoEncoderUseCount(
          onvif::MediaHelper::GetVideoTokenFromStreamType(tStream::kSecond)) > 0;
  cfg.streams.video.at(tStream::kFirst).clear();
  cfg.streams.video.at(tStream::kSecond).clear();
  ConfigureStreamToMaximumAvailable(cfg, encoding, tStream::kFirst);
  if (secondary_in_use)
    ConfigureStreamToMaximumAvailable(cfg, tStream::kSecond);
}

DeviceCapability__StreamConfiguration* DeviceCapabilitiesHelper::GetPrimaryStreamCapabilities(
    SD::tEncodingType encoding) const {
  std::unique_ptr<VideoStreamConfigurator> cfg = GetCurrentStreamConfig();
  WithDetail(context_, [&] { ConfigureForPrimary(*cfg, encoding); });
  return ToStreamConfiguration(*cfg);
}

DeviceCapability__StreamSetting* DeviceCapabilitiesHelper::GetSecondaryStreamCapabilities(
    SD::tEncodingType encoding) const {
  if (!SupportsEncodingForSecondary(*GetEmptyStreamConfig(), encoding))
    ThrowInvalidEncodingFault(context_, encoding);
  std::unique_ptr<VideoStreamConfigurator> cfg = GetCurrentStreamConfig();
  if (!SupportsEncodingForSecondary(*cfg, encoding))
    ThrowIncompatibleConfigurationFault(context_, encoding);
  cfg->streams.video.at(tStream::kSecond).clear();
  WithDetail(context_,
             [&] { ConfigureStreamToMaximumAvailable(*cfg, encoding, tStream::kSecond); });
  return ToStreamSetting(cfg->streams.video.at(tStream::kSecond), false);
}

DeviceCapability__StreamConfiguration* DeviceCapabilitiesHelper::GetRecommendedStreamConfiguration(
    const std::set<std::string>& namespaces) const {
  const VantrelServiceRegistryManager& registry =
      VantrelServiceRegistryManager::SummonFrom(context_->getEnv());
  ResourceCollection requested;
  for (const std::string& ns : namespaces) {
    const VantrelService* service = registry.TryGetServiceByNamespace(ns);
    if (service == nullptr)
      ThrowInvalidNameSpaceFault(context_, ns);
    if (service->IsEnabled())
      continue;
    const ResourceCollection cost = service->GetCost();
    requested.cpu += cost.cpu;
    requested.ipipe += cost.ipipe;
    requested.bw += cost.bw;
    requested.coproc += cost.coproc;
    requested.cmem += cost.cmem;
    requested.dsp += cost.dsp;
  }
  std::unique_ptr<VideoStreamConfigurator> cfg =
      imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(requested);
  WithDetail(context_, [&] { ConfigureForPrimary(*cfg, SD::kEncodingNone); });
  if (!cfg->streams.video.at(tStream::kFirst).isFullySpecified())
    ThrowInsufficientResourceFault(context_);
  return ToStreamConfiguration(*cfg);
}

}  // namespace tavik::vorlan::dc
