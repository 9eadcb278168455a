#include "castrel/events/DdfHandlers.h"

#include <cctype>
#include <vector>

#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/ICastrelEventsCommander.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/castrel_events/IoBankCollection.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/interfaces/IRelayV3Provider.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace castrel::events {
namespace {

using tavik::castrel_events::IoBankCollection;

constexpr const char* kBasicDevice = "urn:schemas-upnp-org:device:Basic:1";
constexpr const char* kCameraDevice = "urn:schemas-vantrel-com:device:Camera:1";
constexpr const char* kAlarmArray = "urn:schemas-vantrel-com:device:AlarmArray";
constexpr const char* kRelayArray = "urn:schemas-vantrel-com:device:RelayArray";
constexpr const char* kUdnGroup = "Device/ReadOnly/Udn";

const tavik::settings::GroupNameCollection& WatchedGroups() {
  static const tavik::settings::GroupNameCollection groups = {
      "Device", "Device/ReadOnly", "Device/ReadOnly/Udn", "Hardware/Camera/ChannelID"};
  return groups;
}

// The text without its trailing decimal digits (unless it is all digits),
// followed by n.
std::string Renumbered(const std::string& text, unsigned n) {
  std::size_t end = text.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(text[end - 1])) != 0) {
    --end;
  }
  const std::string stem = end == 0 ? text : text.substr(0, end);
  return stem + std::to_string(n);
}

}  // namespace

DdfBasicInformationHandler::DdfBasicInformationHandler(
    ICastrelEventsCommander* commander, UpnpRootDevice* root,
    tavik::settings::TavikSettingsClient* settings)
    : commander_(commander), root_(root), settings_(settings) {
  ConfigureDevices();
}

DdfBasicInformationHandler::~DdfBasicInformationHandler() {
  try {
    settings_->UnSubscribe(this);
  } catch (...) {
    // A destructor never throws.
  }
}

void DdfBasicInformationHandler::ConfigureDevices() {
  settings_->GetSettings(WatchedGroups(), cache_);
  settings_->Subscribe(this, WatchedGroups());
  ConfigureAll(cache_);
}

void DdfBasicInformationHandler::OnChange(const std::set<std::string>& /*changed_groups*/,
                                          const tavik::core::IniFile& new_values) {
  cache_.MergeSettings(new_values);
  ConfigureAll(cache_);
  commander_->Readvertise();
}

void DdfBasicInformationHandler::ConfigureAll(const tavik::core::IniFile& values) const {
  tavik::osa::MutexAutoLock lock(&root_->GetLock());
  ConfigureBasicDevice(values);
  ConfigureCameraDevice(values);
  std::list<UpnpDevice*> devices;
  root_->GetDeviceList(devices);
  for (UpnpDevice* device : devices) {
    SetUdnForDeviceType(device->UDN, device->deviceType, values);
    device->friendlyName = SubstituteFriendlyName(device->friendlyNameTemplate, values);
  }
}

void DdfBasicInformationHandler::ConfigureBasicDevice(const tavik::core::IniFile& values) const {
  UpnpDevice* device = root_->GetDevice(kBasicDevice);
  if (device == nullptr) {
    return;
  }
  device->modelName = values.GetValueOrDefault("Device/ReadOnly", "ModelName");
  device->modelNumber = values.GetValueOrDefault("Device/ReadOnly", "ModelNumber");
  device->serialNumber = values.GetValueOrDefault("Device/ReadOnly", "SerialNumber");
  device->productSerial = values.GetValueOrDefault("Device/ReadOnly", "ProductSerial");
  device->MAC = values.GetValueOrDefault("Device/ReadOnly", "MacAddress");
  device->UPC = values.GetValueOrDefault("Device/ReadOnly", "Upc");
}

void DdfBasicInformationHandler::ConfigureCameraDevice(const tavik::core::IniFile& values) const {
  UpnpDevice* device = root_->GetDevice(kCameraDevice);
  if (device == nullptr) {
    return;
  }
  device->modelName = values.GetValueOrDefault("Device/ReadOnly", "ModelName");
  device->modelNumber = values.GetValueOrDefault("Device/ReadOnly", "ModelNumber");
}

std::string DdfBasicInformationHandler::SubstituteFriendlyName(
    const std::string& pattern, const tavik::core::IniFile& values) const {
  std::string name = pattern;
  tavik::core::StringUtil::Replace(name, "%%friendlyName%%",
                                   values.GetValueOrDefault("Device", "FriendlyName"));
  tavik::core::StringUtil::Replace(
      name, "%%channelId%%", values.GetValueOrDefault("Hardware/Camera/ChannelID", "ChannelID"));
  tavik::core::StringUtil::Replace(name, "%%serialNumber%%",
                                   values.GetValueOrDefault("Device/ReadOnly", "SerialNumber"));
  return name;
}

void DdfBasicInformationHandler::SetUdnForDeviceType(std::string& udn,
                                                     const std::string& device_type,
                                                     const tavik::core::IniFile& values) const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 4) {
    const auto colon = device_type.find(':', start);
    if (colon == std::string::npos) {
      break;
    }
    parts.push_back(device_type.substr(start, colon - start));
    start = colon + 1;
  }
  parts.push_back(device_type.substr(start));
  if (parts.size() >= 4 && parts[3] != "AlarmArray" && parts[3] != "RelayArray") {
    udn = values.GetValueOrDefault(kUdnGroup, parts[3]);
  }
}

DdfAlarmRelayDeviceHandler::DdfAlarmRelayDeviceHandler(ICastrelEventsCommander* commander,
                                                       UpnpRootDevice* root,
                                                       CastrelEventsEnv* env)
    : logger_(tavik::core::Logger::GetLogger("DdfAlarmRelayDeviceHandler")),
      commander_(commander),
      root_(root),
      settings_(env->GetTavikSettingsClient()),
      owned_relay_(tavik::interfaces::IRelayV3Provider::CreateClient(env->GetMsgBus())),
      owned_alarm_(tavik::interfaces::IAlarmV3Provider::CreateClient(env->GetMsgBus())),
      relay_(owned_relay_.get()),
      alarm_(owned_alarm_.get()) {
  Update();
}

DdfAlarmRelayDeviceHandler::DdfAlarmRelayDeviceHandler(
    ICastrelEventsCommander* commander, UpnpRootDevice* root,
    tavik::settings::TavikSettingsClient* settings, tavik::interfaces::IRelayV3Provider* relay,
    tavik::interfaces::IAlarmV3Provider* alarm)
    : logger_(tavik::core::Logger::GetLogger("DdfAlarmRelayDeviceHandler")),
      commander_(commander),
      root_(root),
      settings_(settings),
      relay_(relay),
      alarm_(alarm) {
  Update();
}

DdfAlarmRelayDeviceHandler::~DdfAlarmRelayDeviceHandler() = default;

void DdfAlarmRelayDeviceHandler::Update() const {
  tavik::core::IniFile values;
  settings_->GetSettings(kUdnGroup, values);
  Update(values);
}

void DdfAlarmRelayDeviceHandler::Update(const tavik::core::IniFile& values) const {
  tavik::osa::MutexAutoLock lock(&root_->GetLock());
  std::list<UpnpDevice*> devices;
  root_->GetDeviceList(devices);
  // From the back: a device's embedded banks are expanded before the list
  // that holds the device changes.
  for (auto device = devices.rbegin(); device != devices.rend(); ++device) {
    auto& list = (*device)->devices;
    for (auto it = list.begin(); it != list.end();) {
      const bool alarm = it->deviceType.rfind(kAlarmArray, 0) == 0;
      const bool relay = !alarm && it->deviceType.rfind(kRelayArray, 0) == 0;
      if (!alarm && !relay) {
        ++it;
        continue;
      }
      IoBankCollection banks;
      std::vector<std::string> names = alarm ? alarm_->GetBankNames() : relay_->GetBankNames();
      for (const std::string& name : names) {
        banks.AddBank(name, 0, alarm ? alarm_->IsBankDynamic(name) : relay_->IsBankDynamic(name));
      }
      logger_->Information("Found %u %s banks", static_cast<unsigned>(banks.GetBankMap().size()),
                           alarm ? "alarm" : "relay");
      const std::string base =
          values.GetValueOrDefault(kUdnGroup, alarm ? "AlarmArray" : "RelayArray");
      const UpnpDevice pattern = *it;
      it = list.erase(it);
      unsigned n = 1;
      for (const auto& bank : banks.GetBankMap()) {
        UpnpDevice copy = pattern;
        copy.UDN = IoBankCollection::GenerateUdnForBank(base, bank);
        if (bank.dynamic) {
          copy.friendlyName += " - Device (" + bank.name + ")";
          copy.friendlyNameTemplate = copy.friendlyName;
        }
        for (UpnpService& service : copy.services) {
          service.serviceId = Renumbered(service.serviceId, n);
          service.controlURL = Renumbered(service.controlURL, n);
          service.eventSubURL = Renumbered(service.eventSubURL, n);
        }
        list.insert(it, std::move(copy));
        ++n;
      }
    }
  }
}

DdfCameraServiceHandler::DdfCameraServiceHandler(
    ICastrelEventsCommander* commander, tavik::interfaces::IVantrelServicesProvider* provider,
    UpnpRootDevice* root)
    : logger_(tavik::core::Logger::GetLogger("DdfCameraServiceHandler")),
      commander_(commander),
      root_(root),
      provider_(provider),
      helper_(provider) {
  provider_->OnStateChange().AddDelegate(
      tavik::core::CreateDelegate(this, &DdfCameraServiceHandler::OnServiceStateChange));
  last_services_ = helper_.GetServicesAsString(kCameraDevice);
}

DdfCameraServiceHandler::~DdfCameraServiceHandler() {
  try {
    provider_->OnStateChange().RemoveDelegate(this);
  } catch (...) {
    // A destructor never throws.
  }
}

void DdfCameraServiceHandler::OnServiceStateChange() {
  logger_->Information("Received camera service state change event");
  const std::string text = helper_.GetServicesAsString(kCameraDevice);
  if (text == last_services_) {
    return;
  }
  logger_->Trace("Received service string: %s", text.c_str());
  UpdateServices(text);
  last_services_ = text;
}

void DdfCameraServiceHandler::UpdateServices(const std::string& text) {
  std::list<UpnpService> services;
  try {
    helper_.GetServicesFromString(text, services);
  } catch (...) {
    logger_->Error("Failed to retrieve services for camera device");
    return;
  }
  {
    tavik::osa::MutexAutoLock lock(&root_->GetLock());
    if (UpnpDevice* camera = root_->GetDevice(kCameraDevice)) {
      camera->services = std::move(services);
    }
  }
  commander_->Readvertise();
}

}  // namespace castrel::events
