#pragma once

#include <string>
#include <vector>

#include "RegionOfInterest.h"
#include "abandonedobject/AbandonedObjectTypes.h"
#include "analytics/Scene.h"

namespace abandonedobject_engine {

// The abandoned object engine's configuration: frame size and rate from the
// session, the scene from the profile, and the records the detection core
// takes from them (with a set of the engine's parameter table).
// One owner; the plug-in calls it under its lock.
class Configuration {
 public:
  static constexpr const char* kEngineId = "com.vantrel.engine.abandonedobject";
  static constexpr const char* kSceneSource = "com.vantrel.engine.sceneanalyzer";

  Configuration();
  ~Configuration();

  // Reads the scene and exclude zones from a profile document; false (zones
  // kept) when the text does not parse or holds no scene for the engine.
  bool FromString(const std::string& text);
  // Fills the core's configuration record (zeroed first); false when the
  // parameter table has no set for the scene.
  bool GetConfig(abandonedobject::ConfigList& config) const;
  // Writes the exclude zones by id (the caller sets every id to -1 and
  // enable to 0); always true.
  bool GetROI(abandonedobject::SharedROI& zones) const;

  // The parameter set key of a scene type and background.
  static int ParameterKey(int sceneType, int background);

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
  void Corners(const analytics::types::Line& line, abandonedobject::Point out[2]) const;

  int m_width = 320;
  int m_height = 240;
  int m_frameRate = 10;
  analytics::Scene m_scene;
  std::vector<RegionOfInterest> m_excludeZones;
};

}  // namespace abandonedobject_engine
