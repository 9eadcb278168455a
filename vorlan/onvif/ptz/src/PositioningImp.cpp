#include "tavik/vorlan/imp/PositioningImp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/spheremap.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamTypes.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace tavik::vorlan::imp {
namespace {

constexpr const char* kCompatGroup = "Castrel/Compatibility/PositioningControlService";
constexpr const char* kRelativeGroup = "Motion/MaxRelativeVelocity";
constexpr const char* kProfilesGroup = "Motion/SpeedProfiles";
constexpr const char* kProfilePrefix = "Motion/SpeedProfiles/Profile#";
constexpr const char* kMaxVelocityGroup = "Motion/MaxVelocity";
constexpr const char* kAzimuthGroup = "Motion/AzimuthZero";
constexpr std::int32_t kFullTurnQdg = 368640;
constexpr int kProcessIntervalSeconds = 1;
constexpr int kRefreshSeconds = 3;

std::string& CalibrationFile() {
  static std::string path = "/var/calib/tolvek/cal.ini";
  return path;
}

std::int32_t FullTurn(PositioningImp::kUnits unit) {
  switch (unit) {
    case PositioningImp::kMillidegrees:
      return 360000;
    case PositioningImp::kCentidegrees:
      return 36000;
    case PositioningImp::kQ10Degrees:
      return kFullTurnQdg;
  }
  return 0;
}

// The remainder by a full turn, plus one turn for a negative value: minus one
// turn gives one turn, not 0.
std::int32_t Wrap(std::int32_t value, std::int32_t turn) {
  if (turn == 0)
    return value;
  const bool negative = value < 0;
  value %= turn;
  return negative ? value + turn : value;
}

}  // namespace

PositioningImp::SpeedTuple::SpeedTuple(const float* both) {
  if (both) {
    panSpeed = tiltSpeed = *both;
    hasPanSpeed = hasTiltSpeed = true;
  }
  Clamp();
}

PositioningImp::SpeedTuple::SpeedTuple(const double* both) {
  if (both) {
    panSpeed = tiltSpeed = *both;
    hasPanSpeed = hasTiltSpeed = true;
  }
  Clamp();
}

PositioningImp::SpeedTuple::SpeedTuple(const float* pan, const float* tilt) {
  if (pan) {
    panSpeed = *pan;
    hasPanSpeed = true;
  }
  if (tilt) {
    tiltSpeed = *tilt;
    hasTiltSpeed = true;
  }
  Clamp();
}

PositioningImp::SpeedTuple::SpeedTuple(const double* pan, const double* tilt) {
  if (pan) {
    panSpeed = *pan;
    hasPanSpeed = true;
  }
  if (tilt) {
    tiltSpeed = *tilt;
    hasTiltSpeed = true;
  }
  Clamp();
}

void PositioningImp::SpeedTuple::SetPanValue(double value) {
  panSpeed = value;
  hasPanSpeed = true;
  Clamp();
}

void PositioningImp::SpeedTuple::SetTiltValue(double value) {
  tiltSpeed = value;
  hasTiltSpeed = true;
  Clamp();
}

void PositioningImp::SpeedTuple::Clamp() {
  auto one = [](double& v, bool& held) {
    if (v > 1.0) {
      v = 1.0;
    } else if (v <= 0.0) {
      v = 0.0;
      held = true;
    }
  };
  if (hasPanSpeed)
    one(panSpeed, panHeld);
  if (hasTiltSpeed)
    one(tiltSpeed, tiltHeld);
}

PositioningImp::PositioningImp(VorlanEnv* env)
    : PositioningImp(interfaces::IAxisProvider::CreateClient(&MsgBusImp::GetMsgBus(env), "pan"),
                     interfaces::IAxisProvider::CreateClient(&MsgBusImp::GetMsgBus(env), "tilt"),
                     env) {
  CacheVelocityLimits();
}

PositioningImp::PositioningImp(interfaces::IAxisProvider* pan, interfaces::IAxisProvider* tilt,
                               VorlanEnv* env)
    : PositioningImp(pan, tilt, env, new PositioningImpModes, true) {}

PositioningImp::PositioningImp(interfaces::IAxisProvider* pan, interfaces::IAxisProvider* tilt,
                               VorlanEnv* env, PositioningImpModes* modes, bool owns_modes)
    : logger_(core::Logger::GetLogger("PositioningImp")),
      env_(env),
      pan_(pan),
      tilt_(tilt),
      settings_(env->GetTavikSettingsClient()),
      modes_(modes),
      owns_modes_(owns_modes) {
  const VorlanTime now = env_->Now();
  pan_move_.deadline = pan_move_.refresh = now;
  tilt_move_.deadline = tilt_move_.refresh = now;
  last_processing_ = now;
}

PositioningImp::~PositioningImp() {
  if (owns_modes_)
    delete modes_;
}

std::int32_t PositioningImp::Convert(kUnits from, kUnits to, std::int32_t value) {
  // Unsigned products wrap like the 32-bit arithmetic of the head's units
  // without undefined behaviour; the quotient truncates towards zero.
  auto mul = [](std::int32_t v, std::int32_t f) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) * static_cast<std::uint32_t>(f));
  };
  if (from == to && from >= kMillidegrees && from <= kQ10Degrees)
    return value;
  if (from == kMillidegrees && to == kCentidegrees)
    return value / 10;
  if (from == kMillidegrees && to == kQ10Degrees)
    return mul(value, 1024) / 1000;
  if (from == kCentidegrees && to == kMillidegrees)
    return mul(value, 10);
  if (from == kCentidegrees && to == kQ10Degrees)
    return mul(value, 1024) / 100;
  if (from == kQ10Degrees && to == kMillidegrees)
    return mul(value, 1000) / 1024;
  if (from == kQ10Degrees && to == kCentidegrees)
    return mul(value, 100) / 1024;
  throw osa::Exception("Unsupported unit conversion");
}

PositioningImp* PositioningImp::TrySummonFrom(VorlanEnv* env) {
  return dynamic_cast<PositioningImp*>(env->TrySummonImp(TypeInfo::Of<PositioningImp>()));
}

PositioningImp* PositioningImp::SummonFrom(VorlanEnv* env) {
  return &env->SummonImpAs<PositioningImp>();
}

interfaces::IAxisProvider* PositioningImp::GetPanInterface(VorlanEnv* env) {
  return SummonFrom(env)->pan_.get();
}

interfaces::IAxisProvider* PositioningImp::GetTiltInterface(VorlanEnv* env) {
  return SummonFrom(env)->tilt_.get();
}

void PositioningImp::CachePositioningLimits() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CachePositioningLimitsLocked();
}

void PositioningImp::CachePositioningLimitsLocked() const {
  if (!hardware_limits_.valid) {
    Limits hw;
    hw.panMin = pan_->GetMinPosition();
    hw.panMax = pan_->GetMaxPosition();
    hw.tiltMin = tilt_->GetMinPosition();
    hw.tiltMax = tilt_->GetMaxPosition();
    hw.valid = true;
    hardware_limits_ = hw;
  }
  if (!position_limits_.valid) {
    core::IniFile ini;
    settings_->GetSettings(kCompatGroup, ini);
    auto read = [&](const char* key, std::int32_t def, std::int32_t lo, std::int32_t hi) {
      const std::int32_t v = ini.GetIntOrDefault(kCompatGroup, key, def);
      return std::clamp(v, std::min(lo, hi), std::max(lo, hi));
    };
    const Limits& hw = hardware_limits_;
    Limits l;
    l.panMin = read("MinPanPos.millidegrees", hw.panMin, hw.panMin, hw.panMax);
    l.panMax = read("MaxPanPos.millidegrees", hw.panMax, hw.panMin, hw.panMax);
    l.tiltMin = read("MinTiltPos.millidegrees", hw.tiltMin, hw.tiltMin, hw.tiltMax);
    l.tiltMax = read("MaxTiltPos.millidegrees", hw.tiltMax, hw.tiltMin, hw.tiltMax);
    l.valid = true;
    position_limits_ = l;
  }
}

void PositioningImp::MoveAxis(interfaces::IAxisProvider* axis, Move& move, std::int32_t value,
                              bool wrap, std::int32_t min, std::int32_t max, bool has_speed,
                              double speed, int priority) {
  // An absolute move ends the axis's continuous move.
  move.velocity = 0.0;
  if (wrap)
    value = Wrap(value, 360000);
  if (max > min)
    value = std::clamp(value, min, max);
  if (has_speed)
    axis->SetPositionAtSpeed(value, speed, priority);
  else
    axis->SetPosition(value, priority);
}

void PositioningImp::SetPosition(const PtzTuple& target, const SpeedTuple& speed, int priority) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (target.hasPan && !speed.panHeld) {
    pan_move_.velocity = 0.0;
    CachePositioningLimitsLocked();
    MoveAxis(pan_.get(), pan_move_, Convert(target.units, kMillidegrees, target.pan), true,
             position_limits_.panMin, position_limits_.panMax, speed.hasPanSpeed, speed.panSpeed,
             priority);
  }
  if (target.hasTilt && !speed.tiltHeld) {
    tilt_move_.velocity = 0.0;
    CachePositioningLimitsLocked();
    MoveAxis(tilt_.get(), tilt_move_, Convert(target.units, kMillidegrees, target.tilt), false,
             position_limits_.tiltMin, position_limits_.tiltMax, speed.hasTiltSpeed,
             speed.tiltSpeed, priority);
  }
}

void PositioningImp::SetPositionCdg(const int* pan, const int* tilt, int priority) {
  PtzTuple t;
  t.units = kCentidegrees;
  t.hasPan = pan != nullptr;
  t.pan = pan ? *pan : 0;
  t.hasTilt = tilt != nullptr;
  t.tilt = tilt ? *tilt : 0;
  SetPosition(t, SpeedTuple(), priority);
}

void PositioningImp::GetPositionLimitsCdg(int& pan_min, int& pan_max, int& tilt_min,
                                          int& tilt_max) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CachePositioningLimitsLocked();
  pan_min = position_limits_.panMin / 10;
  pan_max = position_limits_.panMax / 10;
  tilt_min = position_limits_.tiltMin / 10;
  tilt_max = position_limits_.tiltMax / 10;
}

void PositioningImp::GetPositionLimitsDegrees(int& pan_min, int& pan_max, int& tilt_min,
                                              int& tilt_max) const {
  GetPositionLimitsCdg(pan_min, pan_max, tilt_min, tilt_max);
  pan_min /= 100;
  pan_max /= 100;
  tilt_min /= 100;
  tilt_max /= 100;
}

void PositioningImp::GetPanPositionLimitsDegrees(int& min, int& max) const {
  int a, b;
  GetPositionLimitsDegrees(min, max, a, b);
}

void PositioningImp::GetTiltPositionLimitsDegrees(int& min, int& max) const {
  int a, b;
  GetPositionLimitsDegrees(a, b, min, max);
}

void PositioningImp::SetPositionLimitsCdg(const int* pan_min, const int* pan_max,
                                          const int* tilt_min, const int* tilt_max) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CachePositioningLimitsLocked();
  const Limits& hw = hardware_limits_;
  core::IniFile ini;
  Limits next = position_limits_;
  bool any = false;
  auto one = [&](const int* v, std::int32_t lo, std::int32_t hi, std::int32_t& out,
                 const char* key) {
    if (!v)
      return;
    out = std::clamp(Convert(kCentidegrees, kMillidegrees, *v), std::min(lo, hi), std::max(lo, hi));
    ini.SetInt(kCompatGroup, key, out);
    any = true;
  };
  one(pan_min, hw.panMin, hw.panMax, next.panMin, "MinPanPos.millidegrees");
  one(pan_max, hw.panMin, hw.panMax, next.panMax, "MaxPanPos.millidegrees");
  one(tilt_min, hw.tiltMin, hw.tiltMax, next.tiltMin, "MinTiltPos.millidegrees");
  one(tilt_max, hw.tiltMin, hw.tiltMax, next.tiltMax, "MaxTiltPos.millidegrees");
  if (any) {
    settings_->MergeSettings(ini);
    position_limits_ = next;
  }
}

void PositioningImp::SetPositionLimitsDegrees(int* pan_min, int* pan_max, int* tilt_min,
                                              int* tilt_max) {
  for (int* v : {pan_min, pan_max, tilt_min, tilt_max})
    if (v)
      *v *= 100;
  SetPositionLimitsCdg(pan_min, pan_max, tilt_min, tilt_max);
}

void PositioningImp::RestoreDefaultPositionLimits() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settings_->RestoreToDefaults(settings::GroupNameCollection{"Motion/Limits*"});
}

int PositioningImp::GetHFOVMaxLens() const {
  std::ifstream in(CalibrationFile());
  if (!in)
    return 5580;
  int width = 0;
  int lens = 0;
  char piece[50];
  while ((width == 0 || lens == 0) && in.good()) {
    in.getline(piece, sizeof piece);
    if (in.fail() && !in.eof()) {
      in.clear();  // a line longer than a piece: the rest comes next
    } else if (in.gcount() == 0 && in.eof()) {
      break;
    }
    const std::string text(piece);
    if (text.find("Xsize.pixels") != std::string::npos) {
      width = text.find("640") != std::string::npos   ? 640
              : text.find("384") != std::string::npos ? 384
                                                      : 160;
    } else if (text.find("Lens Type") != std::string::npos ||
               text.find("LensType") != std::string::npos) {
      const struct {
        const char* name;
        int lens;
      } kLenses[] = {{"6.3mm", 6}, {"14.25mm", 14}, {"35mm", 35}, {"50mm", 50}, {"100mm", 100}};
      for (const auto& l : kLenses)
        if (text.find(l.name) != std::string::npos)
          lens = l.lens;
    }
  }
  const bool wide = width == 640;
  switch (lens) {
    case 6:
      return 5500;
    case 14:
      return wide ? 4400 : 3900;
    case 35:
      return wide ? 1800 : 1600;
    case 50:
      return wide ? 1200 : 1100;
    case 100:
      return wide ? 620 : 550;
    default:
      return 5580;
  }
}

int PositioningImp::ReadAzimuthOffsetQdg() const {
  core::IniFile ini;
  settings_->GetSettings(kAzimuthGroup, ini);
  return std::clamp(ini.GetIntOrDefault(kAzimuthGroup, "Offset", 0), 0, kFullTurnQdg);
}

int PositioningImp::GetAzimuthZero() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Convert(kQ10Degrees, kCentidegrees, ReadAzimuthOffsetQdg());
}

void PositioningImp::SetAzimuthZero(int offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (static_cast<unsigned>(offset) > 36000u)
    throw ClientFaultException("Out of range value");
  const int qdg = Convert(kCentidegrees, kQ10Degrees, offset);
  if (qdg == ReadAzimuthOffsetQdg())
    return;
  core::IniFile ini;
  ini.SetInt(kAzimuthGroup, "Offset", qdg);
  settings_->MergeSettings(ini);
}

int PositioningImp::AzimuthInternalToExternalPos(int position, kUnits unit, kUnits out_unit) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int offset = Convert(kQ10Degrees, unit, ReadAzimuthOffsetQdg());
  return Convert(unit, out_unit, Wrap(position - offset, FullTurn(unit)));
}

int PositioningImp::AzimuthExternalToInternalPos(int position, kUnits unit, kUnits out_unit) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int offset = Convert(kQ10Degrees, unit, ReadAzimuthOffsetQdg());
  return Convert(unit, out_unit, Wrap(position + offset, FullTurn(unit)));
}

void PositioningImp::CacheVelocityLimits() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CacheVelocityLimitsLocked();
}

void PositioningImp::CacheVelocityLimitsLocked() const {
  if (!relative_velocity_maxima_.valid) {
    core::IniFile ini;
    settings_->GetSettings(kRelativeGroup, ini);
    Limits l;
    l.panMax = ini.GetIntOrDefault(kRelativeGroup, "Pan", 81920);
    l.tiltMax = ini.GetIntOrDefault(kRelativeGroup, "Tilt", 46080);
    l.valid = true;
    relative_velocity_maxima_ = l;
  }
  bool refilled = false;
  if (!profile_velocity_limits_.valid) {
    core::IniFile ini;
    settings_->GetSettings(settings::GroupNameCollection{std::string(kProfilesGroup) + "*"}, ini);
    const std::string id = ini.GetValueOrDefault(kProfilesGroup, "SelectedProfile");
    Limits l;
    l.panMax = l.tiltMax = -1;
    const std::string group = kProfilePrefix + id;
    if (!id.empty() && ini.HasGroup(group)) {
      l.panMax = ini.GetIntOrDefault(group, "PanMaxVelocity", -1);
      l.tiltMax = ini.GetIntOrDefault(group, "TiltMaxVelocity", -1);
    }
    if (l.panMax == -1)
      l.panMax = kDefaultPanVelocityLimitQdg;
    if (l.tiltMax == -1)
      l.tiltMax = kDefaultTiltVelocityLimitQdg;
    l.valid = true;
    profile_velocity_limits_ = l;
    refilled = true;
  }
  if (!configured_velocity_limits_.valid) {
    core::IniFile ini;
    settings_->GetSettings(kCompatGroup, ini);
    Limits l;
    l.panMax = ini.GetIntOrDefault(kCompatGroup, "MaxPanVelocity", -1);
    l.tiltMax = ini.GetIntOrDefault(kCompatGroup, "MaxTiltVelocity", -1);
    l.valid = true;
    configured_velocity_limits_ = l;
    refilled = true;
  }
  if (!refilled)
    return;
  core::IniFile mirror;
  settings_->GetSettings(kMaxVelocityGroup, mirror);
  core::IniFile changes;
  auto one = [&](const char* key, int want) {
    std::string have;
    if (!mirror.TryGetValue(have, kMaxVelocityGroup, key) || have != std::to_string(want))
      changes.SetInt(kMaxVelocityGroup, key, want);
  };
  one("Pan", profile_velocity_limits_.panMax);
  one("Tilt", profile_velocity_limits_.tiltMax);
  if (changes.HasGroup(kMaxVelocityGroup))
    settings_->MergeSettings(changes);
}

void PositioningImp::VariableLimitsLocked(int& pan, int& tilt) const {
  CacheVelocityLimitsLocked();
  auto one = [](int relative, int profile, int configured) {
    int v = static_cast<int>(static_cast<std::int64_t>(std::min(relative, profile)) * 100 / 1024);
    if (configured > 0)
      v = std::min(v, configured);
    return v;
  };
  pan = one(relative_velocity_maxima_.panMax, profile_velocity_limits_.panMax,
            configured_velocity_limits_.panMax);
  tilt = one(relative_velocity_maxima_.tiltMax, profile_velocity_limits_.tiltMax,
             configured_velocity_limits_.tiltMax);
}

void PositioningImp::GetVariableVelocityLimits(int& pan, int& tilt) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  VariableLimitsLocked(pan, tilt);
}

void PositioningImp::GetVelocityLimits(int& pan, int& tilt) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CacheVelocityLimitsLocked();
  pan = Convert(kQ10Degrees, kCentidegrees, profile_velocity_limits_.panMax);
  tilt = Convert(kQ10Degrees, kCentidegrees, profile_velocity_limits_.tiltMax);
}

void PositioningImp::SetVelocityLimits(const int* pan, const int* tilt) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CacheVelocityLimitsLocked();
  const int pan_max = Convert(kQ10Degrees, kCentidegrees, relative_velocity_maxima_.panMax);
  const int tilt_max = Convert(kQ10Degrees, kCentidegrees, relative_velocity_maxima_.tiltMax);
  if ((pan && (*pan < 0 || *pan > pan_max)) || (tilt && (*tilt < 0 || *tilt > tilt_max)))
    throw ClientFaultException("Out of range value");
  if (!pan && !tilt)
    return;
  core::IniFile ini;
  if (pan)
    ini.SetInt(kCompatGroup, "MaxPanVelocity", *pan);
  if (tilt)
    ini.SetInt(kCompatGroup, "MaxTiltVelocity", *tilt);
  settings_->MergeSettings(ini);
  configured_velocity_limits_.valid = false;
}

void PositioningImp::GetVelocity(int& pan, int& tilt) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int lp, lt;
  VariableLimitsLocked(lp, lt);
  pan = static_cast<int>(pan_move_.velocity * lp);
  tilt = static_cast<int>(tilt_move_.velocity * lt);
}

void PositioningImp::StartMove(interfaces::IAxisProvider* axis, const char* name, Move& move,
                               int requested, int limit, const Duration& timeout, int priority) {
  double r = 0.0;
  if (timeout.ToMicroseconds() != 0) {
    if (limit == 0) {
      // A limit of 0 stands for no speed at all: the axis does not move.
      logger_->Warning("SetVelocity: the %s velocity limit is 0; not moving", name);
    } else {
      r = std::clamp(static_cast<double>(requested) / static_cast<double>(limit), -1.0, 1.0);
    }
  }
  axis->SetRelativeVelocity(r, priority);
  const VorlanTime now = env_->Now();
  move.velocity = r;
  move.priority = priority;
  move.deadline = now + timeout;
  move.refresh = now + Duration::FromSeconds(kRefreshSeconds);
}

void PositioningImp::SetVelocity(const int* pan, const int* tilt, const Duration& timeout,
                                 int priority) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int lp = 0, lt = 0;
  if (pan || tilt)
    VariableLimitsLocked(lp, lt);
  if (pan)
    StartMove(pan_.get(), "pan", pan_move_, *pan, lp, timeout, priority);
  if (tilt)
    StartMove(tilt_.get(), "tilt", tilt_move_, *tilt, lt, timeout, priority);
}

void PositioningImp::ProcessAxis(interfaces::IAxisProvider* axis, Move& move,
                                 const VorlanTime& now) {
  if (move.velocity == 0.0)
    return;
  if (now >= move.deadline) {
    move.velocity = 0.0;
    axis->SetRelativeVelocity(0.0, move.priority);
  } else if (now >= move.refresh) {
    axis->SetRelativeVelocity(move.velocity, move.priority);
    move.refresh = now + Duration::FromSeconds(kRefreshSeconds);
  }
}

void PositioningImp::ProcessTimeout() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const VorlanTime now = env_->Now();
  if (now < last_processing_ + Duration::FromSeconds(kProcessIntervalSeconds))
    return;
  ProcessAxis(pan_.get(), pan_move_, now);
  ProcessAxis(tilt_.get(), tilt_move_, now);
  last_processing_ = now;
}

void PositioningImp::FillSpeedProfile(const SoapContext* context, const core::IniFile& ini,
                                      const std::string& id,
                                      PositioningControl__SpeedProfile& profile) const {
  const std::string group = kProfilePrefix + id;
  // A stored maximum (1024ths of a degree) in hundredths, in the request's memory.
  auto maximum = [&](const char* key) {
    auto* value = static_cast<int*>(context->AllocInit(sizeof(int)));
    *value = Convert(kQ10Degrees, kCentidegrees, ini.GetIntOrDefault(group, key, 0));
    return value;
  };
  auto rotation = [&](const char* pan, const char* tilt) {
    auto* limits = static_cast<PositioningControl__Xyzlimits*>(
        context->AllocInit(sizeof(PositioningControl__Xyzlimits)));
    limits->xMax = maximum(pan);
    limits->yMax = maximum(tilt);
    return limits;
  };
  profile.id = context->new_string(id);
  profile.Name = context->new_string(ini.GetValueOrDefault(group, "ProfileName"));
  profile.VelocityLimits = static_cast<PositioningControl__VelocityLimits*>(
      context->AllocInit(sizeof(PositioningControl__VelocityLimits)));
  profile.VelocityLimits->rotation = rotation("PanMaxVelocity", "TiltMaxVelocity");
  profile.AccelerationLimits = static_cast<PositioningControl__AccelerationLimits*>(
      context->AllocInit(sizeof(PositioningControl__AccelerationLimits)));
  profile.AccelerationLimits->rotation = rotation("PanMaxAcceleration", "TiltMaxAcceleration");
}

void PositioningImp::GetSpeedProfile(const SoapContext* context,
                                     PositioningControl__SpeedProfile& profile,
                                     const std::string& id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string group = kProfilePrefix + id;
  core::IniFile ini;
  settings_->GetSettings(group, ini);
  if (!ini.HasGroup(group)) {
    logger_->Error("unknown id");
    throw ClientFaultException("unknown id");
  }
  FillSpeedProfile(context, ini, id, profile);
}

void PositioningImp::GetEnabledSpeedProfile(const SoapContext* context,
                                            PositioningControl__SpeedProfile& profile) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  core::IniFile ini;
  settings_->GetSettings(kProfilesGroup, ini);
  GetSpeedProfile(context, profile, ini.GetValueOrDefault(kProfilesGroup, "SelectedProfile"));
}

void PositioningImp::GetAllSpeedProfiles(
    const SoapContext* context, std::vector<PositioningControl__SpeedProfile*>& profiles) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  core::IniFile ini;
  settings_->GetSettings(settings::GroupNameCollection{std::string(kProfilePrefix) + "*"}, ini);
  std::vector<std::string> ids;
  ini.GetSubgroupNames(kProfilePrefix, std::back_inserter(ids));
  for (const std::string& id : ids) {
    auto profile = std::make_unique<PositioningControl__SpeedProfile>();
    FillSpeedProfile(context, ini, id, *profile);
    profiles.push_back(profile.release());
  }
}

void PositioningImp::EnableSpeedProfile(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  core::IniFile ini;
  settings_->GetSettings(settings::GroupNameCollection{std::string(kProfilesGroup) + "/*"}, ini);
  settings_->GetSettings(kProfilesGroup, ini);
  if (ini.GetValueOrDefault(kProfilesGroup, "SelectedProfile") == id)
    return;
  if (!ini.HasGroup(kProfilePrefix + id)) {
    logger_->Error("No speed profile exists: %s", id.c_str());
    throw ClientFaultException("unknown id");
  }
  core::IniFile change;
  change.SetValue(kProfilesGroup, "SelectedProfile", id);
  settings_->MergeSettings(change);
  profile_velocity_limits_.valid = false;
}

void PositioningImp::RestoreDefaultSpeedProfile() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settings_->RestoreToDefaults(kProfilesGroup);
  profile_velocity_limits_.valid = false;
}

void PositioningImp::ViewObject(const int* x, const int* y, const int* z, int priority) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!x || !y || !z) {
    logger_->Warning("ViewObject: Ignoring incomplete request");
    throw ClientFaultException("Request is NULL");
  }
  logger_->Trace("ViewObject(%d, %d, %d)", *x, *y, *z);
  if (*x == 0 && *y == 0)
    return;
  const std::unique_ptr<VideoStreamConfigurator> configurator =
      StreamConfigurationImp::Get()->CreateStreamConfigurator(tStream::kSecond,
                                                              ResourceCollection::EMPTY);
  PointAt(*x, *y, configurator->streams, priority);
}

void PositioningImp::PointAt(int x, int y, const StreamCollection& streams, int priority) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (x == 0 && y == 0)
    return;
  if (streams.video.empty())
    throw std::out_of_range("ViewObject: no video stream");
  const int width = streams.video.front().getImageWidth();
  const int height = streams.video.front().getImageHeight();
  // A stream without an image size gives no view to divide by.
  if (width <= 0 || height <= 0)
    throw std::out_of_range("ViewObject: the first video stream has no image size");
  const std::int32_t pan = Convert(kMillidegrees, kQ10Degrees, pan_->GetPosition());
  const std::int32_t tilt = Convert(kMillidegrees, kQ10Degrees, tilt_->GetPosition());
  const std::int32_t hfov = Convert(kCentidegrees, kQ10Degrees, GetHFOVMaxLens());
  const unsigned vfov =
      static_cast<unsigned>(hfov) * static_cast<unsigned>(height) / static_cast<unsigned>(width);
  logger_->Warning("Could not get current view angle, guessing %fx%f degrees", hfov / 1024.0,
                   vfov / 1024.0);
  smap_screen_pt_t screen;
  screen.x = static_cast<std::int32_t>(0.5 + (width * 0.5) * (x / 100.0 + 1));
  screen.y = static_cast<std::int32_t>(0.5 + (height * 0.5) * (-y / 100.0 + 1));
  smap_view_t view{width, height, pan, tilt, hfov};
  smap_sphere_pt_t out{0, 0};
  smap_screen_pt_to_sphere_pt(&screen, &view, &out);
  PtzTuple target;
  target.units = kMillidegrees;
  target.pan = Convert(kQ10Degrees, kMillidegrees, out.pan);
  target.hasPan = out.pan != pan && x != 0;
  target.tilt = Convert(kQ10Degrees, kMillidegrees, out.tilt);
  target.hasTilt = out.tilt != tilt && y != 0;
  SetPosition(target, SpeedTuple(), priority);
}

void PositioningImp::SetCalibrationFileForTesting(const std::string& path) {
  CalibrationFile() = path;
}

static const ImpRegistration<PositioningImp> kRegistration([](VorlanEnv* env) -> IVorlanService* {
  return new PositioningImp(env);
});

}  // namespace tavik::vorlan::imp
