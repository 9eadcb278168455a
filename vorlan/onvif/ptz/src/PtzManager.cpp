#include "tavik/vorlan/onvif/PtzManager.h"

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/IPtzSpace.h"
#include "tavik/vorlan/onvif/MediaProfiles.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"
#include "tavik/vorlan/onvif/PtzSpaceRegistry.h"
#include "tavik/vorlan/onvif/ZoomSpaces.h"

namespace tavik::vorlan::onvif {
namespace {

constexpr int kPriority = 300;

template <class T>
T* New(SoapContext* ctx) {
  return static_cast<T*>(ctx->AllocInit(sizeof(T)));
}

}  // namespace

const std::string PtzManager::kPtzNodeId = "PTZID-0";
const std::string PtzManager::kPtzNodeName = "PtzHardwareDriver";

class PtzManager::PtzManagerImpl : public ISpaceProvider {
 public:
  explicit PtzManagerImpl(VorlanEnv* env)
      : env_(env), logger_(core::Logger::GetLogger("PtzManagerImpl")), configuration_(this, env) {
    PtzSpaceRegistry::GetInst()->AddAutoRegisteredSpaces(spaces_, env_);
  }
  // The spaces go first: the timed zoom's thread ends before the
  // configuration.
  ~PtzManagerImpl() override { spaces_.clear(); }

  IPtzSpace* GetSpaceFromUri(const std::string& uri) override {
    const auto it = spaces_.find(uri);
    return it == spaces_.end() ? nullptr : it->second.get();
  }
  // The manager fills its own table.
  void GetSpaces(PtzSpaceMap&) override {}

  VorlanEnv* env_;
  core::Logger* logger_;
  int max_presets_ = -1;
  PtzSpaceMap spaces_;
  PtzConfiguration configuration_;

  // A null URI gives the configuration's default of the kind; otherwise the
  // table must hold a space of the kind under the URI.
  template <class T, T* (PtzConfiguration::*Default)()>
  T* GetSpace(const char* uri) {
    if (uri == nullptr)
      return (configuration_.*Default)();
    T* space = dynamic_cast<T*>(GetSpaceFromUri(uri));
    if (space == nullptr)
      throw Fault::Generate(Fault::SpaceNotSupported);
    return space;
  }
  IAbsolutePanTiltSpace* GetAbsolutePanTiltSpace(const char* uri) {
    return GetSpace<IAbsolutePanTiltSpace, &PtzConfiguration::GetDefaultAbsolutePanTilt>(uri);
  }
  IRelativePanTiltSpace* GetRelativePanTiltSpace(const char* uri) {
    return GetSpace<IRelativePanTiltSpace, &PtzConfiguration::GetDefaultRelativePanTilt>(uri);
  }
  IVelocityPanTiltSpace* GetVelocityPanTiltSpace(const char* uri) {
    return GetSpace<IVelocityPanTiltSpace, &PtzConfiguration::GetDefaultContinuousPanTilt>(uri);
  }
  ISpeedPanTiltSpace* GetSpeedPanTiltSpace(const char* uri) {
    return GetSpace<ISpeedPanTiltSpace, &PtzConfiguration::GetDefaultSpeedPanTilt>(uri);
  }
  IAbsoluteZoomSpace* GetAbsoluteZoomSpace(const char* uri) {
    return GetSpace<IAbsoluteZoomSpace, &PtzConfiguration::GetDefaultAbsoluteZoom>(uri);
  }
  IRelativeZoomSpace* GetRelativeZoomSpace(const char* uri) {
    return GetSpace<IRelativeZoomSpace, &PtzConfiguration::GetDefaultRelativeZoom>(uri);
  }
  IVelocityZoomSpace* GetVelocityZoomSpace(const char* uri) {
    return GetSpace<IVelocityZoomSpace, &PtzConfiguration::GetDefaultContinuousZoom>(uri);
  }

  bool IsAbsoluteZoomSupported() { return configuration_.TryGetDefaultAbsoluteZoom() != nullptr; }
  bool IsRelativeZoomSupported() { return configuration_.TryGetDefaultRelativeZoom() != nullptr; }
  bool IsContinuousZoomSupported() {
    return configuration_.TryGetDefaultContinuousZoom() != nullptr;
  }

  void CheckProfileToken(const char* profile) const {
    const std::string requested = profile ? profile : "(NULL)";
    const std::string token = MediaProfiles().GetPtzTokenFromProfile(requested);
    if (token.empty())
      throw Fault::Generate(Fault::NoPtzProfile);
    if (!PtzConfiguration::ValidPtzToken(token))
      throw Fault::Generate(Fault::NoProfile, requested);
  }

  Duration ConvertToDuration(const char* text) {
    if (text == nullptr)
      return configuration_.GetDefaultTimeout();
    try {
      const Duration timeout{std::string(text)};
      if (timeout < configuration_.GetMinTimeout() || timeout > configuration_.GetMaxTimeout())
        return configuration_.GetDefaultTimeout();
      return timeout;
    } catch (...) {
      return configuration_.GetDefaultTimeout();
    }
  }

  bool SupportsPresets() const { return false; }
  int GetMaxPresets() {
    if (max_presets_ < 0)
      max_presets_ = 0;
    return max_presets_;
  }

  // Whether the configuration's default space of a kind resolves.
  template <class T>
  bool Offers(T* (PtzConfiguration::*Default)()) {
    try {
      return (configuration_.*Default)() != nullptr;
    } catch (const IFaultException&) {
      return false;
    }
  }

  // Clients send a pan/tilt part (often zero) with every zoom: on a camera
  // without a default space of that kind, one naming no space is left out
  // beside a zoom part the camera can move, as a zoom part is beside a
  // pan/tilt one. A part naming a space is always resolved.
  bool SkipsPanTilt(const tt__Vector2D* pan_tilt, bool offered, bool zoom_moves) const {
    return pan_tilt != nullptr && pan_tilt->space == nullptr && !offered && zoom_moves;
  }

  void RefuseLoneZoom() {
    logger_->Error("Only zoom was was provided and it is not supported.");
    throw Fault::Generate(Fault::SpaceNotSupported);
  }

  // The absolute and relative moves: every check, then the moves.
  template <class PanTilt, class Zoom>
  void Move(const char* profile, const tt__PTZVector* vector, const tt__PTZSpeed* speed,
            bool zoom_ok, PanTilt* (PtzConfiguration::*pan_tilt_default)(),
            PanTilt* (PtzManagerImpl::*pan_tilt_of)(const char*),
            Zoom* (PtzManagerImpl::*zoom_of)(const char*)) {
    imp::PositioningImp::SpeedTuple speed_tuple;
    CheckProfileToken(profile);
    if (vector == nullptr)
      throw Fault::Generate(Fault::InvalidPosition);
    PanTilt* pan_tilt = nullptr;
    if (SkipsPanTilt(vector->PanTilt, Offers(pan_tilt_default),
                     vector->Zoom != nullptr && zoom_ok)) {
      // The zoom moves alone.
    } else if (vector->PanTilt != nullptr) {
      pan_tilt = (this->*pan_tilt_of)(vector->PanTilt->space);
      pan_tilt->CheckPosition(vector->PanTilt);
    } else if (vector->Zoom != nullptr && !zoom_ok) {
      RefuseLoneZoom();
    }
    if (speed != nullptr && speed->PanTilt != nullptr) {
      ISpeedPanTiltSpace* speed_space = GetSpeedPanTiltSpace(speed->PanTilt->space);
      speed_space->CheckSpeed(speed->PanTilt);
      speed_tuple = speed_space->GetSpeedTuple(speed->PanTilt);
    }
    Zoom* zoom = nullptr;
    if (vector->Zoom != nullptr && zoom_ok) {
      zoom = (this->*zoom_of)(vector->Zoom->space);
      zoom->CheckPosition(vector->Zoom);
    }
    if (pan_tilt != nullptr)
      pan_tilt->Move(kPriority, vector->PanTilt, speed_tuple);
    if (zoom != nullptr)
      zoom->Move(vector->Zoom, kPriority);
  }
};

PtzManager::PtzManager(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("PtzManager")),
      impl_(std::make_unique<PtzManagerImpl>(env)) {}

PtzManager::~PtzManager() = default;

PtzManager* PtzManager::SummonFrom(VorlanEnv* env) {
  return &env->SummonImpAs<PtzManager>();
}

PtzConfiguration* PtzManager::GetConfigurtion(const char* token) {
  if (token == nullptr || !PtzConfiguration::ValidPtzToken(token))
    throw Fault::Generate(Fault::NoPtzConfig);
  return &impl_->configuration_;
}

tt__PTZNode* PtzManager::GetNode(const char* token, SoapContext* ctx) {
  if (token == nullptr || token != kPtzNodeId)
    throw Fault::Generate(Fault::NoPtzNode);
  auto* node = New<tt__PTZNode>(ctx);
  node->token = ctx->new_string(kPtzNodeId);
  node->Name = ctx->new_string(kPtzNodeName);
  node->MaximumNumberOfPresets = impl_->GetMaxPresets();
  for (const auto& [uri, space] : impl_->spaces_)
    space->GetNode(ctx, node);
  return node;
}

tt__PTZConfigurationOptions* PtzManager::GetConfigOptions(const char* token, SoapContext* ctx) {
  if (token == nullptr || !PtzConfiguration::ValidPtzToken(token))
    throw Fault::Generate(Fault::NoPtzConfig);
  auto* options = New<tt__PTZConfigurationOptions>(ctx);
  options->Spaces = New<tt__PTZSpaces>(ctx);
  for (const auto& [uri, space] : impl_->spaces_)
    space->GetConfigurationOptions(ctx, options);
  if (options->Spaces->__sizeContinuousPanTiltVelocitySpace > 0 ||
      options->Spaces->__sizeContinuousZoomVelocitySpace > 0) {
    options->PTZTimeout = New<tt__DurationRange>(ctx);
    options->PTZTimeout->Min = ctx->new_string(impl_->configuration_.GetMinTimeout().ToString());
    options->PTZTimeout->Max = ctx->new_string(impl_->configuration_.GetMaxTimeout().ToString());
  }
  return options;
}

tt__PTZStatus* PtzManager::GetStatus(const char* profile, SoapContext* ctx) {
  impl_->CheckProfileToken(profile);
  auto* status = New<tt__PTZStatus>(ctx);
  status->MoveStatus = New<tt__PTZMoveStatus>(ctx);
  status->MoveStatus->PanTilt = New<tt__MoveStatus>(ctx);
  *status->MoveStatus->PanTilt = tt__MoveStatus__UNKNOWN;
  if (impl_->spaces_.count(VelocityGenericZoomSpace::kUri) > 0) {
    status->MoveStatus->Zoom = New<tt__MoveStatus>(ctx);
    *status->MoveStatus->Zoom = tt__MoveStatus__UNKNOWN;
  }
  if (IAbsolutePanTiltSpace* pan_tilt = impl_->configuration_.TryGetDefaultAbsolutePanTilt()) {
    status->Position = New<tt__PTZVector>(ctx);
    pan_tilt->GetPosition(ctx, &status->Position->PanTilt);
  }
  if (IAbsoluteZoomSpace* zoom = impl_->configuration_.TryGetDefaultAbsoluteZoom()) {
    if (status->Position == nullptr)
      status->Position = New<tt__PTZVector>(ctx);
    zoom->GetPosition(ctx, &status->Position->Zoom);
  }
  status->UtcTime = ctx->new_string(impl_->env_->Now().ToXsd(true));
  return status;
}

void PtzManager::AbsoluteMove(const char* profile, const tt__PTZVector* position,
                              const tt__PTZSpeed* speed) {
  impl_->Move(profile, position, speed, impl_->IsAbsoluteZoomSupported(),
              &PtzConfiguration::GetDefaultAbsolutePanTilt,
              &PtzManagerImpl::GetAbsolutePanTiltSpace, &PtzManagerImpl::GetAbsoluteZoomSpace);
}

void PtzManager::RelativeMove(const char* profile, const tt__PTZVector* translation,
                              const tt__PTZSpeed* speed) {
  impl_->Move(profile, translation, speed, impl_->IsRelativeZoomSupported(),
              &PtzConfiguration::GetDefaultRelativePanTilt,
              &PtzManagerImpl::GetRelativePanTiltSpace, &PtzManagerImpl::GetRelativeZoomSpace);
}

void PtzManager::ContinuousMove(const char* profile, const char* timeout,
                                const tt__PTZSpeed* velocity) {
  impl_->CheckProfileToken(profile);
  if (velocity == nullptr)
    throw Fault::Generate(Fault::InvalidVelocity);
  const bool zoom_ok = impl_->IsContinuousZoomSupported();
  IVelocityPanTiltSpace* pan_tilt = nullptr;
  if (impl_->SkipsPanTilt(velocity->PanTilt,
                          impl_->Offers(&PtzConfiguration::GetDefaultContinuousPanTilt),
                          velocity->Zoom != nullptr && zoom_ok)) {
    // The zoom moves alone.
  } else if (velocity->PanTilt != nullptr) {
    pan_tilt = impl_->GetVelocityPanTiltSpace(velocity->PanTilt->space);
    pan_tilt->CheckPosition(velocity->PanTilt);
  }
  IVelocityZoomSpace* zoom = nullptr;
  if (velocity->Zoom != nullptr) {
    if (zoom_ok) {
      zoom = impl_->GetVelocityZoomSpace(velocity->Zoom->space);
      zoom->CheckPosition(velocity->Zoom);
    } else if (pan_tilt == nullptr) {
      impl_->RefuseLoneZoom();
    }
  }
  const Duration duration = impl_->ConvertToDuration(timeout);
  if (pan_tilt != nullptr)
    pan_tilt->Move(duration, velocity->PanTilt);
  if (zoom != nullptr)
    zoom->Move(duration, velocity->Zoom);
}

void PtzManager::Stop(const char* profile, bool pan_tilt, bool zoom) {
  impl_->CheckProfileToken(profile);
  const bool zoom_ok = impl_->IsContinuousZoomSupported();
  const bool zoom_stop = zoom && zoom_ok;
  if (pan_tilt) {
    // On a camera without a pan/tilt head a plain Stop (both flags, as
    // clients send it by default) must still stop the zoom.
    IVelocityPanTiltSpace* space = nullptr;
    try {
      space = impl_->configuration_.GetDefaultContinuousPanTilt();
    } catch (const IFaultException&) {
      if (!zoom_stop)
        throw;
    }
    if (space != nullptr)
      space->Stop();
  }
  if (zoom_stop)
    impl_->configuration_.GetDefaultContinuousZoom()->Stop();
}

void PtzManager::GoToHomePosition(const char* profile, const tt__PTZSpeed* speed) {
  impl_->CheckProfileToken(profile);
  IAbsoluteZoomSpace* zoom = impl_->configuration_.TryGetDefaultAbsoluteZoom();
  IAbsolutePanTiltSpace* pan_tilt = impl_->configuration_.TryGetDefaultAbsolutePanTilt();
  if (zoom == nullptr && pan_tilt == nullptr)
    throw Fault::Generate(Fault::NoHomePosition);
  if (pan_tilt != nullptr)
    pan_tilt->GotoHomePosition(speed ? speed->PanTilt : nullptr, kPriority);
  if (zoom != nullptr)
    zoom->GotoHomePosition(kPriority);
}

void PtzManager::SetHomePosition(const char* profile) {
  impl_->CheckProfileToken(profile);
  IAbsoluteZoomSpace* zoom = impl_->configuration_.TryGetDefaultAbsoluteZoom();
  IAbsolutePanTiltSpace* pan_tilt = impl_->configuration_.TryGetDefaultAbsolutePanTilt();
  if (zoom == nullptr && pan_tilt == nullptr)
    throw Fault::Generate(Fault::CannotOverwriteHome);
  if (pan_tilt != nullptr)
    pan_tilt->SetHomePosition();
  if (zoom != nullptr)
    zoom->SetHomePosition();
}

void PtzManager::GetPresets(tt__PTZPreset**, int*, const char*, SoapContext*) const {
  if (!impl_->SupportsPresets())
    throw Fault::Generate(Fault::PtzNotSupported);
}

std::string PtzManager::SetPreset(const char*, const char*, const char*) const {
  if (!impl_->SupportsPresets())
    throw Fault::Generate(Fault::PtzNotSupported);
  return {};
}

void PtzManager::RemovePreset(const char*, const char*) const {
  if (!impl_->SupportsPresets())
    throw Fault::Generate(Fault::PtzNotSupported);
}

void PtzManager::GoToPreset(const char*, const char*, const tt__PTZSpeed*) const {
  if (!impl_->SupportsPresets())
    throw Fault::Generate(Fault::PtzNotSupported);
}

std::string PtzManager::GetServiceEndpoint(struct soap* soap) const {
  return SoapContext(soap).getSchemeAndHost() + "/onvif/ptz_service";
}

ISpaceProvider* PtzManager::GetSpaceProvider() {
  return impl_.get();
}

std::map<std::string, std::string> PtzManager::GetSettings() const {
  const std::string group = PtzConfiguration::kPtzConfigurationGroupName;
  core::IniFile ini;
  impl_->env_->GetTavikSettingsClient()->GetSettings(group, ini);
  std::map<std::string, std::string> keys;
  if (ini.HasGroup(group))
    for (const auto& [key, value] : ini[group])
      keys[key] = value;
  return keys;
}

void PtzManager::MergeSettings(const std::map<std::string, std::string>& keys) const {
  const std::string group = PtzConfiguration::kPtzConfigurationGroupName;
  core::IniFile ini;
  impl_->env_->GetTavikSettingsClient()->GetSettings(group, ini);
  for (const auto& [key, value] : keys)
    ini.SetValue(group, key, value);
  impl_->env_->GetTavikSettingsClient()->MergeSettings(ini);
}

static const ImpRegistration<PtzManager> kRegistration([](VorlanEnv* env) -> IVorlanService* {
  return new PtzManager(env);
});

}  // namespace tavik::vorlan::onvif
