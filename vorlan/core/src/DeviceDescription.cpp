#include "tavik/vorlan/DeviceDescription.h"

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/Url.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kReadOnly = "Device/ReadOnly";

IVorlanService* Spawn(VorlanEnv* env) {
  return new DeviceDescription(env);
}

const ImpRegistration<DeviceDescription> kRegistration(&Spawn);

}  // namespace

DeviceDescription::DeviceDescription(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("DeviceDescription")),
      cache_(std::make_unique<core::IniFile>()),
      env_(env) {}

DeviceDescription::~DeviceDescription() = default;

std::string DeviceDescription::getValue(const std::string& group, const std::string& key) const {
  if (!cache_->HasGroup(group)) {
    core::IniFile fetched;
    env_->GetTavikSettingsClient()->GetSettings(group, fetched);
    cache_->MergeSettings(fetched);
    // An empty group is kept too, so that it is never asked for again.
    (*cache_)[group];
    logger_->Trace("Fetched settings group %s", group.c_str());
  }
  return cache_->GetValueOrDefault(group, key);
}

std::string DeviceDescription::getHardwareFamily() const {
  return getValue(kReadOnly, "HardwareFamily");
}

std::string DeviceDescription::getModelName() const {
  return getValue(kReadOnly, "ModelName");
}

std::string DeviceDescription::getModelNumber() const {
  return getValue(kReadOnly, "ModelNumber");
}

std::string DeviceDescription::getCameraUdn() const {
  return getValue("Device/ReadOnly/Udn", "Camera");
}

std::string DeviceDescription::getDeviceUrl(const SoapContext* context) const {
  const inet::Url url(getValue("Networking/Discovery/Upnp", "DeviceUrl"));
  return context->getSchemeAndHost() + url.GetPath();
}

void DeviceDescription::ClearCache() {
  cache_->Clear();
}

}  // namespace tavik::vorlan
