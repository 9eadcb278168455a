#include "Configuration.h"

#include <cstdlib>
#include <cstring>

#include "ParametersTable.h"
#include "analytics/ProfileDoc.h"

namespace abandonedobject_engine {

using namespace abandonedobject;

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

int Configuration::ParameterKey(int sceneType, int background) {
  if (sceneType == kSceneTypeIndoor) {
    return background == kBackgroundTypeStill ? kIndoorStillNormal : kIndoorNoisyNormal;
  }
  if (sceneType == kSceneTypeOutdoor && background == kBackgroundTypeStill) {
    return kOutdoorStillNormal;
  }
  return kOutdoorNoisyNormal;
}

bool Configuration::GetConfig(ConfigList& config) const {
  const ParametersTable& table = ParametersTable::Instance();
  const analytics::Calibration& calibration = m_scene.GetCalibration();
  std::memset(&config, 0, sizeof config);
  config.imageWidth = m_width;
  config.imageHeight = m_height;
  config.generateQuadImage = table.GenerateQuadImage();
  config.skipFrame = table.SkipFrame();
  config.smallMoveMode = table.SmallMoveMode();
  config.fov = calibration.Fov();
  config.minY = calibration.MinY(m_height);
  const int sensitivity = 10 - m_scene.Sensitivity();
  config.sensitivity = sensitivity < 1 ? 1 : sensitivity;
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
  config.maxH = std::abs(p.maxObjPoint[1].y - p.maxObjPoint[0].y);
  config.sceneMode = m_scene.SceneType();
  config.tuningLevel = m_scene.Tuning();
  config.frameRate = m_frameRate >= 1000 ? m_frameRate : 10;
  config.colorClusterThreshold = 1;
  config.colorClusterIntensity = 3;
  if (!table.GetValue(ParameterKey(m_scene.SceneType(), m_scene.Background()), config.senstbl)) {
    return false;
  }
  config.senstbl.minY = config.minY;
  config.senstbl.sens = m_scene.Sensitivity();
  return true;
}

bool Configuration::GetROI(SharedROI& zones) const {
  int taken = 0;
  for (const auto& roi : m_excludeZones) {
    if (taken++ >= AO_MAX_ZONES) {
      break;
    }
    const int id = roi.Id();
    if (id < 0 || id >= AO_MAX_ZONES) {
      continue;
    }
    ROI& zone = zones.zone[id];
    std::memset(&zone, 0, sizeof zone);
    zone.id = id;
    zone.enable = 1;
    zone.boxMode = 1;
    int n = 0;
    for (const auto& v : roi.Vertices()) {
      if (n >= AO_MAX_VERTICES) {
        break;
      }
      zone.vertices[n].x = X(v.X());
      zone.vertices[n].y = Y(v.Y());
      ++n;
    }
    if (n >= 3 && zone.vertices[n - 1].x == zone.vertices[0].x &&
        zone.vertices[n - 1].y == zone.vertices[0].y) {
      zone.vertices[n - 1] = Point{0, 0};
      --n;
    }
    zone.nvertices = n;
  }
  return true;
}

}  // namespace abandonedobject_engine
