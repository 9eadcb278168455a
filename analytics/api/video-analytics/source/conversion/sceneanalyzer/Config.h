#pragma once

#include <string>
#include <vector>

#include "analytics/types/Point.h"

namespace profile_conversion::sceneanalyzer {

// Two points: the ends of a line, or the opposite corners of a box.
using TwoPoints = analytics::types::Line;

// The calibration of a scene: an object of known height drawn at three
// places, and two widths of the field of view. Values pass through
// unchecked. Plain value.
class Calibration {
 public:
  bool Calibrated() const { return m_calibrated; }
  void Calibrated(bool calibrated) { m_calibrated = calibrated; }
  int PhysicalHeight() const { return m_physicalHeight; }
  void PhysicalHeight(int height) { m_physicalHeight = height; }
  std::string PhysicalHeightUnit() const { return m_physicalHeightUnit; }
  void PhysicalHeightUnit(const std::string& unit) { m_physicalHeightUnit = unit; }

  const TwoPoints& ObjectAtNearLeft() const { return m_objects[0]; }
  void ObjectAtNearLeft(const TwoPoints& points) { m_objects[0] = points; }
  const TwoPoints& ObjectAtNearRight() const { return m_objects[1]; }
  void ObjectAtNearRight(const TwoPoints& points) { m_objects[1] = points; }
  const TwoPoints& ObjectAtDistance() const { return m_objects[2]; }
  void ObjectAtDistance(const TwoPoints& points) { m_objects[2] = points; }
  const TwoPoints& NearWidth() const { return m_fov[0]; }
  void NearWidth(const TwoPoints& points) { m_fov[0] = points; }
  const TwoPoints& FarWidth() const { return m_fov[1]; }
  void FarWidth(const TwoPoints& points) { m_fov[1] = points; }

  bool operator==(const Calibration& other) const = default;

 private:
  bool m_calibrated = false;
  int m_physicalHeight = 175;
  std::string m_physicalHeightUnit = "cm";
  TwoPoints m_objects[3] = {};
  TwoPoints m_fov[2] = {};
};

// A profile's scene: the scene analyzer's settings, and the name and camera
// preset of the profile that owns it (which the maker's scene document
// carries and the engine module does not). Values pass through unchecked:
// no range, unit or scale. Plain value.
class Config {
 public:
  // The scene analyzer's plug-in id.
  static std::string Id() { return "com.vantrel.engine.sceneanalyzer"; }

  std::string ProfileName() const { return m_profileName; }
  void ProfileName(const std::string& name) { m_profileName = name; }
  std::string CameraPreset() const { return m_cameraPreset; }
  void CameraPreset(const std::string& preset) { m_cameraPreset = preset; }
  int SceneType() const { return m_sceneType; }
  void SceneType(int code) { m_sceneType = code; }
  int Background() const { return m_background; }
  void Background(int code) { m_background = code; }
  int Tuning() const { return m_tuning; }
  void Tuning(int code) { m_tuning = code; }
  int Sensitivity() const { return m_sensitivity; }
  void Sensitivity(int sensitivity) { m_sensitivity = sensitivity; }

  const Calibration& GetCalibration() const { return m_calibration; }
  Calibration& GetCalibration() { return m_calibration; }

  const TwoPoints& MinObjectSize() const { return m_objectSizeFilters[0]; }
  void MinObjectSize(const TwoPoints& points) { m_objectSizeFilters[0] = points; }
  const TwoPoints& MaxObjectSize() const { return m_objectSizeFilters[1]; }
  void MaxObjectSize(const TwoPoints& points) { m_objectSizeFilters[1] = points; }

  // In the order added; an empty polygon is kept as an empty zone.
  const std::vector<analytics::types::Points>& ExcludeZones() const { return m_excludeZones; }
  void AddExcludeZone(const analytics::types::Points& polygon) {
    m_excludeZones.push_back(polygon);
  }

  bool operator==(const Config& other) const = default;

 private:
  std::string m_profileName;
  std::string m_cameraPreset;
  int m_sceneType = 0;
  int m_background = 0;
  int m_tuning = 0;
  int m_sensitivity = 5;
  Calibration m_calibration;
  TwoPoints m_objectSizeFilters[2] = {};
  std::vector<analytics::types::Points> m_excludeZones;
};

}  // namespace profile_conversion::sceneanalyzer
