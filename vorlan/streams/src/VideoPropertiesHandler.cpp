#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/msgbus/MsgBusSignal.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VideoPropertiesHandlerImp.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan {

using Props = VideoPropertiesHandlerImp::VideoProperties;

Props::VideoProperties(const VideoProperties& other) : mask_(other.mask_) {
  for (int p = 0; p < 4; ++p) {
    if ((mask_ & (1u << p)) != 0) {
      mode_[p] = other.mode_[p];
      value_[p] = other.value_[p];
    }
  }
}

bool Props::getProperty(propType property, int* mode, int* value) const {
  const int p = static_cast<int>(property);
  if (p < 0 || p > 3 || (mask_ & (1u << p)) == 0)
    return false;
  if (mode != nullptr)
    *mode = mode_[p];
  if (value != nullptr)
    *value = value_[p];
  return true;
}

void Props::setProperty(propType property, int mode, int value) {
  const int p = static_cast<int>(property);
  if (p < 0 || p > 3)
    return;
  mask_ |= 1u << p;
  mode_[p] = mode;
  value_[p] = value;
}

VideoPropertiesHandlerImp::VideoPropertiesHandlerImp()
    : logger_(core::Logger::GetLogger("VideoPropertiesHandlerImp")) {}

VideoPropertiesHandlerImp::~VideoPropertiesHandlerImp() = default;

namespace imp {

namespace {

// Written and read in this order.
const struct {
  Props::propType type;
  const char* key;
} kProperties[] = {{Props::kBrightness, "BrightnessOffset"},
                   {Props::kSaturation, "SaturationOffset"},
                   {Props::kHue, "HueOffset"},
                   {Props::kContrast, "ContrastOffset"}};

}  // namespace

BasicVideoPropertiesHandler::BasicVideoPropertiesHandler(VorlanEnv* env)
    : env_(env), bus_(MsgBusImp::TryGetMsgBus(env)) {
  if (bus_ == nullptr)
    logger_->Error("Missing MsgBus");
}

BasicVideoPropertiesHandler::~BasicVideoPropertiesHandler() {
  env_ = nullptr;
  bus_ = nullptr;
}

int BasicVideoPropertiesHandler::ReadPropertyFromIni(const core::IniFile& ini,
                                                     const std::string& key) {
  const int s = ini.GetIntOrDefault(kGroup, key, 0);
  if (s == 0 || s < -128 || s > 127)
    return 50;
  return static_cast<int>((s + 128) * 100.0 / 255.0 + 0.5);
}

void BasicVideoPropertiesHandler::WritePropertyToIni(core::IniFile& ini, const std::string& key,
                                                     int percentage) {
  int offset = 0;
  if (percentage == 50)
    offset = 0;
  else if (percentage < 0)
    offset = -128;
  else if (percentage > 100)
    offset = 127;
  else
    offset = static_cast<int>(percentage * 255.0 / 100.0 + 0.5) - 128;
  ini.SetInt(kGroup, key, offset);
}

Props BasicVideoPropertiesHandler::GetVideoProperties() const {
  core::IniFile ini;
  env_->GetTavikSettingsClient()->GetSettings(kGroup, ini);
  Props properties;
  for (const auto& p : kProperties) {
    const int value = ReadPropertyFromIni(ini, p.key);
    properties.setProperty(p.type, value == 50 ? 1 : 0, value);
  }
  return properties;
}

void BasicVideoPropertiesHandler::Store(const core::IniFile& ini) const {
  env_->GetTavikSettingsClient()->MergeSettings(ini);
  core::IniFile again;
  env_->GetTavikSettingsClient()->GetSettings(kGroup, again);
  SendDbusSignal();
}

void BasicVideoPropertiesHandler::SetVideoProperties(const Props& properties) const {
  core::IniFile ini;
  bool any = false;
  for (const auto& p : kProperties) {
    int mode = 0;
    int value = 0;
    if (!properties.getProperty(p.type, &mode, &value))
      continue;
    WritePropertyToIni(ini, p.key, mode == 1 ? 50 : value);
    any = true;
  }
  if (any)
    Store(ini);
}

void BasicVideoPropertiesHandler::ResetVideoProperties() const {
  core::IniFile ini;
  for (const auto& p : kProperties)
    ini.SetInt(kGroup, p.key, 0);
  Store(ini);
}

void BasicVideoPropertiesHandler::SendDbusSignal() const {
  if (bus_ == nullptr)
    return;
  msgbus::MsgBusSignal signal("/com/vantrel/imaging/imagingSettings",
                              "com.vantrel.imaging.imagingSettings", "ImagingSettingsChanged");
  signal << 1;
  bus_->SendMsg(signal);
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) { return new BasicVideoPropertiesHandler(env); }
const ImpRegistration<VideoPropertiesHandlerImp> kRegistration(&Spawn);
}  // namespace

}  // namespace imp
}  // namespace tavik::vorlan
