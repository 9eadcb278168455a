#pragma once

#include <list>
#include <string>

#include "analytics/PluginManager.h"
#include "conversion/EngineBehaviorDoc.h"
#include "conversion/RegionBehaviorDoc.h"
#include "conversion/StationaryObjectConfig.h"

namespace profile_conversion {

// What tells the two behaviours apart besides their rule plug-in's id: the
// maker template and the "min" and "max" that the maker document tells the
// client for the dwell time and the alarm delay. Given by each behaviour as
//   static std::string Id();
//   static const char* const kTemplate;
//   static constexpr int kDwellMin, kDwellMax, kDelayMin, kDelayMax;

// The maker document: "behavior" with "advanceMode", "sensitivity", the
// "minObj" and "maxObj" object sizes (two "vertex" each), "excludeZones"
// (one "excludeZone" per zone, named "Exclude <n>") and one "roi" per zone
// (name, enable, alarmSeverity, dwellTime, alarmDelay, vertices). An
// inactive configuration without zones writes nothing. Stateless.
template <class Behaviour>
class StationaryObjectVantrelDoc : public RegionVantrelDoc<StationaryObjectVantrelDoc<Behaviour>,
                                                           StationaryObjectConfig<Behaviour>> {
 public:
  using Config = StationaryObjectConfig<Behaviour>;
  using Rule = StationaryObjectRule;
  static inline const char* const kTemplate = Behaviour::kTemplate;
  static constexpr bool kWritesEmpty = false;

  static std::string SizeQuery(const char* name) {
    return std::string("filters/objectsizes/objectsize[name=\"") + name + "\"]/vertices";
  }

  void ReadHeader(analytics::Document& doc, analytics::DocumentNode* behavior, Config& config) {
    config.AdvancedMode(behavior->GetProperty("advanceMode", 0) != 0);
    config.Sensitivity(doc.GetSingleValue("./sensitivity", config.Sensitivity(), behavior));
    // One pair serves both sizes in turn: places of the largest size that
    // its document does not give keep the smallest size's points.
    analytics::types::Line pair = {};
    ReadPair(doc, behavior, SizeQuery("minObj"), pair);
    config.MinSizeFilter(pair);
    ReadPair(doc, behavior, SizeQuery("maxObj"), pair);
    config.MaxSizeFilter(pair);
    std::list<analytics::DocumentNode*> zones =
        doc.SelectNodes("excludeZones/excludeZone", behavior);
    for (analytics::DocumentNode* zone : zones) {
      analytics::types::Points points;
      RegionBehaviorDoc::ReadVertices(doc, zone, "vertices/vertex", points);
      config.AddExcludeZone(points);
      delete zone;
    }
  }

  void WriteHeader(analytics::Document& doc, analytics::DocumentNode* behavior,
                   const Config& config) {
    behavior->SetProperty("advanceMode", config.AdvancedMode() ? 1 : 0);
    if (RegionBehaviorDoc::NodePtr node(doc.SelectNode("./sensitivity", behavior)); node) {
      node->SetValue(config.Sensitivity());
    }
    const struct {
      const char* name;
      const analytics::types::Line& size;
    } kSizes[] = {{"minObj", config.MinSizeFilter()}, {"maxObj", config.MaxSizeFilter()}};
    for (const auto& size : kSizes) {
      RegionBehaviorDoc::NodePtr vertices(doc.SelectNode(SizeQuery(size.name), behavior));
      RegionBehaviorDoc::AddVertexNodes(
          vertices.get(), analytics::types::Points(size.size.begin(), size.size.end()));
    }
    RegionBehaviorDoc::NodePtr zones(doc.SelectNode("excludeZones", behavior));
    int number = 0;
    for (const analytics::types::Points& zone : config.ExcludeZones()) {
      AddExcludeZone(++number, zone, zones.get());
    }
  }

  // A new rule from a "roi"; null for a null node.
  Rule* NodeToRule(analytics::Document& doc, analytics::DocumentNode* roi) {
    if (roi == nullptr) {
      return nullptr;
    }
    auto* rule = new Rule();
    RegionBehaviorDoc::ReadRoi(doc, roi, *rule);
    rule->AlarmDelay(doc.GetSingleValue("./alarmDelay", rule->AlarmDelay(), roi));
    return rule;
  }

  // Appends the "roi" of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Rule* rule, analytics::DocumentNode* parent) {
    if (rule == nullptr || parent == nullptr) {
      return;
    }
    RegionBehaviorDoc::NodePtr roi(
        RegionBehaviorDoc::AddRoi(parent, rule->Name(), rule->EnableAlarm()));
    RegionBehaviorDoc::AddIntNode(roi.get(), "alarmSeverity", rule->Severity());
    RegionBehaviorDoc::AddBoundedNode(roi.get(), "dwellTime", rule->DwellTime(),
                                      Behaviour::kDwellMin, Behaviour::kDwellMax);
    RegionBehaviorDoc::AddBoundedNode(roi.get(), "alarmDelay", rule->AlarmDelay(),
                                      Behaviour::kDelayMin, Behaviour::kDelayMax);
    RegionBehaviorDoc::AddZoneNode(roi.get(), rule->Zone());
  }

  // One "excludeZone" named "Exclude <number>" with its "vertices", empty
  // for an empty zone; nothing for a null parent.
  static void AddExcludeZone(int number, const analytics::types::Points& zone,
                             analytics::DocumentNode* parent) {
    if (parent == nullptr) {
      return;
    }
    RegionBehaviorDoc::NodePtr node(parent->AddNewChild("excludeZone", ""));
    if (!node) {
      return;
    }
    delete node->AddNewChild("name", "Exclude " + std::to_string(number));
    RegionBehaviorDoc::NodePtr vertices(node->AddNewChild("vertices", ""));
    RegionBehaviorDoc::AddVertexNodes(vertices.get(), zone);
  }

 private:
  // The first two vertices under `path` into the pair's places, each over
  // what the place holds.
  static void ReadPair(analytics::Document& doc, analytics::DocumentNode* behavior,
                       const std::string& path, analytics::types::Line& pair) {
    std::list<analytics::DocumentNode*> vertices = doc.SelectNodes(path + "/vertex", behavior);
    size_t place = 0;
    for (analytics::DocumentNode* vertex : vertices) {
      if (place < pair.size()) {
        doc.PointFromNode(vertex, pair[place++]);
      }
      delete vertex;
    }
  }
};

// The rule modules (EnableAlarm, AlarmDelay, DwellTime, Severity and the
// zone, always a Polygon) and the engine module's AdvancedMode,
// Sensitivity, "ObjectSizeFilters" (rectangles MinSize and MaxSize) and
// "ExcludeZones" (polygons). The engine configuration is the engine's
// default, whose root is its module, with those written.
template <class Behaviour>
class StationaryObjectOnvifDoc : public EngineOnvifDoc<StationaryObjectOnvifDoc<Behaviour>,
                                                       StationaryObjectConfig<Behaviour>> {
 public:
  using Config = StationaryObjectConfig<Behaviour>;
  using Rule = StationaryObjectRule;
  using Base = EngineOnvifDoc<StationaryObjectOnvifDoc<Behaviour>, Config>;

  ~StationaryObjectOnvifDoc() override = default;

  void ReadEngine(analytics::ProfileDoc& doc, analytics::DocumentNode* engine, Config& config) {
    config.AdvancedMode(doc.GetSimpleItemValue("AdvancedMode", 0, engine, true) != 0);
    config.Sensitivity(doc.GetSimpleItemValue("Sensitivity", 5, engine, true));
    RegionBehaviorDoc::NodePtr sizes(doc.SelectNode(ItemQuery("ObjectSizeFilters"), engine));
    if (sizes) {
      config.MinSizeFilter(ReadRectangle(doc, sizes.get(), "MinSize"));
      config.MaxSizeFilter(ReadRectangle(doc, sizes.get(), "MaxSize"));
    }
    std::list<analytics::DocumentNode*> zones = doc.SelectNodes(
        ItemQuery("ExcludeZones") + "/" + RegionBehaviorDoc::OnvifPath({"Polygon"}), engine);
    for (analytics::DocumentNode* zone : zones) {
      analytics::types::Points points;
      doc.GetPoints(points, RegionBehaviorDoc::OnvifPath({"Point"}), zone);
      config.AddExcludeZone(points);
      delete zone;
    }
  }

  // A new rule from a module; null for a null node.
  Rule* RuleFromNode(analytics::ProfileDoc& doc, analytics::DocumentNode* module) {
    if (module == nullptr) {
      return nullptr;
    }
    auto* rule = new Rule();
    RegionBehaviorDoc::ReadModule(doc, module, *rule, 5, false);
    rule->AlarmDelay(doc.GetSimpleItemValue("AlarmDelay", 5, module, true));
    return rule;
  }

  // Appends the module of a rule; nothing for a null rule or parent.
  void AddRuleNode(const Config&, const Rule* rule, analytics::DocumentNode* parent) {
    if (rule == nullptr || parent == nullptr) {
      return;
    }
    RegionBehaviorDoc::NodePtr parameters(this->AddParameters(parent, rule->Name()));
    if (!parameters) {
      return;
    }
    this->AddSimpleItemNode(parameters.get(), "EnableAlarm", rule->EnableAlarm() ? 1 : 0);
    this->AddSimpleItemNode(parameters.get(), "AlarmDelay", rule->AlarmDelay());
    this->AddSimpleItemNode(parameters.get(), "DwellTime", rule->DwellTime());
    this->AddSimpleItemNode(parameters.get(), "Severity", rule->Severity());
    this->AddPolygonOrLineNode(parameters.get(), "", rule->Zone(), false, true);
  }

  // The engine `engineId`'s default configuration with the configuration's
  // values; "" when the default cannot be read.
  std::string ConfigToEngineDoc(const std::string& engineId, const Config& config) {
    analytics::PluginManager manager;
    analytics::ProfileDoc doc;
    if (!doc.ParseString(manager.GetDefaultConfiguration(engineId))) {
      return std::string();
    }
    doc.SetSimpleItemValue("AdvancedMode", config.AdvancedMode() ? 1 : 0, nullptr);
    doc.SetSimpleItemValue("Sensitivity", config.Sensitivity(), nullptr);
    RegionBehaviorDoc::NodePtr engine(doc.SelectEngine(Base::EngineId(Config::Id())));
    RegionBehaviorDoc::NodePtr root;
    if (!engine) {
      root.reset(doc.SelectRootNode());
    }
    analytics::DocumentNode* module = engine ? engine.get() : root.get();
    RegionBehaviorDoc::NodePtr parameters(doc.SelectParametersNode(module));
    if (!parameters && module != nullptr) {
      // A default without parameters still gets the sizes and zones.
      parameters.reset(module->AddNewChild("Parameters", ""));
    }
    if (!parameters) {
      return doc.DumpToString();
    }

    RegionBehaviorDoc::NodePtr sizes(doc.SelectNode(ItemQuery("ObjectSizeFilters"), module));
    if (sizes) {
      doc.DeleteNodes(RegionBehaviorDoc::OnvifPath({"Rectangle"}), sizes.get());
    } else {
      sizes.reset(this->AddElementItem(parameters.get(), "Name", "ObjectSizeFilters"));
    }
    AddRectangle(sizes.get(), "MinSize", config.MinSizeFilter());
    AddRectangle(sizes.get(), "MaxSize", config.MaxSizeFilter());

    RegionBehaviorDoc::NodePtr zones(doc.SelectNode(ItemQuery("ExcludeZones"), module));
    if (!zones) {
      zones.reset(this->AddElementItem(parameters.get(), "Name", "ExcludeZones"));
    }
    int number = 0;
    for (const analytics::types::Points& zone : config.ExcludeZones()) {
      // An empty zone is not written but keeps its number.
      ++number;
      this->AddPolygonOrLineNode(zones.get(), "Exclude " + std::to_string(number), zone, false,
                                 false);
    }
    return doc.DumpToString();
  }

 private:
  // The engine module's element item of that name, below its Parameters.
  static std::string ItemQuery(const char* name) {
    return analytics::ProfileDoc::ElementItemQry(true) + "[@Name=\"" + name + "\"]";
  }

  // The first two points of the rectangle, each from (0, 0).
  static analytics::types::Line ReadRectangle(analytics::ProfileDoc& doc,
                                              analytics::DocumentNode* sizes, const char* name) {
    analytics::types::Points points;
    doc.GetPoints(points,
                  RegionBehaviorDoc::OnvifPath({"Rectangle"}) + "[@Name=\"" + name + "\"]/" +
                      RegionBehaviorDoc::OnvifPath({"Point"}),
                  sizes);
    analytics::types::Line pair = {};
    for (size_t i = 0; i < pair.size() && i < points.size(); ++i) {
      pair[i] = points[i];
    }
    return pair;
  }

  void AddRectangle(analytics::DocumentNode* parent, const char* name,
                    const analytics::types::Line& corners) {
    if (parent == nullptr) {
      return;
    }
    RegionBehaviorDoc::NodePtr rectangle(parent->AddNewChild("Rectangle", ""));
    if (!rectangle) {
      return;
    }
    rectangle->SetProperty("Name", name);
    for (const analytics::types::Point& point : corners) {
      this->AddPointNode(rectangle.get(), point);
    }
  }
};

}  // namespace profile_conversion
