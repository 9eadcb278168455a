#include "Configuration.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ParametersTable.h"
#include "analytics/ProfileDoc.h"

namespace stoppedvehicle_engine {

Configuration::Configuration() = default;
Configuration::~Configuration() = default;

bool Configuration::FromString(const std::string& text) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  analytics::Scene scene;
  if (!doc.GetScene(scene, kEngineId, kSceneSource)) {
    return false;
  }
  m_scene = scene;
  m_scene.Print();
  m_excludeZones.clear();
  int index = 0;
  for (const auto& polygon : m_scene.ExcludeZones()) {
    RegionOfInterest zone;
    zone.Id(index++);
    zone.Vertices(polygon);
    m_excludeZones.push_back(zone);
  }
  return true;
}

int Configuration::X(int coordinate) const {
  return analytics::CastrelCoordinate::ToPixelCoordinate(coordinate, m_width - 1, false);
}

int Configuration::Y(int coordinate) const {
  return analytics::CastrelCoordinate::ToPixelCoordinate(coordinate, m_height - 1, false);
}

void Configuration::Corners(const analytics::types::Line& line, Point out[2]) const {
  for (int i = 0; i < 2; ++i) {
    out[i].x = X(line[i].X());
    out[i].y = Y(line[i].Y());
  }
}

int Configuration::ParameterRow(int sceneType, int background) {
  if (sceneType == kSceneTypeIndoor) {
    return background == kBackgroundTypeStill ? kIndoorStillNormal : kIndoorNoisyNormal;
  }
  if (sceneType == kSceneTypeOutdoor && background == kBackgroundTypeStill) {
    return kOutdoorStillNormal;
  }
  return kOutdoorNoisyNormal;
}

bool Configuration::GetConfig(ConfigList& config, int& written) const {
  const ParametersTable& table = ParametersTable::Instance();
  const analytics::Calibration& calibration = m_scene.GetCalibration();
  config.imageWidth = m_width;
  config.imageHeight = m_height;
  config.generateQuadImage = table.GenerateQuadImage();
  config.skipFrame = table.SkipFrame();
  config.fov = calibration.Fov();
  config.minY = calibration.MinY(m_height);
  config.sensitivity = 11 - m_scene.Sensitivity();
  config.minS = X(m_scene.MinS_MinOfWidthHeight());
  config.maxS = X(m_scene.MaxS());
  CALIBRATION_PARAMETERS& p = config.caliParams;
  Corners(calibration.NearWidth(), p.nearWidthPoint);
  Corners(calibration.FarWidth(), p.farWidthPoint);
  Corners(m_scene.MinObjectSize(), p.minObjPoint);
  Corners(m_scene.MaxObjectSize(), p.maxObjPoint);
  Corners(calibration.NearLeftSize(), p.obj1SizePoint);
  Corners(calibration.DistanceSize(), p.obj2SizePoint);
  Corners(calibration.NearRightSize(), p.obj3SizePoint);
  p.objPhysicalHeight = calibration.PhysicalHeight();
  config.maxH = std::abs(p.maxObjPoint[0].y - p.maxObjPoint[1].y);
  config.sceneMode = m_scene.SceneType();
  config.tuningLevel = m_scene.Tuning();
  config.frameRate = m_frameRate >= 1000 ? m_frameRate : 10;
  config.colorClusterThreshold = 1;
  config.colorClusterIntensity = 3;
  written = static_cast<int>(sizeof(ConfigList));
  return table.GetValue(ParameterRow(m_scene.SceneType(), m_scene.Background()), config.senstbl);
}

bool Configuration::GetROI(SharedROI& zones, int& written) const {
  int taken = 0;
  for (const auto& roi : m_excludeZones) {
    if (taken++ >= SV_MAX_ZONES) {
      break;
    }
    const int id = roi.Id();
    if (id < 0 || id >= SV_MAX_ZONES) {
      continue;
    }
    ROI& zone = zones.zone[id];
    zone.id = id;
    zone.enable = 1;
    zone.boxMode = 1;
    int n = 0;
    for (const auto& v : roi.Vertices()) {
      if (n >= SV_MAX_VERTICES) {
        break;
      }
      zone.vertices[n].x = X(v.X());
      zone.vertices[n].y = Y(v.Y());
      ++n;
    }
    if (n >= 3 && zone.vertices[n - 1].x == zone.vertices[0].x &&
        zone.vertices[n - 1].y == zone.vertices[0].y) {
      --n;
    }
    for (int i = n; i < SV_MAX_VERTICES; ++i) {
      zone.vertices[i] = Point{0, 0};
    }
    zone.nvertices = n;
  }
  written = static_cast<int>(sizeof(SharedROI));
  return true;
}

namespace {

std::string LineText(const analytics::types::Line& line) {
  return "(" + std::to_string(line[0].X()) + ", " + std::to_string(line[0].Y()) + ") - (" +
         std::to_string(line[1].X()) + ", " + std::to_string(line[1].Y()) + ")";
}

}  // namespace

void Configuration::Print() const {
  const std::string rule(45, '=');
  const analytics::Calibration& calibration = m_scene.GetCalibration();
  std::cout << rule << "\n"
            << "Stopped Vehicle - Configuration:\n"
            << rule << "\n"
            << "\tSceneType: " << m_scene.SceneType() << "\n"
            << "\tBackgroundType: " << m_scene.Background() << "\n"
            << "\tTuningLevel: " << m_scene.Tuning() << "\n"
            << "\tNearWidth: " << LineText(calibration.NearWidth()) << "\n"
            << "\tFarWidth: " << LineText(calibration.FarWidth()) << "\n"
            << "\tFov: " << calibration.Fov() << "\n"
            << "\tMinY: " << calibration.MinY(m_height) << "\n"
            << "\tMins: " << m_scene.MinS_MinOfWidthHeight() << "\n"
            << "\tMaxs: " << m_scene.MaxS() << "\n"
            << "\tSensitivity: " << m_scene.Sensitivity() << "\n"
            << "\tImage Width: " << m_width << "\n"
            << "\tImage Height: " << m_height << "\n"
            << "\tExclude zones: (" << m_excludeZones.size() << ")\n";
  for (const auto& zone : m_excludeZones) {
    std::string text;
    zone.Print(text);
    std::cout << text;
  }
  std::cout << rule << std::endl;
}

}  // namespace stoppedvehicle_engine
