#include "Configuration.h"

#include <cstring>
#include <memory>

#include "DirectionalMotionManifest.h"
#include "ParametersTable.h"
#include "analytics/ProfileDoc.h"
#include "analytics/Scene.h"

namespace directionalmotion_engine {

void RegionOfInterest::Print(std::string& text) const {
  text += "\t\tId            : " + std::to_string(m_id) + "\n";
  text += "\t\tName          : " + m_name + "\n";
  text += "\t\tAlarmEnabled  : " + std::to_string(m_alarmEnabled) + "\n";
  text += "\t\tInclude       : " + std::to_string(m_include) + "\n";
  text += "\t\tDwellTime     : " + std::to_string(m_dwellTime) + "\n";
  text += "\t\tAlarm severity: " + std::to_string(m_alarmSeverity) + "\n";
  text += "\t\tPoints        : ";
  for (const auto& p : m_vertices) text += "(" + std::to_string(p.X()) + "," + std::to_string(p.Y()) + ") ";
  text += "\n";
}

int Configuration::DirectionBits(int direction) {
  switch (direction) {
    case North: return DIR_NORTH;
    case NorthEast: return DIR_NORTH | DIR_EAST;
    case East: return DIR_EAST;
    case SouthEast: return DIR_SOUTH | DIR_EAST;
    case South: return DIR_SOUTH;
    case SouthWest: return DIR_SOUTH | DIR_WEST;
    case West: return DIR_WEST;
    case NorthWest: return DIR_NORTH | DIR_WEST;
    default: return 0;
  }
}

bool Configuration::GetConfig(Config& c) const {
  c = Config{};
  c.imageWidth = m_width;
  c.imageHeight = m_height;
  c.frameRate = 10;
  c.objectSpeed = m_objectSpeed;
  c.generateQuadImage = ParametersTable::Instance().GenerateQuadImage();
  ParametersTable::Instance().GetValue(m_sensitivity, c.senstbl);
  return true;
}

bool Configuration::GetROI(SharedROI& shared, dirOutData& out) const {
  shared = SharedROI{};
  int k = 0;
  for (std::size_t i = 0; i < m_rois.size() && i < static_cast<std::size_t>(kMaxZones); ++i) {
    const RegionOfInterest& r = m_rois[i];
    RoI& z = shared.zone[i];
    z.dir = DirectionBits(r.m_direction);
    if (r.m_include) {
      z.boxMode = BOX_INCLUDE;
      std::memset(out.zoneName[k], 0, kZoneNameLength);
      std::memcpy(out.zoneName[k], r.m_name.data(),
                  std::min<std::size_t>(r.m_name.size(), kZoneNameLength));
      z.zoneId = k++;
    } else {
      z.boxMode = BOX_EXCLUDE;
    }
    ZoneSensitivityTbl row{4, 1, 20};
    ParametersTable::Instance().GetZoneTable(r.m_sensitivity, row);
    z.minDistance = row.minDistance;
    z.objsize = row.objectSize;
    z.alarmondelay = 1;
    z.alarmoffdelay = static_cast<std::uint32_t>(r.m_dwellTime);
    const int n = static_cast<int>(std::min<std::size_t>(r.m_vertices.size(), 6));
    for (int v = 0; v < n; ++v) {
      z.vertices[v].x = analytics::CastrelCoordinate::ToPixelCoordinate(r.m_vertices[v].X(),
                                                                        m_width - 1, false);
      z.vertices[v].y = analytics::CastrelCoordinate::ToPixelCoordinate(r.m_vertices[v].Y(),
                                                                        m_height - 1, false);
    }
    z.nvertices = n;
    z.line = r.m_vertices.size() == 2 ? 1 : 0;
    z.enable = r.m_vertices.size() > 1 ? 1 : 0;
  }
  return true;
}

bool ConfigDoc::Parse(const std::string& text, Configuration& config) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) return false;
  std::unique_ptr<analytics::DocumentNode> engine(
      doc.SelectEngine(DirectionalMotionManifest::TheManifest.Id()));
  if (!engine) return false;
  const int advanced = doc.GetSimpleItemValue("AdvancedMode", 0, engine.get(), true);
  config.SetSensitivity(doc.GetSimpleItemValue("Sensitivity", 0, engine.get(), true));
  if (advanced == 0) {
    std::unique_ptr<analytics::DocumentNode> analyzer(
        doc.SelectEngine("com.vantrel.engine.sceneanalyzer"));
    if (analyzer) {
      config.SetSensitivity(doc.GetSimpleItemValue("Sensitivity", 0, analyzer.get(), true));
    }
  }
  config.SetObjectSpeed(doc.GetSimpleItemValue("ObjectSpeed", 0, engine.get(), true));
  const std::string p = analytics::ProfileDoc::ElementItemQry(true);
  const std::string onvif = p.substr(0, p.find(':'));
  std::vector<RegionOfInterest> rois;
  for (analytics::DocumentNode* zone :
       doc.SelectNodes(p + "[@Name='RegionOfInterests']/" + onvif + ":ElementItem", engine.get())) {
    RegionOfInterest r;
    r.m_name = zone->GetProperty("Name");
    r.m_alarmEnabled = doc.GetSimpleItemValue("EnableAlarm", 1, zone, false) != 0;
    r.m_dwellTime = doc.GetSimpleItemValue("DwellTime", 5, zone, false);
    r.m_sensitivity = doc.GetSimpleItemValue("ZoneSensitivity", 5, zone, false);
    r.m_direction = doc.GetSimpleItemValue("AlarmedDirection", North, zone, false);
    r.m_include = true;
    analytics::types::Points points;
    const std::string element = onvif + ":ElementItem/";
    bool any = doc.GetPoints(points, element + onvif + ":Polygon/" + onvif + ":Point", zone) ||
               doc.GetPoints(points, onvif + ":Polygon/" + onvif + ":Point", zone);
    bool keep = false;
    if (any && !points.empty()) {
      keep = points.size() > 2;
    } else {
      points.clear();
      any = doc.GetPoints(points, element + onvif + ":Line/" + onvif + ":Point", zone) ||
            doc.GetPoints(points, onvif + ":Line/" + onvif + ":Point", zone);
      keep = any && points.size() == 2;
    }
    delete zone;
    if (!keep) continue;
    r.m_vertices = points;
    r.m_id = static_cast<int>(rois.size());
    rois.push_back(r);
  }
  config.Rois() = rois;
  return !rois.empty();
}

}  // namespace directionalmotion_engine
