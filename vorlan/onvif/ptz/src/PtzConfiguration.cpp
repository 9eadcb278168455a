#include "tavik/vorlan/onvif/PtzConfiguration.h"

#include <exception>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/IPtzSpace.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"
#include "tavik/vorlan/onvif/PanTiltSpaces.h"
#include "tavik/vorlan/onvif/PtzManager.h"
#include "tavik/vorlan/onvif/ZoomSpaces.h"

namespace tavik::vorlan::onvif {
namespace {

constexpr const char* kAbsolutePanTilt = "DefaultAbsolutePanTilt";
constexpr const char* kRelativePanTilt = "DefaultRelativePanTilt";
constexpr const char* kContinuousPanTilt = "DefaultContinuousPanTilt";
constexpr const char* kSpeedPanTilt = "DefaultSpeedPanTilt";
constexpr const char* kAbsoluteZoom = "DefaultAbsoluteZoom";
constexpr const char* kRelativeZoom = "DefaultRelativeZoom";
constexpr const char* kContinuousZoom = "DefaultContinuousZoom";
constexpr const char* kDefaultTimeout = "DefaultTimeout";
constexpr const char* kDefaultTimeoutValue = "PT16S";

// The keys this configuration owns; the group holds the home positions too.
constexpr const char* kOwnKeys[] = {kAbsolutePanTilt, kRelativePanTilt, kContinuousPanTilt,
                                    kSpeedPanTilt,    kAbsoluteZoom,    kRelativeZoom,
                                    kContinuousZoom,  kDefaultTimeout};

template <class T>
T* New(SoapContext* ctx) {
  return static_cast<T*>(ctx->AllocInit(sizeof(T)));
}

}  // namespace

PtzConfiguration::PtzConfiguration(ISpaceProvider* provider, VorlanEnv* env)
    : env_(env),
      provider_(provider),
      group_(kPtzConfigurationGroupName),
      min_timeout_(Duration::FromSeconds(0.1)),
      max_timeout_(Duration::FromSeconds(30)),
      logger_(core::Logger::GetLogger("PtzConfiguration")) {
  core::IniFile ini;
  env_->GetTavikSettingsClient()->GetSettings(group_, ini);
  if (ini.HasGroup(group_))
    for (const auto& [key, value] : ini[group_])
      settings_[key] = value;
  profiles_ = std::make_unique<MediaProfiles>();
  profiles_->TryAddPtzConfiguration("0", kTokenId);
  profiles_->TryAddPtzConfiguration("1", kTokenId);
}

PtzConfiguration::~PtzConfiguration() = default;

std::string PtzConfiguration::GetDefaultTimeoutAsString() {
  return GetUriOrDefault(kDefaultTimeout, kDefaultTimeoutValue);
}

Duration PtzConfiguration::GetDefaultTimeout() {
  return Duration(GetDefaultTimeoutAsString());
}

std::string PtzConfiguration::GetUriOrDefault(const std::string& key, const std::string& fallback) {
  const std::string& value = settings_[key];
  return value.empty() ? fallback : value;
}

bool PtzConfiguration::Knows(const std::string& uri) const {
  return provider_->GetSpaceFromUri(uri) != nullptr;
}

template <class T>
T* PtzConfiguration::GetDefault(const char* key, const char* fallback) {
  T* space = dynamic_cast<T*>(provider_->GetSpaceFromUri(GetUriOrDefault(key, fallback)));
  if (space == nullptr)
    throw Fault::Generate(Fault::SpaceNotSupported);
  return space;
}

IAbsolutePanTiltSpace* PtzConfiguration::GetDefaultAbsolutePanTilt() {
  return GetDefault<IAbsolutePanTiltSpace>(kAbsolutePanTilt, AbsoluteGenericPanTiltSpace::kUri);
}

IRelativePanTiltSpace* PtzConfiguration::GetDefaultRelativePanTilt() {
  return GetDefault<IRelativePanTiltSpace>(kRelativePanTilt, RelativeGenericPanTiltSpace::kUri);
}

IVelocityPanTiltSpace* PtzConfiguration::GetDefaultContinuousPanTilt() {
  return GetDefault<IVelocityPanTiltSpace>(kContinuousPanTilt, VelocityGenericPanTiltSpace::kUri);
}

ISpeedPanTiltSpace* PtzConfiguration::GetDefaultSpeedPanTilt() {
  return GetDefault<ISpeedPanTiltSpace>(kSpeedPanTilt, SpeedGenericPanTiltSpace::kUri);
}

IAbsoluteZoomSpace* PtzConfiguration::GetDefaultAbsoluteZoom() {
  return GetDefault<IAbsoluteZoomSpace>(kAbsoluteZoom, AbsoluteGenericZoomSpace::kUri);
}

IRelativeZoomSpace* PtzConfiguration::GetDefaultRelativeZoom() {
  return GetDefault<IRelativeZoomSpace>(kRelativeZoom, RelativeGenericZoomSpace::kUri);
}

IVelocityZoomSpace* PtzConfiguration::GetDefaultContinuousZoom() {
  return GetDefault<IVelocityZoomSpace>(kContinuousZoom, VelocityGenericZoomSpace::kUri);
}

IAbsolutePanTiltSpace* PtzConfiguration::TryGetDefaultAbsolutePanTilt() {
  try {
    return GetDefaultAbsolutePanTilt();
  } catch (...) {
    return nullptr;
  }
}

IAbsoluteZoomSpace* PtzConfiguration::TryGetDefaultAbsoluteZoom() {
  try {
    return GetDefaultAbsoluteZoom();
  } catch (...) {
    return nullptr;
  }
}

IRelativeZoomSpace* PtzConfiguration::TryGetDefaultRelativeZoom() {
  try {
    return GetDefaultRelativeZoom();
  } catch (...) {
    return nullptr;
  }
}

IVelocityZoomSpace* PtzConfiguration::TryGetDefaultContinuousZoom() {
  try {
    return GetDefaultContinuousZoom();
  } catch (...) {
    return nullptr;
  }
}

tt__PTZConfiguration* PtzConfiguration::GetConfiguration(SoapContext* ctx) {
  auto* c = New<tt__PTZConfiguration>(ctx);
  c->Name = ctx->new_string(kName);
  c->token = ctx->new_string(kTokenId);
  c->NodeToken = ctx->new_string(PtzManager::kPtzNodeId);
  if (Knows(GetUriOrDefault(kContinuousPanTilt, VelocityGenericPanTiltSpace::kUri)) ||
      Knows(GetUriOrDefault(kContinuousZoom, VelocityGenericZoomSpace::kUri)))
    c->DefaultPTZTimeout = ctx->new_string(GetDefaultTimeoutAsString());
  c->UseCount = profiles_->GetPtzUseCount(kTokenId);
  AddDefaultSpace(ctx, GetUriOrDefault(kRelativePanTilt, RelativeGenericPanTiltSpace::kUri),
                  &c->DefaultRelativePanTiltTranslationSpace);
  AddDefaultSpace(ctx, GetUriOrDefault(kContinuousPanTilt, VelocityGenericPanTiltSpace::kUri),
                  &c->DefaultContinuousPanTiltVelocitySpace);
  AddDefaultSpace(ctx, GetUriOrDefault(kRelativeZoom, RelativeGenericZoomSpace::kUri),
                  &c->DefaultRelativeZoomTranslationSpace);
  AddDefaultSpace(ctx, GetUriOrDefault(kContinuousZoom, VelocityGenericZoomSpace::kUri),
                  &c->DefaultContinuousZoomVelocitySpace);
  AddPanTiltLimits(c, ctx);
  AddZoomLimits(c, ctx);
  AddPanTiltSpeed(c, ctx);
  return c;
}

void PtzConfiguration::AddDefaultSpace(SoapContext* ctx, const std::string& uri, char** out) {
  if (Knows(uri))
    *out = ctx->new_string(uri);
}

void PtzConfiguration::AddPanTiltLimits(tt__PTZConfiguration* c, SoapContext* ctx) {
  const std::string uri = GetUriOrDefault(kAbsolutePanTilt, AbsoluteGenericPanTiltSpace::kUri);
  IPtzSpace* space = provider_->GetSpaceFromUri(uri);
  if (space == nullptr)
    return;
  c->DefaultAbsolutePantTiltPositionSpace = ctx->new_string(uri);
  c->PanTiltLimits = New<tt__PanTiltLimits>(ctx);
  c->PanTiltLimits->Range = space->Create2DSpace(ctx);
}

void PtzConfiguration::AddZoomLimits(tt__PTZConfiguration* c, SoapContext* ctx) {
  const std::string uri = GetUriOrDefault(kAbsoluteZoom, AbsoluteGenericZoomSpace::kUri);
  IPtzSpace* space = provider_->GetSpaceFromUri(uri);
  if (space == nullptr)
    return;
  c->DefaultAbsoluteZoomPositionSpace = ctx->new_string(uri);
  c->ZoomLimits = New<tt__ZoomLimits>(ctx);
  c->ZoomLimits->Range = space->Create1DSpace(ctx);
}

void PtzConfiguration::AddPanTiltSpeed(tt__PTZConfiguration* c, SoapContext* ctx) {
  IPtzSpace* space =
      provider_->GetSpaceFromUri(GetUriOrDefault(kSpeedPanTilt, SpeedGenericPanTiltSpace::kUri));
  if (space == nullptr)
    return;
  const IPtzSpace::SpaceLimits limits = space->GetLimits();
  c->DefaultPTZSpeed = New<tt__PTZSpeed>(ctx);
  auto* pan_tilt = New<tt__Vector2D>(ctx);
  pan_tilt->x = New<float>(ctx);
  *pan_tilt->x = limits.x_max;
  pan_tilt->y = New<float>(ctx);
  *pan_tilt->y = limits.y_max;
  pan_tilt->space = ctx->new_string(space->GetUri());
  c->DefaultPTZSpeed->PanTilt = pan_tilt;
}

void PtzConfiguration::SetConfiguration(const tt__PTZConfiguration* c) {
  if (c == nullptr)
    throw Fault::Generate(Fault::PtzConfigModify);
  if (c->token == nullptr || !ValidPtzToken(c->token))
    throw Fault::Generate(Fault::NoPtzConfig);
  SetUri(kAbsoluteZoom, c->DefaultAbsoluteZoomPositionSpace);
  SetUri(kRelativeZoom, c->DefaultRelativeZoomTranslationSpace);
  SetUri(kContinuousZoom, c->DefaultContinuousZoomVelocitySpace);
  SetUri(kAbsolutePanTilt, c->DefaultAbsolutePantTiltPositionSpace);
  SetUri(kRelativePanTilt, c->DefaultRelativePanTiltTranslationSpace);
  SetUri(kContinuousPanTilt, c->DefaultContinuousPanTiltVelocitySpace);
  SetDefaultTimeout(c->DefaultPTZTimeout);
}

void PtzConfiguration::SetUri(const char* key, const char* uri) {
  if (uri == nullptr)
    return;
  if (!Knows(uri)) {
    logger_->Error("Uri '%s' is not supported", uri);
    throw Fault::Generate(Fault::PtzConfigModify);
  }
  settings_[key] = uri;
  MergeSettings();
}

void PtzConfiguration::SetDefaultTimeout(const char* text) {
  try {
    if (text == nullptr)
      throw Fault::Generate(Fault::PtzConfigModify);
    const Duration timeout{std::string(text)};
    if (timeout < min_timeout_ || timeout > max_timeout_) {
      logger_->Error("Timeout '%s' is out of range", text);
      throw Fault::Generate(Fault::PtzConfigModify);
    }
    settings_[kDefaultTimeout] = timeout.ToString();
    MergeSettings();
  } catch (...) {
    // The duration parser throws a plain number; every failure is the same
    // refusal.
    logger_->Error("Default timeout '%s' is not valid", text ? text : "(null)");
    throw Fault::Generate(Fault::PtzConfigModify);
  }
}

void PtzConfiguration::MergeSettings() {
  core::IniFile ini;
  for (const char* key : kOwnKeys) {
    const auto it = settings_.find(key);
    if (it != settings_.end())
      ini.SetValue(group_, key, it->second);
  }
  if (ini.HasGroup(group_))
    env_->GetTavikSettingsClient()->MergeSettings(ini);
}

}  // namespace tavik::vorlan::onvif
