#include "motiondetection/Platform.h"

#include <string>

#include "motiondetection/Configuration.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace {

using motiondetection::Configuration;
using motiondetection::Coordinate;
using motiondetection::Region;
using motiondetection::Regions;
using tavik::settings::TavikSettingsClient;

constexpr const char* kGroup = "Video/MotionDetection";
constexpr const char* kMapGroup = "Video/MotionDetection/RegionMap";
constexpr const char* kStreamGroup = "Video/Streams/Current/Stream#0";

// Exactly one region (number 1) is produced, a default one when its group is
// missing.
void LoadRegions(Regions& regions, const tavik::core::IniFile& ini, const Coordinate& upperLeft,
                 const Coordinate& lowerRight, const Configuration& config) {
  Region region;
  const std::string group = std::string(kGroup) + "/Region#" + std::to_string(1);
  if (ini.HasGroup(group)) {
    region.Name(ini.GetValueOrDefault(group, "Name"));
    region.Sensitivity(ini.GetIntOrDefault(group, "Sensitivity", 50));
    const double threshold = ini.GetDoubleOrDefault(group, "Threshold", 50.0);
    region.Threshold(static_cast<int>(threshold * config.MacroBlockCount(0) / 100.0));
    region.AlarmEnabled(ini.GetIntOrDefault(group, "Alarm", 0) != 0);
    region.UpperLeft(upperLeft);
    region.LowerRight(lowerRight);
  }
  regions.push_back(region);
}

bool LoadConfig(Configuration& config) {
  TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
  tavik::core::IniFile ini;
  client.GetSettings(std::string(kGroup) + "*", ini);
  config.Rows(ini.GetIntOrDefault(kMapGroup, "Height", 24));
  config.Columns(ini.GetIntOrDefault(kMapGroup, "Width", 40));
  config.Enabled(ini.GetBoolOrDefault(kGroup, "Enabled", false));
  config.Silenced(ini.GetBoolOrDefault(kGroup, "Silence", false));
  const std::string text = ini.GetValueOrDefault(kMapGroup, "Map");
  std::vector<std::uint8_t> map(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    map[i] = static_cast<std::uint8_t>(text[i] - '0');
  }
  config.SetMap(map);
  Regions regions;
  LoadRegions(
      regions, ini, Coordinate(0, 0),
      Coordinate(static_cast<unsigned>(config.Rows()), static_cast<unsigned>(config.Columns())),
      config);
  config.SetRegions(regions);
  return true;
}

}  // namespace

void Platform::GetResolution(int& width, int& height) {
  TavikSettingsClient client(TavikSettingsClient::kMultiThreaded);
  tavik::core::IniFile ini;
  client.GetSettings(kStreamGroup, ini);
  height = ini.GetInt(kStreamGroup, "ImageHeight");
  width = ini.GetInt(kStreamGroup, "ImageWidth");
}

bool Platform::LoadMotionConfiguration(Configuration& config) {
  try {
    return LoadConfig(config);
  } catch (...) {
    return false;
  }
}

bool Platform::SaveMotionConfiguration(const Configuration& /*config*/) {
  return true;
}
