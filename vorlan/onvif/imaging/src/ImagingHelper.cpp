#include "tavik/vorlan/onvif/ImagingHelper.h"

#include <cstring>
#include <string>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/IFocusManager.h"
#include "tavik/vorlan/onvif/MediaHelper.h"

namespace tavik::vorlan::onvif {

namespace {

constexpr const char* kBacklight = "Imaging/BackLightCompensation";
constexpr const char* kBacklightOn = "Imaging/BackLightCompensation/On";
constexpr const char* kExposure = "Imaging/Exposure";
constexpr const char* kExposureAuto = "Imaging/Exposure/Auto";
constexpr const char* kExposureNormal = "Imaging/Exposure/Auto/Mode#Normal";
constexpr const char* kExposureManual = "Imaging/Exposure/Manual";
constexpr const char* kDayNight = "Imaging/DayNight";
constexpr const char* kDayNightManual = "Imaging/DayNight/Manual";
constexpr const char* kGeneralAuto = "Imaging/General/Auto";

constexpr float kMaxBacklightLevel = 32.0f;
constexpr float kMaxPercent = 100.0f;
constexpr float kMaxExposureUs = 250000.0f;
constexpr float kMaxGain = 100.0f;
constexpr float kMinSharpness = -128.0f;
// Accepted up to 128 although the options advertise 127.
constexpr float kMaxSharpness = 128.0f;
constexpr float kMaxSharpnessOption = 127.0f;

// Every group a helper loads in its one request; "Imaging/Exposure/Auto" and
// "Imaging/General/Auto" are fetched afresh for each of their values.
const settings::GroupNameCollection kLoadedGroups = {
    "ONVIF/Media*",
    "Imaging/BackLightCompensation*",
    "Imaging/Exposure",
    "Imaging/Exposure/Manual*",
    "Imaging/Exposure/Auto/Mode#Normal*",
    "Imaging/DayNight*",
    "Imaging/WideDynamicRange*",
    "Imaging/WhiteBalance*",
};

// Closed float ranges; NaN is inside none.
bool Within(float value, float min, float max) {
  return value >= min && value <= max;
}

bool Within(const float* value, float min, float max) {
  return value == nullptr || Within(*value, min, max);
}

void CheckRange(float value, float min, float max) {
  if (!Within(value, min, max))
    throw osa::Exception(ImagingHelper::kOutOfRange);
}

template <class T>
T* Alloc(SoapContext* context) {
  return static_cast<T*>(context->AllocInit(sizeof(T)));
}

template <class T>
T* New(SoapContext* context, T value) {
  T* p = Alloc<T>(context);
  *p = value;
  return p;
}

template <class T>
T* NewArray(SoapContext* context, std::initializer_list<T> values) {
  T* array = static_cast<T*>(context->AllocInit(static_cast<unsigned>(sizeof(T) * values.size())));
  std::copy(values.begin(), values.end(), array);
  return array;
}

// Milliseconds as stored to the record's microseconds.
float ToMicroseconds(double ms) {
  return static_cast<float>(ms * 1000.0);
}

// The record's microseconds to the stored milliseconds: divided in single
// precision, so 33333 us is stored as 33.33300018310547.
double ToMilliseconds(float us) {
  return static_cast<double>(us / 1000.0f);
}

}  // namespace

ImagingHelper::ImagingHelper(SoapContext* context)
    : logger_(core::Logger::GetLogger("ImagingHelper")),
      context_(context),
      focus_manager_(context->getEnv()->TrySummonImpAs<IFocusManager>()) {
  (void)Load();
}

ImagingHelper::~ImagingHelper() = default;

bool ImagingHelper::Load() {
  try {
    settings::TavikSettingsClient* client = context_->getTavikSettingsClient();
    if (client == nullptr)
      throw osa::Exception("no settings client");
    client->GetSettings(kLoadedGroups, settings_);
    logger_->Debug("ImagingHelper::Load: ini = \n%s", settings_.SaveToString().c_str());
    return true;
  } catch (const osa::Exception& e) {
    logger_->Error("ImagingHelper::Load Exception: %s", e.what());
    return false;
  }
}

bool ImagingHelper::Save() const {
  try {
    const std::string text = changes_.SaveToString();
    logger_->Debug("ImagingHelper::Save: ini = \n%s", text.c_str());
    if (text.empty())
      return true;
    settings::TavikSettingsClient* client = context_->getTavikSettingsClient();
    if (client == nullptr)
      throw osa::Exception("no settings client");
    client->MergeSettings(changes_);
    return true;
  } catch (const osa::Exception& e) {
    logger_->Error("ImagingHelper::Save Exception: %s", e.what());
    return false;
  }
}

core::IniFile ImagingHelper::Fetch(const std::string& group) const {
  settings::TavikSettingsClient* client = context_->getTavikSettingsClient();
  if (client == nullptr)
    throw osa::Exception("no settings client");
  core::IniFile scratch;
  client->GetSettings(group, scratch);
  return scratch;
}

void ImagingHelper::Write(const std::string& group, const std::string& key,
                          const std::string& value) {
  settings_.SetValue(group, key, value);
  changes_.SetValue(group, key, value);
}

void ImagingHelper::WriteDouble(const std::string& group, const std::string& key, double value) {
  settings_.SetDouble(group, key, value);
  changes_.SetDouble(group, key, value);
}

void ImagingHelper::CheckSource(const char* token) const {
  if (token == nullptr || !MediaHelper::ValidVideoSource(token))
    throw Fault::Generate(Fault::NoSource);
}

IFocusManager& ImagingHelper::Focus(const char* token) const {
  CheckSource(token);
  if (focus_manager_ == nullptr) {
    logger_->Debug("Focus is not supported by the device.");
    throw Fault::Generate(Fault::NoImagingForSource);
  }
  return *focus_manager_;
}

// Reads.

tt__BacklightCompensationMode ImagingHelper::ToBacklightCompensationMode() const {
  return settings_.GetValue(kBacklight, "Mode") == "On" ? tt__BacklightCompensationMode__ON
                                                        : tt__BacklightCompensationMode__OFF;
}

float ImagingHelper::ToBacklightCompensationLevel() const {
  return static_cast<float>(settings_.GetDouble(kBacklightOn, "BlcGain"));
}

float ImagingHelper::ToProperty(PropType type) const {
  auto* handler = context_->getEnv()->TrySummonImpAs<VideoPropertiesHandlerImp>();
  if (handler == nullptr)
    throw osa::Exception("no VideoPropertiesHandlerImp");
  int mode = 0;
  int value = 50;
  handler->GetVideoProperties().getProperty(type, &mode, &value);
  return static_cast<float>(value);
}

float ImagingHelper::ToBrightness() const {
  return ToProperty(VideoPropertiesHandlerImp::VideoProperties::kBrightness);
}

float ImagingHelper::ToColorSaturation() const {
  return ToProperty(VideoPropertiesHandlerImp::VideoProperties::kSaturation);
}

float ImagingHelper::ToContrast() const {
  return ToProperty(VideoPropertiesHandlerImp::VideoProperties::kContrast);
}

tt__ExposureMode ImagingHelper::ToExposureMode() const {
  return settings_.GetValue(kExposure, "Mode") == "Manual" ? tt__ExposureMode__MANUAL
                                                           : tt__ExposureMode__AUTO;
}

tt__ExposurePriority ImagingHelper::ToExposurePriority() const {
  return Fetch(kExposureAuto).GetValue(kExposureAuto, "ExposurePriority") == "noise"
             ? tt__ExposurePriority__LowNoise
             : tt__ExposurePriority__FrameRate;
}

float ImagingHelper::ToExposureMaxExposureTime() const {
  return ToMicroseconds(settings_.GetDouble(kExposureNormal, "MaxExposure.msec"));
}

float ImagingHelper::ToExposureMaxGain() const {
  const core::IniFile group = Fetch(kExposureAuto);
  try {
    return static_cast<float>(group.GetDouble(kExposureAuto, "MaxGain"));
  } catch (const osa::Exception&) {
    return 0.0f;
  }
}

float ImagingHelper::ToExposureExposureTime() const {
  return ToMicroseconds(settings_.GetDouble(kExposureManual, "Exposure.msec"));
}

float ImagingHelper::ToExposureGain() const {
  return static_cast<float>(settings_.GetDouble(kExposureManual, "Gain"));
}

tt__IrCutFilterMode ImagingHelper::ToIrCutFilterMode() const {
  if (settings_.GetValue(kDayNight, "Mode") != "Manual")
    return tt__IrCutFilterMode__AUTO;
  const std::string& filter = settings_.GetValue(kDayNightManual, "FilterSetting");
  if (filter == "day")
    return tt__IrCutFilterMode__ON;
  if (filter == "night")
    return tt__IrCutFilterMode__OFF;
  return tt__IrCutFilterMode__AUTO;
}

float ImagingHelper::ToSharpness() const {
  return static_cast<float>(Fetch(kGeneralAuto).GetDouble(kGeneralAuto, "SharpnessOffset"));
}

// Writes.

template <class Body>
bool ImagingHelper::Convert(const char* name, Body&& body) {
  try {
    body();
    return true;
  } catch (const osa::Exception& e) {
    logger_->Debug("%s Exception: %s", name, e.what());
    // A value the camera has no setting for is skipped; one out of range
    // stops the request.
    return std::strcmp(e.what(), kOutOfRange) != 0;
  }
}

bool ImagingHelper::FromBacklightCompensationMode(tt__BacklightCompensationMode mode) {
  return Convert("FromBacklightCompensationMode", [&] {
    (void)settings_.GetValue(kBacklight, "Mode");
    if (mode != tt__BacklightCompensationMode__ON && mode != tt__BacklightCompensationMode__OFF)
      throw osa::Exception(kOutOfRange);
    Write(kBacklight, "Mode", mode == tt__BacklightCompensationMode__ON ? "On" : "Off");
  });
}

bool ImagingHelper::FromBacklightCompensationLevel(const float* level) {
  if (level == nullptr)
    return true;
  return Convert("FromBacklightCompensationLevel", [&] {
    (void)settings_.GetDouble(kBacklightOn, "BlcGain");
    CheckRange(*level, 0.0f, kMaxBacklightLevel);
    WriteDouble(kBacklightOn, "BlcGain", *level);
  });
}

bool ImagingHelper::FromProperty(PropType type, float value) {
  return Convert("FromProperty", [&] {
    auto* handler = context_->getEnv()->TrySummonImpAs<VideoPropertiesHandlerImp>();
    if (handler == nullptr)
      throw osa::Exception("no VideoPropertiesHandlerImp");
    CheckRange(value, 0.0f, kMaxPercent);
    VideoPropertiesHandlerImp::VideoProperties properties;
    properties.setProperty(type, value == 50.0f ? 1 : 0,
                           static_cast<int>(static_cast<double>(value) + 0.5));
    handler->SetVideoProperties(properties);
  });
}

bool ImagingHelper::FromBrightness(float value) {
  return FromProperty(VideoPropertiesHandlerImp::VideoProperties::kBrightness, value);
}

bool ImagingHelper::FromColorSaturation(float value) {
  return FromProperty(VideoPropertiesHandlerImp::VideoProperties::kSaturation, value);
}

bool ImagingHelper::FromContrast(float value) {
  return FromProperty(VideoPropertiesHandlerImp::VideoProperties::kContrast, value);
}

bool ImagingHelper::FromExposureMode(tt__ExposureMode mode) {
  return Convert("FromExposureMode", [&] {
    (void)settings_.GetValue(kExposure, "Mode");
    if (mode != tt__ExposureMode__AUTO && mode != tt__ExposureMode__MANUAL)
      throw osa::Exception(kOutOfRange);
    Write(kExposure, "Mode", mode == tt__ExposureMode__MANUAL ? "Manual" : "Auto");
  });
}

bool ImagingHelper::FromExposurePriority(const tt__ExposurePriority* priority) {
  if (priority == nullptr)
    return true;
  return Convert("FromExposurePriority", [&] {
    (void)Fetch(kExposureAuto).GetValue(kExposureAuto, "ExposurePriority");
    if (*priority != tt__ExposurePriority__LowNoise && *priority != tt__ExposurePriority__FrameRate)
      throw osa::Exception(kOutOfRange);
    Write(kExposureAuto, "ExposurePriority",
          *priority == tt__ExposurePriority__LowNoise ? "noise" : "framerate");
  });
}

bool ImagingHelper::FromExposureMaxExposureTime(const float* us) {
  if (us == nullptr)
    return true;
  return Convert("FromExposureMaxExposureTime", [&] {
    (void)settings_.GetDouble(kExposureNormal, "MaxExposure.msec");
    CheckRange(*us, 0.0f, kMaxExposureUs);
    WriteDouble(kExposureNormal, "MaxExposure.msec", ToMilliseconds(*us));
  });
}

bool ImagingHelper::FromExposureMaxGain(const float* gain) {
  if (gain == nullptr)
    return true;
  return Convert("FromExposureMaxGain", [&] {
    (void)Fetch(kExposureAuto).GetDouble(kExposureAuto, "MaxGain");
    CheckRange(*gain, 0.0f, kMaxGain);
    WriteDouble(kExposureAuto, "MaxGain", *gain);
  });
}

bool ImagingHelper::FromExposureExposureTime(const float* us) {
  if (us == nullptr)
    return true;
  return Convert("FromExposureExposureTime", [&] {
    (void)settings_.GetDouble(kExposureManual, "Exposure.msec");
    CheckRange(*us, 0.0f, kMaxExposureUs);
    WriteDouble(kExposureManual, "Exposure.msec", ToMilliseconds(*us));
  });
}

bool ImagingHelper::FromExposureGain(const float* gain) {
  if (gain == nullptr)
    return true;
  return Convert("FromExposureGain", [&] {
    (void)settings_.GetDouble(kExposureManual, "Gain");
    CheckRange(*gain, 0.0f, kMaxGain);
    WriteDouble(kExposureManual, "Gain", *gain);
  });
}

bool ImagingHelper::FromIrCutFilterMode(tt__IrCutFilterMode mode) {
  return Convert("FromIrCutFilterMode", [&] {
    (void)settings_.GetValue(kDayNight, "Mode");
    switch (mode) {
      case tt__IrCutFilterMode__ON:
        Write(kDayNight, "Mode", "Manual");
        Write(kDayNightManual, "FilterSetting", "day");
        break;
      case tt__IrCutFilterMode__OFF:
        Write(kDayNight, "Mode", "Manual");
        Write(kDayNightManual, "FilterSetting", "night");
        break;
      case tt__IrCutFilterMode__AUTO:
        Write(kDayNight, "Mode", "Auto");
        break;
      default:
        throw osa::Exception(kOutOfRange);
    }
  });
}

bool ImagingHelper::FromSharpness(float value) {
  return Convert("FromSharpness", [&] {
    (void)Fetch(kGeneralAuto).GetDouble(kGeneralAuto, "SharpnessOffset");
    CheckRange(value, kMinSharpness, kMaxSharpness);
    WriteDouble(kGeneralAuto, "SharpnessOffset", value);
  });
}

// Options.

tt__FloatRange* ImagingHelper::ToFloatRange(float min, float max) const {
  auto* range = Alloc<tt__FloatRange>(context_);
  range->Min = min;
  range->Max = max;
  return range;
}

tt__BacklightCompensationOptions20* ImagingHelper::ToBacklightCompensationOptions() const {
  auto* options = Alloc<tt__BacklightCompensationOptions20>(context_);
  options->__sizeMode = 2;
  options->Mode =
      NewArray(context_, {tt__BacklightCompensationMode__ON, tt__BacklightCompensationMode__OFF});
  options->Level = ToFloatRange(0.0f, kMaxBacklightLevel);
  return options;
}

tt__FloatRange* ImagingHelper::ToBrightnessOptions() const {
  return ToFloatRange(0.0f, kMaxPercent);
}

tt__FloatRange* ImagingHelper::ToColorSaturationOptions() const {
  return ToFloatRange(0.0f, kMaxPercent);
}

tt__FloatRange* ImagingHelper::ToContrastOptions() const {
  return ToFloatRange(0.0f, kMaxPercent);
}

tt__ExposureOptions20* ImagingHelper::ToExposureOptions() const {
  auto* options = Alloc<tt__ExposureOptions20>(context_);
  options->__sizeMode = 2;
  options->Mode = NewArray(context_, {tt__ExposureMode__AUTO, tt__ExposureMode__MANUAL});
  options->__sizePriority = 2;
  options->Priority =
      NewArray(context_, {tt__ExposurePriority__LowNoise, tt__ExposurePriority__FrameRate});
  options->MaxExposureTime = ToFloatRange(0.0f, kMaxExposureUs);
  options->MaxGain = ToFloatRange(0.0f, kMaxGain);
  options->ExposureTime = ToFloatRange(0.0f, kMaxExposureUs);
  options->Gain = ToFloatRange(0.0f, kMaxGain);
  return options;
}

tt__IrCutFilterMode* ImagingHelper::ToIrCutFilterModes(int* count) const {
  *count = 3;
  return NewArray(context_,
                  {tt__IrCutFilterMode__ON, tt__IrCutFilterMode__OFF, tt__IrCutFilterMode__AUTO});
}

tt__FloatRange* ImagingHelper::ToSharpnessOptions() const {
  return ToFloatRange(kMinSharpness, kMaxSharpnessOption);
}

// Operations.

bool ImagingHelper::GetImagingSettings(const char* token, tt__ImagingSettings20** out) const {
  CheckSource(token);
  auto* settings = Alloc<tt__ImagingSettings20>(context_);
  settings->BacklightCompensation = Alloc<tt__BacklightCompensation20>(context_);
  settings->Exposure = Alloc<tt__Exposure20>(context_);
  *out = settings;
  auto guarded = [this](const char* item, auto&& fill, auto&& drop) {
    try {
      fill();
    } catch (const osa::Exception& e) {
      logger_->Debug("%s Exception: %s", item, e.what());
      drop();
    }
  };
  guarded(
      "BacklightCompensation",
      [&] {
        settings->BacklightCompensation->Mode = ToBacklightCompensationMode();
        settings->BacklightCompensation->Level = New(context_, ToBacklightCompensationLevel());
      },
      [&] { settings->BacklightCompensation = nullptr; });
  guarded(
      "Brightness", [&] { settings->Brightness = New(context_, ToBrightness()); },
      [&] { settings->Brightness = nullptr; });
  guarded(
      "ColorSaturation", [&] { settings->ColorSaturation = New(context_, ToColorSaturation()); },
      [&] { settings->ColorSaturation = nullptr; });
  guarded(
      "Contrast", [&] { settings->Contrast = New(context_, ToContrast()); },
      [&] { settings->Contrast = nullptr; });
  guarded(
      "Exposure",
      [&] {
        tt__Exposure20* exposure = settings->Exposure;
        exposure->Mode = ToExposureMode();
        exposure->Priority = New(context_, ToExposurePriority());
        exposure->Window = Alloc<tt__Rectangle>(context_);
        exposure->MaxExposureTime = New(context_, ToExposureMaxExposureTime());
        exposure->MaxGain = New(context_, ToExposureMaxGain());
        exposure->ExposureTime = New(context_, ToExposureExposureTime());
        exposure->Gain = New(context_, ToExposureGain());
      },
      [&] { settings->Exposure = nullptr; });
  // A failing focus manager fails the request.
  settings->Focus = focus_manager_ != nullptr ? focus_manager_->GetSettingsV2(context_) : nullptr;
  guarded(
      "IrCutFilter", [&] { settings->IrCutFilter = New(context_, ToIrCutFilterMode()); },
      [&] { settings->IrCutFilter = nullptr; });
  guarded(
      "Sharpness", [&] { settings->Sharpness = New(context_, ToSharpness()); },
      [&] { settings->Sharpness = nullptr; });
  return true;
}

bool ImagingHelper::GetImagingSettings(const char*, tt__ImagingSettings** out) const {
  auto* settings = Alloc<tt__ImagingSettings>(context_);
  settings->BacklightCompensation = Alloc<tt__BacklightCompensation>(context_);
  settings->Exposure = Alloc<tt__Exposure>(context_);
  *out = settings;
  auto guarded = [this](const char* item, auto&& fill, auto&& drop) {
    try {
      fill();
    } catch (const osa::Exception& e) {
      logger_->Debug("%s Exception: %s", item, e.what());
      drop();
    }
  };
  guarded(
      "BacklightCompensation",
      [&] {
        settings->BacklightCompensation->Mode = ToBacklightCompensationMode();
        settings->BacklightCompensation->Level = ToBacklightCompensationLevel();
      },
      [&] { settings->BacklightCompensation = nullptr; });
  guarded(
      "Brightness", [&] { settings->Brightness = New(context_, ToBrightness()); },
      [&] { settings->Brightness = nullptr; });
  guarded(
      "ColorSaturation", [&] { settings->ColorSaturation = New(context_, ToColorSaturation()); },
      [&] { settings->ColorSaturation = nullptr; });
  guarded(
      "Contrast", [&] { settings->Contrast = New(context_, ToContrast()); },
      [&] { settings->Contrast = nullptr; });
  guarded(
      "Exposure",
      [&] {
        tt__Exposure* exposure = settings->Exposure;
        exposure->Mode = ToExposureMode();
        exposure->Priority = ToExposurePriority();
        exposure->Window = Alloc<tt__Rectangle>(context_);
        exposure->MaxExposureTime = ToExposureMaxExposureTime();
        exposure->MaxGain = ToExposureMaxGain();
        exposure->ExposureTime = ToExposureExposureTime();
        exposure->Gain = ToExposureGain();
      },
      [&] { settings->Exposure = nullptr; });
  settings->Focus = focus_manager_ != nullptr ? focus_manager_->GetSettings(context_) : nullptr;
  guarded(
      "IrCutFilter", [&] { settings->IrCutFilter = New(context_, ToIrCutFilterMode()); },
      [&] { settings->IrCutFilter = nullptr; });
  guarded(
      "Sharpness", [&] { settings->Sharpness = New(context_, ToSharpness()); },
      [&] { settings->Sharpness = nullptr; });
  return true;
}

bool ImagingHelper::GetOptions(const char* token, tt__ImagingOptions20** out) const {
  CheckSource(token);
  auto* options = Alloc<tt__ImagingOptions20>(context_);
  *out = options;
  auto guarded = [this](auto&& build) {
    try {
      build();
    } catch (const osa::Exception& e) {
      logger_->Debug("GetOptions Exception: %s", e.what());
    }
  };
  guarded([&] { options->BacklightCompensation = ToBacklightCompensationOptions(); });
  guarded([&] { options->Brightness = ToBrightnessOptions(); });
  guarded([&] { options->ColorSaturation = ToColorSaturationOptions(); });
  guarded([&] { options->Contrast = ToContrastOptions(); });
  guarded([&] { options->Exposure = ToExposureOptions(); });
  options->Focus = focus_manager_ != nullptr ? focus_manager_->GetOptions(context_) : nullptr;
  guarded([&] {
    int count = 0;
    options->IrCutFilterModes = ToIrCutFilterModes(&count);
    options->__sizeIrCutFilterModes = count;
  });
  guarded([&] { options->Sharpness = ToSharpnessOptions(); });
  return true;
}

bool ImagingHelper::ValidateSettings(const tt__ImagingSettings20* settings) const {
  if (const auto* b = settings->BacklightCompensation) {
    if (b->Mode != tt__BacklightCompensationMode__OFF &&
        b->Mode != tt__BacklightCompensationMode__ON)
      return false;
    if (!Within(b->Level, 0.0f, kMaxBacklightLevel))
      return false;
  }
  if (!Within(settings->Brightness, 0.0f, kMaxPercent) ||
      !Within(settings->ColorSaturation, 0.0f, kMaxPercent) ||
      !Within(settings->Contrast, 0.0f, kMaxPercent))
    return false;
  if (const auto* e = settings->Exposure) {
    if (e->Mode != tt__ExposureMode__AUTO && e->Mode != tt__ExposureMode__MANUAL)
      return false;
    if (e->Priority != nullptr && *e->Priority != tt__ExposurePriority__LowNoise &&
        *e->Priority != tt__ExposurePriority__FrameRate)
      return false;
    if (!Within(e->MaxExposureTime, 0.0f, kMaxExposureUs) || !Within(e->MaxGain, 0.0f, kMaxGain) ||
        !Within(e->ExposureTime, 0.0f, kMaxExposureUs) || !Within(e->Gain, 0.0f, kMaxGain))
      return false;
  }
  if (settings->IrCutFilter != nullptr && *settings->IrCutFilter != tt__IrCutFilterMode__ON &&
      *settings->IrCutFilter != tt__IrCutFilterMode__OFF &&
      *settings->IrCutFilter != tt__IrCutFilterMode__AUTO)
    return false;
  return Within(settings->Sharpness, kMinSharpness, kMaxSharpness);
}

bool ImagingHelper::SetImagingSettings(const char* token, const tt__ImagingSettings20* settings) {
  CheckSource(token);
  if (settings == nullptr)
    return false;
  if (!ValidateSettings(settings))
    throw Fault::Generate(Fault::SettingsInvalid);
  if (focus_manager_ != nullptr)
    focus_manager_->SetSettings(settings->Focus);
  bool ok = true;
  if (const auto* b = settings->BacklightCompensation)
    ok = FromBacklightCompensationMode(b->Mode) && FromBacklightCompensationLevel(b->Level);
  if (ok && settings->Brightness != nullptr)
    ok = FromBrightness(*settings->Brightness);
  if (ok && settings->ColorSaturation != nullptr)
    ok = FromColorSaturation(*settings->ColorSaturation);
  if (ok && settings->Contrast != nullptr)
    ok = FromContrast(*settings->Contrast);
  if (ok && settings->Exposure != nullptr) {
    const tt__Exposure20* e = settings->Exposure;
    ok = FromExposureMode(e->Mode) && FromExposurePriority(e->Priority) &&
         FromExposureMinExposureTime(e->MinExposureTime) &&
         FromExposureMaxExposureTime(e->MaxExposureTime) && FromExposureMinGain(e->MinGain) &&
         FromExposureMaxGain(e->MaxGain) && FromExposureMinIris(e->MinIris) &&
         FromExposureMaxIris(e->MaxIris) && FromExposureExposureTime(e->ExposureTime) &&
         FromExposureGain(e->Gain) && FromExposureIris(e->Iris);
  }
  if (ok && settings->IrCutFilter != nullptr)
    ok = FromIrCutFilterMode(*settings->IrCutFilter);
  if (ok && settings->Sharpness != nullptr)
    ok = FromSharpness(*settings->Sharpness);
  return ok && Save();
}

void ImagingHelper::FocusMove(const char* token, const tt__FocusMove* move) const {
  Focus(token).Move(move);
}

tt__MoveOptions20* ImagingHelper::GetMoveOptions(const char* token, tt__MoveOptions20** out) const {
  *out = Focus(token).GetMoveOptions(context_);
  return *out;
}

void ImagingHelper::FocusStop(const char* token) const {
  Focus(token).Stop();
}

bool ImagingHelper::GetImagingStatus(const char* token, tt__ImagingStatus20** out) const {
  CheckSource(token);
  auto* status = Alloc<tt__ImagingStatus20>(context_);
  *out = status;
  if (focus_manager_ == nullptr)
    return false;
  status->FocusStatus20 = focus_manager_->GetStatus(context_);
  return status->FocusStatus20 != nullptr;
}

}  // namespace tavik::vorlan::onvif
