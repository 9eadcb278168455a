#pragma once

#include <string>
#include <vector>

#include "analytics/engines/DirectionalMotionOutData.h"
#include "analytics/types/Point.h"

namespace directionalmotion_engine {

enum Direction { North = 0, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest, Any };
enum AlarmSeverity { Minor = 0, Normal, Major, Critical };

class RegionOfInterest {
 public:
  virtual ~RegionOfInterest() = default;
  virtual void Print(std::string& text) const;

  int m_id = -1;
  std::string m_name;
  bool m_alarmEnabled = true;
  bool m_include = true;
  int m_dwellTime = 5;
  int m_direction = North;
  int m_sensitivity = 5;
  int m_alarmSeverity = Minor;
  std::vector<analytics::types::Point> m_vertices;
};

// Resolution, sensitivity, object speed and zones of the engine. One owner.
class Configuration {
 public:
  int GetWidth() const { return m_width; }
  void SetWidth(int w) { m_width = w; }
  int GetHeight() const { return m_height; }
  void SetHeight(int h) { m_height = h; }
  int GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(int r) { m_frameRate = r; }
  int Sensitivity() const { return m_sensitivity; }
  void SetSensitivity(int s) { m_sensitivity = s; }
  int ObjectSpeed() const { return m_objectSpeed; }
  void SetObjectSpeed(int s) { m_objectSpeed = s; }
  std::vector<RegionOfInterest>& Rois() { return m_rois; }
  const std::vector<RegionOfInterest>& Rois() const { return m_rois; }

  bool GetConfig(Config& config) const;
  // Also writes the include zones' names into `out`.
  bool GetROI(SharedROI& shared, dirOutData& out) const;
  static int DirectionBits(int direction);

 private:
  int m_width = 320;
  int m_height = 240;
  int m_frameRate = 10;
  int m_sensitivity = 5;
  int m_objectSpeed = 5;
  std::vector<RegionOfInterest> m_rois;
};

// Reads a profile's directional motion engine element.
class ConfigDoc {
 public:
  static bool Parse(const std::string& text, Configuration& config);
};

}  // namespace directionalmotion_engine
