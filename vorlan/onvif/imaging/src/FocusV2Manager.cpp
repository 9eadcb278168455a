#include "tavik/vorlan/onvif/FocusV2Manager.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IFocusV2Provider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr const char* kModeSetting = "[Imaging/Focus]Mode";
constexpr int kCallTimeoutMs = 15000;
constexpr float kSpeed = 1.0f;

// A number as a default output stream writes it (six significant digits, no
// trailing zeros).
std::string Number(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// `format` with %1%, %2% and %3% replaced by the values in order.
std::string Positional(std::string format, std::initializer_list<float> values) {
  int index = 1;
  for (float value : values) {
    const std::string mark = "%" + std::to_string(index++) + "%";
    const std::string text = Number(value);
    for (auto at = format.find(mark); at != std::string::npos;
         at = format.find(mark, at + text.size()))
      format.replace(at, mark.size(), text);
  }
  return format;
}

template <class T>
T* Alloc(SoapContext* context) {
  return static_cast<T*>(context->AllocInit(sizeof(T)));
}

float* NewFloat(SoapContext* context, float value) {
  float* p = Alloc<float>(context);
  *p = value;
  return p;
}

tt__FloatRange* NewRange(SoapContext* context, float min, float max) {
  auto* range = Alloc<tt__FloatRange>(context);
  range->Min = min;
  range->Max = max;
  return range;
}

}  // namespace

class FocusV2Manager::FocusV2ManagerImpl {
 public:
  explicit FocusV2ManagerImpl(VorlanEnv* env) : FocusV2ManagerImpl(env, CreateClient(env)) {}
  FocusV2ManagerImpl(VorlanEnv* env, interfaces::IFocusV2Provider* provider)
      : env_(env), logger_(core::Logger::GetLogger("FocusV2ManagerImpl")), provider_(provider) {}
  virtual ~FocusV2ManagerImpl() = default;

  virtual void Move(const tt__FocusMove* move) {
    if (move == nullptr)
      throw Fault::Generate(Fault::InvalidArgValText, "No focus move operations provided.");
    if (move->Continuous != nullptr)
      throw Fault::Generate(Fault::OperationProhibitedText, "Continuous focus is not supported.");
    if (move->Absolute != nullptr)
      AbsoluteMove(*move->Absolute);
    if (move->Relative != nullptr)
      RelativeMove(*move->Relative);
  }

  virtual void Stop() {
    throw Fault::Generate(Fault::OperationProhibitedText, "Focus stop is not supported.");
  }

  virtual tt__FocusStatus20* GetStatus(SoapContext* context) {
    const float position = static_cast<float>(provider_->GetPosition());
    // Reported as two-decimal text reads it back.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(position));
    auto* status = Alloc<tt__FocusStatus20>(context);
    status->Position = std::strtof(text, nullptr);
    status->MoveStatus = tt__MoveStatus__UNKNOWN;
    return status;
  }

  virtual tt__FocusOptions20* GetOptions(SoapContext* context) {
    const float min = MinPosition();
    const float max = MaxPosition();
    auto* options = Alloc<tt__FocusOptions20>(context);
    options->__sizeAutoFocusModes = 2;
    options->AutoFocusModes =
        static_cast<tt__AutoFocusMode*>(context->AllocInit(2 * sizeof(tt__AutoFocusMode)));
    options->AutoFocusModes[0] = tt__AutoFocusMode__AUTO;
    options->AutoFocusModes[1] = tt__AutoFocusMode__MANUAL;
    options->DefaultSpeed = NewRange(context, kSpeed, kSpeed);
    options->NearLimit = NewRange(context, min, min);
    options->FarLimit = NewRange(context, max, max);
    return options;
  }

  virtual tt__MoveOptions20* GetMoveOptions(SoapContext* context) {
    const float min_position = MinPosition();
    const float max_position = MaxPosition();
    const float min_translation = MinTranslation();
    const float max_translation = MaxTranslation();
    auto* options = Alloc<tt__MoveOptions20>(context);
    options->Absolute = Alloc<tt__AbsoluteFocusOptions>(context);
    options->Absolute->Position = NewRange(context, min_position, max_position);
    options->Absolute->Speed = NewRange(context, kSpeed, kSpeed);
    options->Relative = Alloc<tt__RelativeFocusOptions20>(context);
    options->Relative->Distance = NewRange(context, min_translation, max_translation);
    options->Relative->Speed = NewRange(context, kSpeed, kSpeed);
    return options;
  }

  virtual tt__FocusConfiguration* GetSettings(SoapContext* context) {
    auto* settings = Alloc<tt__FocusConfiguration>(context);
    settings->AutoFocusMode = GetFocusMode();
    settings->DefaultSpeed = kSpeed;
    settings->NearLimit = MinPosition();
    settings->FarLimit = MaxPosition();
    return settings;
  }

  virtual tt__FocusConfiguration20* GetSettingsV2(SoapContext* context) {
    auto* settings = Alloc<tt__FocusConfiguration20>(context);
    settings->AutoFocusMode = GetFocusMode();
    settings->DefaultSpeed = NewFloat(context, kSpeed);
    settings->NearLimit = NewFloat(context, MinPosition());
    settings->FarLimit = NewFloat(context, MaxPosition());
    return settings;
  }

  virtual void SetSettings(const tt__FocusConfiguration20* configuration) {
    if (configuration == nullptr)
      return;
    const float min = MinPosition();
    const float max = MaxPosition();
    // Exact comparisons: a client sends back the values it was given.
    if ((configuration->FarLimit != nullptr && *configuration->FarLimit != max) ||
        (configuration->NearLimit != nullptr && *configuration->NearLimit != min) ||
        (configuration->DefaultSpeed != nullptr && *configuration->DefaultSpeed != kSpeed) ||
        (configuration->AutoFocusMode != tt__AutoFocusMode__AUTO &&
         configuration->AutoFocusMode != tt__AutoFocusMode__MANUAL))
      throw Fault::Generate(Fault::SettingsInvalid);
    SetFocusMode(configuration->AutoFocusMode);
    if (configuration->AutoFocusMode == tt__AutoFocusMode__AUTO)
      provider_->AutoFocus(true);
  }

 private:
  static interfaces::IFocusV2Provider* CreateClient(VorlanEnv* env) {
    interfaces::IFocusV2Provider* client =
        interfaces::IFocusV2Provider::CreateClient(&imp::MsgBusImp::GetMsgBus(env));
    client->SetTimeoutMilliSeconds(kCallTimeoutMs);
    return client;
  }

  float Cached(std::optional<float>& cache, double (interfaces::IFocusV2Provider::*query)()) {
    if (!cache)
      cache = static_cast<float>((provider_.get()->*query)());
    return *cache;
  }
  float MinPosition() {
    return Cached(min_position_, &interfaces::IFocusV2Provider::GetMinPosition);
  }
  float MaxPosition() {
    return Cached(max_position_, &interfaces::IFocusV2Provider::GetMaxPosition);
  }
  float MinTranslation() {
    return Cached(min_translation_, &interfaces::IFocusV2Provider::GetMinTranslation);
  }
  float MaxTranslation() {
    return Cached(max_translation_, &interfaces::IFocusV2Provider::GetMaxTranslation);
  }

  tt__AutoFocusMode GetFocusMode() {
    try {
      const std::string mode = env_->GetTavikSettingsClient()->GetValue(kModeSetting);
      return mode == "Manual" ? tt__AutoFocusMode__MANUAL : tt__AutoFocusMode__AUTO;
    } catch (...) {
      logger_->Error("Couldn't file setting '%s', defaulting to auto", kModeSetting);
      return tt__AutoFocusMode__AUTO;
    }
  }

  void SetFocusMode(tt__AutoFocusMode mode) {
    if (mode == GetFocusMode())
      return;
    env_->GetTavikSettingsClient()->SetValue(kModeSetting,
                                             mode == tt__AutoFocusMode__MANUAL ? "Manual" : "Auto");
  }

  void CheckSpeed(const float* speed) {
    if (speed != nullptr && *speed != kSpeed)
      throw Fault::Generate(
          Fault::InvalidArgValText,
          Positional("Focus speed '%1%' is out of range [%2%, %2%].", {*speed, kSpeed}));
  }

  void AbsoluteMove(const tt__AbsoluteFocus& absolute) {
    const float min = MinPosition();
    const float max = MaxPosition();
    // NaN is outside every range.
    if (!(absolute.Position >= min && absolute.Position <= max))
      throw Fault::Generate(Fault::InvalidArgValText,
                            Positional("Focus position '%1%' is out of range [%2%, %3%].",
                                       {absolute.Position, min, max}));
    CheckSpeed(absolute.Speed);
    logger_->Trace("Moving focus to '%f'", static_cast<double>(absolute.Position));
    provider_->SetPosition(absolute.Position);
  }

  void RelativeMove(const tt__RelativeFocus& relative) {
    const float min = MinTranslation();
    const float max = MaxTranslation();
    if (!(relative.Distance >= min && relative.Distance <= max))
      throw Fault::Generate(Fault::InvalidArgValText,
                            Positional("Focus translation '%1%' is out of range [%2%, %3%].",
                                       {relative.Distance, min, max}));
    CheckSpeed(relative.Speed);
    provider_->RelativeFocus(relative.Distance);
  }

  VorlanEnv* env_;
  core::Logger* logger_;
  std::optional<float> min_position_;
  std::optional<float> max_position_;
  std::optional<float> min_translation_;
  std::optional<float> max_translation_;
  std::unique_ptr<interfaces::IFocusV2Provider> provider_;
};

FocusV2Manager::FocusV2Manager(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("IFocusManager")),
      impl_(std::make_unique<FocusV2ManagerImpl>(env)) {}

FocusV2Manager::FocusV2Manager(VorlanEnv* env, interfaces::IFocusV2Provider* provider)
    : logger_(core::Logger::GetLogger("IFocusManager")),
      impl_(std::make_unique<FocusV2ManagerImpl>(env, provider)) {}

FocusV2Manager::~FocusV2Manager() = default;

void FocusV2Manager::Move(const tt__FocusMove* move) {
  impl_->Move(move);
}
void FocusV2Manager::Stop() {
  impl_->Stop();
}
tt__FocusStatus20* FocusV2Manager::GetStatus(SoapContext* context) {
  return impl_->GetStatus(context);
}
tt__FocusOptions20* FocusV2Manager::GetOptions(SoapContext* context) {
  return impl_->GetOptions(context);
}
tt__MoveOptions20* FocusV2Manager::GetMoveOptions(SoapContext* context) {
  return impl_->GetMoveOptions(context);
}
tt__FocusConfiguration20* FocusV2Manager::GetSettingsV2(SoapContext* context) {
  return impl_->GetSettingsV2(context);
}
tt__FocusConfiguration* FocusV2Manager::GetSettings(SoapContext* context) {
  return impl_->GetSettings(context);
}
void FocusV2Manager::SetSettings(const tt__FocusConfiguration20* configuration) {
  impl_->SetSettings(configuration);
}

namespace {

// The environment's focus manager; a bus that cannot be reached leaves the
// environment without one.
const ImpRegistration<IFocusManager> kRegistration([](VorlanEnv* env) -> IVorlanService* {
  return new FocusV2Manager(env);
});

}  // namespace
}  // namespace tavik::vorlan::onvif
