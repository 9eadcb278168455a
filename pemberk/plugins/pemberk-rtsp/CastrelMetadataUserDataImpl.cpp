#include "CastrelMetadataUserDataImpl.h"

#include <exception>

#include "CastrelUserDataImpl.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/metadata/MetadataReceiver.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {

namespace {

// The process-wide text service and its bus server, from the first instance
// to the last. Guarded by ServiceMutex().
struct SharedService {
  int instances = 0;
  std::unique_ptr<CastrelMetadataUserDataImpl::MetaDataService> service;
  std::unique_ptr<interfaces::InterfaceServer> server;
};

std::mutex& ServiceMutex() {
  static std::mutex mutex;
  return mutex;
}

SharedService& Shared() {
  static SharedService shared;
  return shared;
}

boost::posix_time::ptime NowUtc() {
  return boost::posix_time::microsec_clock::universal_time();
}

}  // namespace

void CastrelMetadataUserDataImpl::MetaDataService::SetText(unsigned int first, unsigned int second,
                                                           unsigned int seconds,
                                                           const std::string& text) {
  std::lock_guard<std::mutex> lock(text_lock_);
  text_x_ = first;
  text_y_ = second;
  const auto duration = static_cast<std::int32_t>(seconds);
  text_expiry_ = duration == 0 ? boost::posix_time::ptime(boost::posix_time::pos_infin)
                               : NowUtc() + boost::posix_time::seconds(duration);
  text_ = text;
}

void CastrelMetadataUserDataImpl::MetaDataService::GetText(unsigned int& x, unsigned int& y,
                                                           std::string& text) {
  std::lock_guard<std::mutex> lock(text_lock_);
  x = text_x_;
  y = text_y_;
  text = text_expiry_ >= NowUtc() ? text_ : std::string();
}

CastrelMetadataUserDataImpl::MetaDataService* CastrelMetadataUserDataImpl::Service() {
  std::lock_guard<std::mutex> lock(ServiceMutex());
  return Shared().service.get();
}

CastrelMetadataUserDataImpl::CastrelMetadataUserDataImpl(
    const IPluginConfiguration& config, const settings::TavikSettingsClient& settings,
    msgbus::IMsgBus* bus, core::Logger* logger)
    : logger_(logger) {
  motion_enabled_ = config.GetIntOrDefault("enable.motion.data", 0) != 0;
  channel_name_ = config.GetStringOrDefault("user.data.fifo", kDefaultChannel);
  try {
    core::IniFile analytics;
    settings.GetSettings(settings::GroupNameCollection{"Analytics/Vantrel*"}, analytics);
    std::string enabled;
    analytics_enabled_ = analytics.TryGetValue(enabled, "Analytics/Vantrel", "Enabled") &&
                         (enabled == "true" || enabled == "1" || enabled == "yes" ||
                          enabled == "on" || enabled == "TRUE" || enabled == "True");
  } catch (const std::exception& e) {
    if (logger_ != nullptr)
      logger_->Error("Error configuring CreateUserData(): %s", e.what());
    throw osa::Exception("CastrelUserDataInjector::ctor:  %s", e.what());
  } catch (...) {
    throw osa::Exception("Error configuring CreateUserData()");
  }
  if (bus == nullptr)
    throw osa::Exception("CastrelUserDataInjector::ctor:  no message bus");

  if (logger_ != nullptr)
    logger_->Information("Creating MetadataReceiver: %s", channel_name_.c_str());
  receiver_ = std::make_unique<metadata::MetadataReceiver>(channel_name_);
  for (auto& buffer : storage_) {
    buffer.resize(kRecordCapacity);
    receiver_->AddReceiveBuffer(buffer.data(), kRecordCapacity);
  }

  std::lock_guard<std::mutex> lock(ServiceMutex());
  SharedService& shared = Shared();
  if (shared.instances == 0) {
    auto service = std::make_unique<MetaDataService>();
    shared.server.reset(interfaces::IMetaDataProvider::CreateServer(bus, service.get()));
    shared.service = std::move(service);
  }
  ++shared.instances;
}

CastrelMetadataUserDataImpl::~CastrelMetadataUserDataImpl() {
  {
    std::lock_guard<std::mutex> lock(ServiceMutex());
    SharedService& shared = Shared();
    if (--shared.instances == 0) {
      shared.server.reset();
      shared.service.reset();
    }
  }
  receiver_.reset();  // the storage outlives the receiver that borrowed it
}

void CastrelMetadataUserDataImpl::GiveBack(unsigned char* buffer) {
  if (buffer != nullptr)
    receiver_->AddReceiveBuffer(buffer, kRecordCapacity);
}

void CastrelMetadataUserDataImpl::AddMetadata(std::vector<unsigned char>& block) {
  AddTextMetadata(block);
  AddAnalyticsMetadata(block);
}

void CastrelMetadataUserDataImpl::AddTextMetadata(std::vector<unsigned char>& block) {
  MetaDataService* service = Service();
  if (service == nullptr)
    return;
  unsigned int x = 0;
  unsigned int y = 0;
  std::string text;
  service->GetText(x, y, text);
  if (text.empty())
    return;
  CastrelUserDataImpl::AddSectionHeader(block, CastrelUserDataImpl::kTextSection,
                                        static_cast<std::uint32_t>(text.size() + 2));
  block.push_back(static_cast<unsigned char>(x));
  block.push_back(static_cast<unsigned char>(y));
  block.insert(block.end(), text.begin(), text.end());
}

void CastrelMetadataUserDataImpl::AddAnalyticsMetadata(std::vector<unsigned char>& block) {
  if (!motion_enabled_ && !analytics_enabled_)
    return;
  for (;;) {
    metadata::MetadataFormat::ePackageTypes type = metadata::MetadataFormat::kNoPackage;
    osa::TimeStruct time;
    unsigned char* data = nullptr;
    unsigned tag = 0;
    const int length = receiver_->GetMetadataBuffer(type, time, data, tag, 0);
    if (length < 0)
      break;
    if (type == metadata::MetadataFormat::kNoPackage) {
      GiveBack(data);
      break;
    }
    if (type == metadata::MetadataFormat::kDrawingData) {
      GiveBack(drawing_record_);
      drawing_record_ = data;
      drawing_length_ = length;
    } else if (type == metadata::MetadataFormat::kMotionData) {
      GiveBack(motion_record_);
      motion_record_ = data;
      motion_length_ = length;
      if (logger_ != nullptr)
        logger_->Information("Motion data metadata %d %d", type, length);
    } else {
      if (logger_ != nullptr)
        logger_->Information("Got un-used metadata %d %d", type, length);
      GiveBack(data);
    }
  }
  if (motion_enabled_)
    AddMotionData(block);
  if (analytics_enabled_)
    AddDrawingData(block);
}

void CastrelMetadataUserDataImpl::AddMotionData(std::vector<unsigned char>& block) {
  if (motion_length_ <= 0 || motion_record_ == nullptr)
    return;
  CastrelUserDataImpl::AddSectionHeader(block, CastrelUserDataImpl::kMotionSection,
                                        static_cast<std::uint32_t>(motion_length_));
  block.insert(block.end(), motion_record_, motion_record_ + motion_length_);
}

void CastrelMetadataUserDataImpl::AddDrawingData(std::vector<unsigned char>& block) {
  if (drawing_length_ <= 0 || drawing_record_ == nullptr)
    return;
  CastrelUserDataImpl::AddSectionHeader(block, CastrelUserDataImpl::kDrawingSection,
                                        static_cast<std::uint32_t>(drawing_length_));
  block.insert(block.end(), drawing_record_, drawing_record_ + drawing_length_);
}

}  // namespace tavik::pemberk
