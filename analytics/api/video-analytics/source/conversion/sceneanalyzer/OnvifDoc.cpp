#include "conversion/sceneanalyzer/OnvifDoc.h"

#include <list>
#include <memory>

#include "analytics/PluginManager.h"
#include "analytics/Settings.h"
#include "conversion/OnvifDoc.h"

namespace profile_conversion::sceneanalyzer {
namespace {

using analytics::DocumentNode;
using analytics::ProfileDoc;
using NodePtr = std::unique_ptr<DocumentNode>;

std::string Onvif() {
  return analytics::Settings::OnvifPrefix();
}

// The element item of that name below the engine's Parameters.
DocumentNode* SelectItem(ProfileDoc& doc, DocumentNode* engine, const std::string& name) {
  return doc.SelectNode(ProfileDoc::ElementItemQry(true) + "[@Name='" + name + "']", engine);
}

// The Points of the item element (Rectangle or Line) of that Name.
std::string PointsQuery(const std::string& element, const std::string& name) {
  return Onvif() + ":" + element + "[@Name='" + name + "']/" + Onvif() + ":Point";
}

void DeleteAll(std::list<DocumentNode*>& nodes) {
  for (DocumentNode* node : nodes) {
    delete node;
  }
  nodes.clear();
}

}  // namespace

DocumentNode* OnvifDoc::SelectCalibrationNode(ProfileDoc& doc, DocumentNode* engine) {
  return engine == nullptr ? nullptr : SelectItem(doc, engine, "Calibration");
}

void OnvifDoc::NodeToLine(ProfileDoc& doc, DocumentNode* parent, const std::string& element,
                          const std::string& name, TwoPoints& line) {
  if (parent != nullptr) {
    doc.GetLine(line, PointsQuery(element, name), parent);
  }
}

void OnvifDoc::LineToNode(ProfileDoc& doc, DocumentNode* parent, const TwoPoints& line,
                          const std::string& element, const std::string& name) {
  if (parent == nullptr) {
    return;
  }
  std::list<DocumentNode*> points = doc.SelectNodes(PointsQuery(element, name), parent);
  if (points.size() == 2) {
    const analytics::types::Point* source = line.data();
    for (DocumentNode* point : points) {
      point->SetProperty("x", source->X());
      point->SetProperty("y", source->Y());
      ++source;
    }
  }
  DeleteAll(points);
}

void OnvifDoc::NodeToCalibration(ProfileDoc& doc, DocumentNode* item, Calibration& calibration) {
  if (item == nullptr) {
    return;
  }
  TwoPoints line = calibration.ObjectAtNearLeft();
  NodeToLine(doc, item, "Rectangle", "ObjectAtNearLeft", line);
  calibration.ObjectAtNearLeft(line);
  line = calibration.ObjectAtNearRight();
  NodeToLine(doc, item, "Rectangle", "ObjectAtNearRight", line);
  calibration.ObjectAtNearRight(line);
  line = calibration.ObjectAtDistance();
  NodeToLine(doc, item, "Rectangle", "ObjectAtDistance", line);
  calibration.ObjectAtDistance(line);
  line = calibration.NearWidth();
  NodeToLine(doc, item, "Line", "NearWidth", line);
  calibration.NearWidth(line);
  line = calibration.FarWidth();
  NodeToLine(doc, item, "Line", "FarWidth", line);
  calibration.FarWidth(line);

  calibration.Calibrated(doc.GetSimpleItemValue("Calibrated", 0, item, false) != 0);
  NodePtr height(
      doc.SelectNode(ProfileDoc::ElementItemQry(false) + "[@Name='PhysicalHeight']", item));
  if (height) {
    calibration.PhysicalHeight(
        doc.GetSimpleItemValue("Value", calibration.PhysicalHeight(), height.get(), false));
    calibration.PhysicalHeightUnit(doc.GetSimpleItemValue("Unit", height.get(), false));
  } else {
    calibration.PhysicalHeightUnit("");
  }
}

void OnvifDoc::CalibrationToNode(ProfileDoc& doc, DocumentNode* item,
                                 const Calibration& calibration) {
  if (item == nullptr) {
    return;
  }
  LineToNode(doc, item, calibration.ObjectAtNearLeft(), "Rectangle", "ObjectAtNearLeft");
  LineToNode(doc, item, calibration.ObjectAtNearRight(), "Rectangle", "ObjectAtNearRight");
  LineToNode(doc, item, calibration.ObjectAtDistance(), "Rectangle", "ObjectAtDistance");
  LineToNode(doc, item, calibration.NearWidth(), "Line", "NearWidth");
  LineToNode(doc, item, calibration.FarWidth(), "Line", "FarWidth");

  const std::string simple = ProfileDoc::SimpleItemQry(false);
  NodePtr calibrated(doc.SelectNode(simple + "[@Name='Calibrated']", item));
  if (calibrated) {
    calibrated->SetProperty("Value", calibration.Calibrated() ? 1 : 0);
  }
  NodePtr height(
      doc.SelectNode(ProfileDoc::ElementItemQry(false) + "[@Name='PhysicalHeight']", item));
  if (height) {
    NodePtr value(doc.SelectNode(simple + "[@Name='Value']", height.get()));
    if (value) {
      value->SetProperty("Value", calibration.PhysicalHeight());
    }
    NodePtr unit(doc.SelectNode(simple + "[@Name='Unit']", height.get()));
    if (unit) {
      unit->SetProperty("Value", calibration.PhysicalHeightUnit());
    }
  }
}

void OnvifDoc::PolygonToNode(DocumentNode* parent, const analytics::types::Points& polygon) {
  if (parent == nullptr) {
    return;
  }
  // Unlike the behaviours' zones, an empty zone still gets its element.
  NodePtr node(parent->AddNewChild("Polygon", ""));
  profile_conversion::OnvifDoc helpers;
  for (const analytics::types::Point& point : polygon) {
    helpers.AddPointNode(node.get(), point);
  }
}

void OnvifDoc::NodeToPolygon(ProfileDoc& doc, DocumentNode* polygonNode,
                             analytics::types::Points& polygon) {
  if (polygonNode != nullptr) {
    doc.GetPoints(polygon, Onvif() + ":Point", polygonNode);
  }
}

bool OnvifDoc::DocToConfig(const std::string& doc, Config& config) {
  ProfileDoc document;
  if (!document.ParseString(doc)) {
    return false;
  }
  NodePtr engine(document.SelectEngine(Config::Id()));
  if (!engine) {
    return false;
  }
  config.SceneType(
      document.GetSimpleItemValue("SceneType", config.SceneType(), engine.get(), true));
  config.Background(
      document.GetSimpleItemValue("Background", config.Background(), engine.get(), true));
  config.Tuning(document.GetSimpleItemValue("Tuning", config.Tuning(), engine.get(), true));
  config.Sensitivity(
      document.GetSimpleItemValue("Sensitivity", config.Sensitivity(), engine.get(), true));

  NodePtr calibration(SelectCalibrationNode(document, engine.get()));
  NodeToCalibration(document, calibration.get(), config.GetCalibration());

  NodePtr filters(SelectItem(document, engine.get(), "ObjectSizeFilters"));
  TwoPoints line = config.MinObjectSize();
  NodeToLine(document, filters.get(), "Rectangle", "MinSize", line);
  config.MinObjectSize(line);
  line = config.MaxObjectSize();
  NodeToLine(document, filters.get(), "Rectangle", "MaxSize", line);
  config.MaxObjectSize(line);

  NodePtr zones(SelectItem(document, engine.get(), "ExcludeZones"));
  if (zones) {
    std::list<DocumentNode*> polygons = document.SelectNodes(Onvif() + ":Polygon", zones.get());
    for (DocumentNode* node : polygons) {
      analytics::types::Points polygon;
      NodeToPolygon(document, node, polygon);
      if (!polygon.empty()) {
        config.AddExcludeZone(polygon);
      }
    }
    DeleteAll(polygons);
  }
  return true;
}

bool OnvifDoc::ConfigToDoc(const Config& config, std::string& doc) {
  analytics::PluginManager manager;
  ProfileDoc document;
  if (!document.ParseString(manager.GetDefaultConfiguration(Config::Id()))) {
    return false;
  }
  NodePtr engine(document.SelectEngine(Config::Id()));
  if (!engine) {
    return false;
  }
  document.SetSimpleItemValue("SceneType", config.SceneType(), engine.get());
  document.SetSimpleItemValue("Background", config.Background(), engine.get());
  document.SetSimpleItemValue("Tuning", config.Tuning(), engine.get());
  document.SetSimpleItemValue("Sensitivity", config.Sensitivity(), engine.get());

  NodePtr calibration(SelectCalibrationNode(document, engine.get()));
  CalibrationToNode(document, calibration.get(), config.GetCalibration());

  NodePtr filters(SelectItem(document, engine.get(), "ObjectSizeFilters"));
  LineToNode(document, filters.get(), config.MinObjectSize(), "Rectangle", "MinSize");
  LineToNode(document, filters.get(), config.MaxObjectSize(), "Rectangle", "MaxSize");

  NodePtr zones(SelectItem(document, engine.get(), "ExcludeZones"));
  if (zones) {
    for (const analytics::types::Points& zone : config.ExcludeZones()) {
      PolygonToNode(zones.get(), zone);
    }
  }
  const std::string text = document.DumpToString();
  if (text.empty()) {
    return false;
  }
  doc = text;
  return true;
}

}  // namespace profile_conversion::sceneanalyzer
