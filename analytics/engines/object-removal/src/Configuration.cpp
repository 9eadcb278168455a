#include "Configuration.h"

#include <iostream>
#include <list>
#include <memory>

#include "Manifest.h"
#include "ParametersTable.h"
#include "analytics/ProfileDoc.h"
#include "analytics/Scene.h"
#include "analytics/Settings.h"

namespace objectremoval_engine {

using namespace objectremoval;

bool Configuration::GetConfig(ConfigList& list) const {
  list.imageWidth = m_imgWidth;
  list.imageHeight = m_imgHeight;
  list.frameRate = m_frameRate < 1000 ? 10000 : m_frameRate;
  list.sensitivity = 11 - m_sensitivity;
  const ParametersTable& table = ParametersTable::Instance();
  table.GetValue(list.constbl);
  table.GetValue(m_sensitivity, list.senstbl);
  return true;
}

bool Configuration::GetROI(SharedROI& list) const {
  for (std::size_t i = 0; i < m_rois.size() && i < OR_MAX_ZONES; ++i) {
    const RegionOfInterest& roi = m_rois[i];
    ROI& zone = list.zone[i];
    zone.triggerondelay = static_cast<std::uint32_t>(roi.AlarmDelay());
    zone.triggeroffdelay = static_cast<std::uint32_t>(roi.DwellTime());
    int n = 0;
    for (const auto& p : roi.Points()) {
      if (n >= OR_MAX_VERTICES) {
        break;
      }
      zone.vertices[n].x = analytics::CastrelCoordinate::ToPixelCoordinate(p.X(), m_imgWidth - 1,
                                                                            false);
      zone.vertices[n].y = analytics::CastrelCoordinate::ToPixelCoordinate(p.Y(), m_imgHeight - 1,
                                                                            false);
      ++n;
    }
    if (n >= 3 && zone.vertices[n - 1].x == zone.vertices[0].x &&
        zone.vertices[n - 1].y == zone.vertices[0].y) {
      --n;
    }
    for (int v = n; v < OR_MAX_VERTICES; ++v) {
      zone.vertices[v] = Point{0, 0};
    }
    zone.nvertices = n;
  }
  return true;
}

void Configuration::Print() const {
  std::cout << "----------------------------------------" << std::endl
            << " Object Removal Engine Configuration:" << std::endl
            << "----------------------------------------" << std::endl
            << "   Sensitivity : " << m_sensitivity << std::endl
            << "   Rois        : " << std::endl;
  for (const auto& roi : m_rois) {
    std::cout << "     " << roi.Name() << ": AlarmDelay(" << roi.AlarmDelay() << ") ";
    for (const auto& p : roi.Points()) {
      std::cout << "(" << p.X() << ", " << p.Y() << ") ";
    }
    std::cout << std::endl;
  }
  std::cout << std::endl;
}

bool ConfigDoc::Parse(const std::string& text, Configuration& config) {
  analytics::ProfileDoc doc;
  if (!doc.ParseString(text)) {
    return false;
  }
  std::unique_ptr<analytics::DocumentNode> module(doc.SelectEngine(Manifest::TheManifest.Id()));
  if (!module) {
    return false;
  }
  const int advanced = doc.GetSimpleItemValue("AdvancedMode", 0, module.get(), true);
  int sensitivity = doc.GetSimpleItemValue("Sensitivity", 0, module.get(), true);
  if (advanced == 0) {
    std::unique_ptr<analytics::DocumentNode> analyzer(
        doc.SelectEngine("com.vantrel.engine.sceneanalyzer"));
    if (analyzer) {
      sensitivity = doc.GetSimpleItemValue("Sensitivity", 0, analyzer.get(), true);
    }
  }
  config.SetSensitivity(sensitivity);
  const std::string onvif = analytics::Settings::OnvifPrefix();
  std::vector<RegionOfInterest> regions;
  std::list<analytics::DocumentNode*> items = doc.SelectNodes(
      analytics::ProfileDoc::ElementItemQry(true) + "/" + onvif + ":ElementItem", module.get());
  for (analytics::DocumentNode* item : items) {
    RegionOfInterest region;
    region.SetName(item->GetProperty("Name"));
    region.SetAlarmDelay(doc.GetSimpleItemValue("AlarmDelay", region.AlarmDelay(), item, false));
    region.SetDwellTime(doc.GetSimpleItemValue("DwellTime", region.DwellTime(), item, false));
    analytics::types::Points points;
    doc.GetPoints(points, onvif + ":Polygon/" + onvif + ":Point", item);
    region.SetPoints(points);
    if (points.size() >= 3) {
      regions.push_back(region);
    }
    delete item;
  }
  config.SetRois(regions);
  return !regions.empty();
}

}  // namespace objectremoval_engine
