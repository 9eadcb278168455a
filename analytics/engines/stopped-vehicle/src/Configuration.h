#pragma once

#include <string>
#include <vector>

#include "RegionOfInterest.h"
#include "analytics/Scene.h"
#include "stoppedvehicle/StoppedVehicleTypes.h"

namespace stoppedvehicle_engine {

// The stopped vehicle engine's configuration: frame size and rate from the
// session, the scene from the profile, and the records the detection core
// takes from them (with the row of the engine's sensitivity table).
// One owner; the plug-in calls it under its lock.
class Configuration {
 public:
  static constexpr const char* kEngineId = "com.vantrel.engine.stoppedvehicle";
  static constexpr const char* kSceneSource = "com.vantrel.engine.sceneanalyzer";

  Configuration();
  ~Configuration();

  // Reads the scene and exclude zones from a profile document; false (zones
  // kept) when the text does not parse or holds no scene for the engine.
  bool FromString(const std::string& text);
  // Fills the core's configuration record (zero-filled by the caller;
  // backgroundType and bgBits are left alone); false when the sensitivity
  // table has no row for the scene.
  bool GetConfig(ConfigList& config, int& written) const;
  // Writes the exclude zones (the caller zero-fills the record and sets every
  // zone id to -1); always true.
  bool GetROI(SharedROI& zones, int& written) const;
  void Print() const;

  // The sensitivity table row of a scene type and background.
  static int ParameterRow(int sceneType, int background);

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // Thousandths of a frame per second; below 1000 counts as unknown.
  int GetFrameRate() const { return m_frameRate; }
  void SetWidth(int width) { m_width = width; }
  void SetHeight(int height) { m_height = height; }
  void SetFrameRate(int rate) { m_frameRate = rate; }
  const std::vector<RegionOfInterest>& ExcludeZones() const { return m_excludeZones; }

 private:
  int X(int coordinate) const;
  int Y(int coordinate) const;
  void Corners(const analytics::types::Line& line, Point out[2]) const;

  int m_width = 320;
  int m_height = 240;
  int m_frameRate = 10;
  analytics::Scene m_scene;
  std::vector<RegionOfInterest> m_excludeZones;
};

}  // namespace stoppedvehicle_engine
