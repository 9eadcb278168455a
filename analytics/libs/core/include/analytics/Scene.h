#pragma once

#include <vector>

#include "analytics/types/Point.h"

namespace analytics {

class ProfileDoc;

// Converts between the 0..10000 coordinate scale and pixels. No instances.
class CastrelCoordinate {
 public:
  CastrelCoordinate() = delete;
  // Above 9999 gives `maximum`; a negative coordinate gives 0 unless
  // `allowNegative`; else coordinate * maximum / 10000. `maximum` is the last
  // pixel index.
  static int ToPixelCoordinate(int coordinate, int maximum, bool allowNegative);
  // At or above `maximum` gives 10000; negative gives 0; else
  // pixel * 10000 / maximum.
  static int ToCastrelCoordinate(int pixel, int maximum);
};

// A perspective calibration of the scene (0..10000 scale). Copyable value;
// filled by the profile document reader.
class Calibration {
 public:
  Calibration();

  const types::Line& NearLeftSize() const { return m_nearLeftSize; }
  const types::Line& NearRightSize() const { return m_nearRightSize; }
  const types::Line& DistanceSize() const { return m_distanceSize; }
  const types::Line& NearWidth() const { return m_nearWidth; }
  const types::Line& FarWidth() const { return m_farWidth; }
  int PhysicalHeight() const { return m_physicalHeight; }

  // 10 when the far width line is nearly as long as the near one, else 20.
  int Fov() const;
  // The image row of the calibration's horizon, limited to -100000..120.
  int MinY(int imageHeight) const;

 private:
  friend class ProfileDoc;
  friend class SceneEditor;

  void SetNearLeftSize(const types::Line& line) { m_nearLeftSize = line; }
  void SetNearRightSize(const types::Line& line) { m_nearRightSize = line; }
  void SetDistanceSize(const types::Line& line) { m_distanceSize = line; }
  void SetNearWidth(const types::Line& line) { m_nearWidth = line; }
  void SetFarWidth(const types::Line& line) { m_farWidth = line; }
  void SetPhysicalHeight(int height) { m_physicalHeight = height; }

  types::Line m_nearLeftSize;
  types::Line m_nearRightSize;
  types::Line m_distanceSize;
  int m_physicalHeight;
  types::Line m_nearWidth;
  types::Line m_farWidth;
};

// The scene of a profile: kind, sensitivity, object sizes, excluded zones and
// calibration (0..10000 scale). Copyable value; filled by the profile reader.
class Scene {
 public:
  Scene();

  int Background() const { return m_background; }
  int SceneType() const { return m_sceneType; }
  int Tuning() const { return m_tuning; }
  int Sensitivity() const { return m_sensitivity; }
  const Calibration& GetCalibration() const { return m_calibration; }
  const types::Line& MinObjectSize() const { return m_minSize; }
  const types::Line& MaxObjectSize() const { return m_maxSize; }
  const types::Line& AvgObjectSize() const { return m_avgSize; }
  const std::vector<types::Points>& ExcludeZones() const { return m_excludeZones; }

  // Height of the minimum object box.
  int MinS() const { return MinS(m_minSize); }
  static int MinS(const types::Line& line);
  // The smaller of width and height of the minimum object box.
  int MinS_MinOfWidthHeight() const;
  // Width of the maximum object box.
  int MaxS() const;
  // The maximum object width carried to the image's bottom row along the
  // calibration's perspective.
  int MaxS(int imageHeight) const;
  static int MaxS(const types::Line& line, int minY, int imageHeight);

  // Writes the scene to standard output.
  void Print() const;

 private:
  friend class ProfileDoc;
  friend class SceneEditor;

  void SetBackground(int value) { m_background = value; }
  void SetSceneType(int value) { m_sceneType = value; }
  void SetTuning(int value) { m_tuning = value; }
  void SetSensitivity(int value) { m_sensitivity = value; }
  void SetCalibration(const Calibration& calibration) { m_calibration = calibration; }
  void SetMinObjectSize(const types::Line& line) { m_minSize = line; }
  void SetMaxObjectSize(const types::Line& line) { m_maxSize = line; }
  void SetAvgObjectSize(const types::Line& line) { m_avgSize = line; }
  void SetExcludeZones(const std::vector<types::Points>& zones) { m_excludeZones = zones; }

  int m_background;
  int m_sceneType;
  int m_tuning;
  int m_sensitivity;
  types::Line m_minSize;
  types::Line m_maxSize;
  types::Line m_avgSize;
  std::vector<types::Points> m_excludeZones;
  Calibration m_calibration;
};

}  // namespace analytics
