// The home position of the absolute spaces, kept in the PTZ settings group
// in the internal units of the positioning and lens objects.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>

#include "soapH.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/onvif/IPtzSpace.h"
#include "tavik/vorlan/onvif/PtzConfiguration.h"
#include "tavik/vorlan/onvif/PtzManager.h"

namespace tavik::vorlan::onvif {
namespace {

using imp::PositioningImp;

constexpr const char* kPanHome = "panHome";
constexpr const char* kTiltHome = "tiltHome";
constexpr const char* kZoomHome = "zoomHome";

// The whole text as a decimal integer within [min, max] (a sign allowed
// where min is negative); std::bad_cast otherwise.
long long ToInteger(const std::string& text, long long min, long long max) {
  const char* begin = text.c_str();
  if (text.empty() || text[0] == ' ' || (min >= 0 && text[0] == '-'))
    throw std::bad_cast();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  if (errno != 0 || end == begin || *end != '\0' || value < min || value > max)
    throw std::bad_cast();
  return value;
}

// The stored text of `key`, or NoHomePosition when absent or empty.
std::string HomeKey(const std::map<std::string, std::string>& keys, const char* key) {
  const auto it = keys.find(key);
  if (it == keys.end() || it->second.empty())
    throw Fault::Generate(Fault::NoHomePosition);
  return it->second;
}

}  // namespace

void IAbsolutePanTiltSpace::SetHomePosition() const {
  const int pan = PositioningImp::GetPanInterface(env_)->GetPosition();
  const int tilt = PositioningImp::GetTiltInterface(env_)->GetPosition();
  PtzManager::SummonFrom(env_)->MergeSettings(
      {{kPanHome, std::to_string(pan / 10)}, {kTiltHome, std::to_string(tilt / 10)}});
}

void IAbsolutePanTiltSpace::GotoHomePosition(const tt__Vector2D* speed, int priority) const {
  const std::map<std::string, std::string> keys = PtzManager::SummonFrom(env_)->GetSettings();
  const std::string pan_text = HomeKey(keys, kPanHome);
  const auto tilt = keys.find(kTiltHome);
  PositioningImp::PtzTuple target;
  target.units = PositioningImp::kCentidegrees;
  target.pan = static_cast<int>(ToInteger(pan_text, INT_MIN, INT_MAX));
  target.hasPan = true;
  target.tilt =
      static_cast<int>(ToInteger(tilt == keys.end() ? "" : tilt->second, INT_MIN, INT_MAX));
  target.hasTilt = true;
  const PositioningImp::SpeedTuple speed_tuple = GetSpeed(speed, env_);
  PositioningImp::SummonFrom(env_)->SetPosition(target, speed_tuple, priority);
}

void IAbsoluteZoomSpace::SetHomePosition() const {
  const unsigned magnification = imp::LensImp::Get()->GetMagnificationThousandthsX();
  PtzManager::SummonFrom(env_)->MergeSettings({{kZoomHome, std::to_string(magnification)}});
}

void IAbsoluteZoomSpace::GotoHomePosition(int priority) const {
  const std::map<std::string, std::string> keys = PtzManager::SummonFrom(env_)->GetSettings();
  const unsigned magnification =
      static_cast<unsigned>(ToInteger(HomeKey(keys, kZoomHome), 0, UINT_MAX));
  imp::LensImp::Get()->SetMagnificationThousandthsX(magnification, priority);
}

imp::PositioningImp::SpeedTuple IPtzSpace::GetSpeed(const tt__Vector2D* speed,
                                                    VorlanEnv* env) const {
  if (speed == nullptr)
    return imp::PositioningImp::SpeedTuple();
  PtzManager* manager = PtzManager::SummonFrom(env);
  ISpeedPanTiltSpace* space = nullptr;
  if (speed->space != nullptr) {
    space = dynamic_cast<ISpeedPanTiltSpace*>(
        manager->GetSpaceProvider()->GetSpaceFromUri(speed->space));
    if (space == nullptr)
      throw Fault::Generate(Fault::SpaceNotSupported);
  } else {
    space = manager->GetConfigurtion(PtzConfiguration::kTokenId)->GetDefaultSpeedPanTilt();
  }
  return space->GetSpeedTuple(speed);
}

}  // namespace tavik::vorlan::onvif
