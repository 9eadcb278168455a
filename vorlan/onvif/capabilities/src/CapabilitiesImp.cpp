#include "tavik/vorlan/dc/CapabilitiesImp.h"

#include <memory>

#include "tavik/core/Logger.h"
#include "tavik/inet/Url.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/interfaces/IAudioProvider.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/interfaces/ISerialPortProvider.h"
#include "tavik/interfaces/IStreamInfoProvider.h"
#include "tavik/interfaces/IVideoInputSourceProvider.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/StreamDescription.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace tavik::vorlan::dc {

namespace {

using AudioImp = imp::ProviderImp<interfaces::IAudioProvider>;

IVorlanService* Spawn(VorlanEnv* env) {
  return new CapabilitiesImp(env);
}

const ImpRegistration<CapabilitiesImp> kRegistration(&Spawn);

// The five clients, made in order; a failure deletes those already made.
struct Clients {
  explicit Clients(VorlanEnv* env) {
    msgbus::IMsgBus* bus = &imp::MsgBusImp::GetMsgBus(env);
    alarm.reset(interfaces::IAlarmV3Provider::CreateClient(bus));
    relay.reset(interfaces::IRelayV3Provider::CreateClient(bus));
    serial.reset(interfaces::ISerialPortProvider::CreateClient(bus));
    stream_info.reset(interfaces::IStreamInfoProvider::CreateClient(bus));
    video_input.reset(interfaces::IVideoInputSourceProvider::CreateClient(bus));
  }
  std::unique_ptr<interfaces::IAlarmV3Provider> alarm;
  std::unique_ptr<interfaces::IRelayV3Provider> relay;
  std::unique_ptr<interfaces::ISerialPortProvider> serial;
  std::unique_ptr<interfaces::IStreamInfoProvider> stream_info;
  std::unique_ptr<interfaces::IVideoInputSourceProvider> video_input;
};

}  // namespace

CapabilitiesImp::CapabilitiesImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("CapabilitiesImp")),
      env_(env),
      alarm_(nullptr),
      relay_(nullptr),
      serial_(nullptr),
      stream_info_(nullptr),
      video_input_(nullptr) {
  Clients c(env);
  alarm_ = c.alarm.release();
  relay_ = c.relay.release();
  serial_ = c.serial.release();
  stream_info_ = c.stream_info.release();
  video_input_ = c.video_input.release();
}

CapabilitiesImp::CapabilitiesImp(VorlanEnv* env, interfaces::IAlarmV3Provider* alarm,
                                 interfaces::IRelayV3Provider* relay,
                                 interfaces::ISerialPortProvider* serial,
                                 interfaces::IStreamInfoProvider* stream_info,
                                 interfaces::IVideoInputSourceProvider* video_input)
    : logger_(core::Logger::GetLogger("CapabilitiesImp")),
      env_(env),
      alarm_(alarm),
      relay_(relay),
      serial_(serial),
      stream_info_(stream_info),
      video_input_(video_input) {}

CapabilitiesImp::~CapabilitiesImp() {
  delete alarm_;
  delete relay_;
  delete serial_;
  delete stream_info_;
  delete video_input_;
}

CapabilitiesImp* CapabilitiesImp::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<CapabilitiesImp>();
}

CapabilitiesImp& CapabilitiesImp::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<CapabilitiesImp>();
}

int CapabilitiesImp::GetHardwareSerialPortCount() const {
  return serial_->GetSerialPortCount();
}

int CapabilitiesImp::GetVideoInputSourceCount() const {
  return video_input_->GetVideoInputSourceCount();
}

int CapabilitiesImp::GetHardwareAlarmCount() const {
  return static_cast<int>(alarm_->GetTotalAlarmCount());
}

int CapabilitiesImp::GetHardwareRelayCount() const {
  return static_cast<int>(relay_->GetTotalRelayCount());
}

int CapabilitiesImp::GetHardwareAudioInputCount() const {
  return env_->SummonImpAs<AudioImp>().GetProvider()->GetAudioInputCount();
}

int CapabilitiesImp::GetHardwareAudioOutputCount() const {
  return env_->SummonImpAs<AudioImp>().GetProvider()->GetAudioOutputCount();
}

bool CapabilitiesImp::SupportsPanTilt() const {
  return imp::PositioningImp::TrySummonFrom(env_) != nullptr;
}

bool CapabilitiesImp::SupportsZoom() const {
  return false;
}

void CapabilitiesImp::GetSupportedCompressionFormats(std::list<std::string>& formats) const {
  std::unique_ptr<VideoStreamConfigurator> cfg =
      imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(tStream::kFirst,
                                                                   ResourceCollection::EMPTY);
  cfg->GetEncodingOptions(tStream::kFirst, formats);
}

void CapabilitiesImp::GetAvailableStreams(std::list<AvailableStream>& streams) const {
  std::unique_ptr<VideoStreamConfigurator> cfg =
      imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(ResourceCollection::EMPTY);
  for (tStream::Type type = tStream::kFirst; type <= tStream::kSecond; ++type) {
    const StreamDescription& desc = cfg->streams.video.at(type);
    if (!desc.isFullySpecified() || desc.getEncodingType() == StreamDescription::kEncodingJpeg)
      continue;
    std::string name = inet::Url(desc.getRtspUnicastUrl()).GetPath();
    if (!name.empty())
      name.erase(0, 1);
    AvailableStream stream;
    stream.currentConnections = stream_info_->GetCurrentVideoConnections(name);
    stream.guaranteedConnections = stream_info_->GetGuaranteedVideoConnections(name);
    stream.streamType = type;
    streams.push_back(stream);
  }
}

}  // namespace tavik::vorlan::dc
