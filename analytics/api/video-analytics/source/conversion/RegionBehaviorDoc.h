#pragma once

#include <list>
#include <memory>
#include <string>

#include "analytics/Document.h"
#include "analytics/Event.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/Settings.h"
#include "analytics/types/Point.h"
#include "conversion/OnvifDoc.h"

namespace profile_conversion {

// What the region behaviours' (loitering, adaptive motion, object counting)
// documents share: the maker document's behaviour element with its "rois",
// and the ONVIF rule modules, one per zone. Stateless; nothing throws.
class RegionBehaviorDoc {
 public:
  using NodePtr = std::unique_ptr<analytics::DocumentNode>;

  // The XPath of a maker document's behaviour element: its id is the
  // plug-in id or the installed alias. Without an alias, or with one holding
  // the quote, only the plug-in id selects.
  static std::string BehaviorQuery(const std::string& id, const std::string& alias);

  // Every "vertex" the path selects below `parent`, each read from its "x"
  // and "y" children starting at (0, 0), appended to `points`; true when one
  // was found.
  static bool ReadVertices(analytics::Document& doc, analytics::DocumentNode* parent,
                           const std::string& path, analytics::types::Points& points);
  // One "vertex" (children "x", "y") per point under `parent`.
  static void AddVertexNodes(analytics::DocumentNode* parent,
                             const analytics::types::Points& points);
  // Appends an element holding the integer; nothing for a null parent.
  static void AddIntNode(analytics::DocumentNode* parent, const std::string& name, int value);

  // The points of a rule module's zone: the Polygon points below its
  // Parameters' element items, in document order, and when there are none
  // and `lineToo`, the Line points.
  static analytics::types::Points ReadZone(analytics::ProfileDoc& doc,
                                           analytics::DocumentNode* rule, bool lineToo);
  // The query selecting the ONVIF-qualified path "A/B/C" below a node.
  static std::string OnvifPath(std::initializer_list<const char*> steps);

  // What every zone has, from a "roi": "name", "enable" (non-zero is on,
  // default off), "dwellTime", "alarmSeverity" (clamped) over the rule's
  // defaults, and the vertices, set only when there is one.
  template <class Rule>
  static void ReadRoi(analytics::Document& doc, analytics::DocumentNode* roi, Rule& rule) {
    rule.Name(doc.GetSingleValue("./name", roi));
    rule.EnableAlarm(doc.GetSingleValue("./enable", 0, roi) != 0);
    rule.DwellTime(doc.GetSingleValue("./dwellTime", rule.DwellTime(), roi));
    rule.Severity(
        analytics::SeverityFromInt(doc.GetSingleValue("./alarmSeverity", rule.Severity(), roi)));
    analytics::types::Points zone;
    if (ReadVertices(doc, roi, "./vertices/vertex", zone)) {
      rule.Zone(zone);
    }
  }
  // A new "roi" under `parent` holding "name" and "enable"; null for a null
  // parent. The caller owns the handle.
  static analytics::DocumentNode* AddRoi(analytics::DocumentNode* parent, const std::string& name,
                                         bool enable);
  // An integer element with the "min" and "max" it tells the client.
  static void AddBoundedNode(analytics::DocumentNode* parent, const std::string& name, int value,
                             int min, int max);
  // "vertices" with the zone's points; nothing for an empty zone.
  static void AddZoneNode(analytics::DocumentNode* parent, const analytics::types::Points& zone);

  // What every zone has, from a rule module: the Name, EnableAlarm (non-zero
  // is on), Severity (clamped) and DwellTime items, missing ones as 0 and
  // `dwellDefault`, and the zone (see ReadZone), set only when it has a point.
  template <class Rule>
  static void ReadModule(analytics::ProfileDoc& doc, analytics::DocumentNode* module, Rule& rule,
                         int dwellDefault, bool lineToo) {
    rule.Name(module->GetProperty("Name"));
    rule.EnableAlarm(doc.GetSimpleItemValue("EnableAlarm", 0, module, true) != 0);
    rule.Severity(analytics::SeverityFromInt(doc.GetSimpleItemValue("Severity", 0, module, true)));
    rule.DwellTime(doc.GetSimpleItemValue("DwellTime", dwellDefault, module, true));
    const analytics::types::Points zone = ReadZone(doc, module, lineToo);
    if (!zone.empty()) {
      rule.Zone(zone);
    }
  }
};

// The maker document of a region behaviour. `Derived` gives the template
// (kTemplate), whether an inactive configuration without zones is written
// (kWritesEmpty), NodeToRule and AddRuleNode, and may hide ReadHeader and
// WriteHeader for what its behaviour element holds beside the zones.
template <class Derived, class Config>
class RegionVantrelDoc {
 public:
  static std::string BehaviorNodeQry() {
    return RegionBehaviorDoc::BehaviorQuery(Config::Id(), Config::Alias());
  }

  // Appends the document's zones to `config` and sets its active flag;
  // false when the text does not parse or holds no behaviour element of this
  // behaviour.
  bool DocToConfig(const std::string& text, Config& config) {
    analytics::Document document;
    if (!document.ParseString(text)) {
      return false;
    }
    RegionBehaviorDoc::NodePtr behavior(document.SelectNode(BehaviorNodeQry()));
    if (!behavior) {
      return false;
    }
    config.Active(behavior->GetProperty("active", 0) != 0);
    Self().ReadHeader(document, behavior.get(), config);
    std::list<analytics::DocumentNode*> rois = document.SelectNodes(".//rois/roi", behavior.get());
    for (analytics::DocumentNode* roi : rois) {
      config.AddRule(Self().NodeToRule(document, roi));
      delete roi;
    }
    return true;
  }

  // The template with the configuration; false (doc untouched) when the
  // installed plug-in's alias is not the template's id. See kWritesEmpty.
  bool ConfigToDoc(const Config& config, std::string& doc) {
    if (!Derived::kWritesEmpty && config.GetRules().empty() && !config.Active()) {
      return true;
    }
    analytics::Document document;
    if (!document.ParseString(Derived::kTemplate)) {
      return false;
    }
    RegionBehaviorDoc::NodePtr behavior(document.SelectNode(BehaviorNodeQry()));
    if (!behavior) {
      return false;
    }
    behavior->SetProperty("active", config.Active() ? 1 : 0);
    Self().WriteHeader(document, behavior.get(), config);
    RegionBehaviorDoc::NodePtr rois(document.SelectNode(".//rois", behavior.get()));
    if (rois) {
      for (const auto* rule : config.GetRules()) {
        Self().AddRuleNode(rule, rois.get());
      }
    }
    doc = document.DumpToString();
    return true;
  }

  // Nothing beside the zones by default.
  void ReadHeader(analytics::Document&, analytics::DocumentNode*, Config&) {}
  void WriteHeader(analytics::Document&, analytics::DocumentNode*, const Config&) {}

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
};

// The rule modules of a region behaviour in an ONVIF profile document.
// `Derived` gives RuleFromNode and AddRuleNode, and may hide ReadModule and
// ReadDocument for what a module or the document carries for the whole
// configuration.
template <class Derived, class Config>
class RegionOnvifDoc : public profile_conversion::OnvifDoc {
 public:
  // Appends a rule per module of the behaviour, in document order, and sets
  // the active flag from the profile; false when the text does not parse.
  bool DocToConfig(const std::string& text, Config& config) {
    analytics::ProfileDoc document;
    if (!document.ParseString(text)) {
      return false;
    }
    Self().ReadDocument(document, config);
    std::list<analytics::DocumentNode*> modules = document.SelectRules(Config::Id());
    for (analytics::DocumentNode* module : modules) {
      if (auto* rule = Self().RuleFromNode(document, module)) {
        Self().ReadModule(document, module, config);
        config.AddRule(rule);
      }
      delete module;
    }
    config.Active(document.RuleIsActive(Config::Id()));
    return true;
  }

  // The rule plug-in's default configuration with the behaviour's modules
  // replaced by one per zone (the active flag is not written); false (doc
  // untouched) when the default cannot be read or has no rules container.
  bool ConfigToDoc(const Config& config, std::string& doc) {
    analytics::PluginManager manager;
    analytics::ProfileDoc document;
    if (!document.ParseString(manager.GetDefaultConfiguration(Config::Id()))) {
      return false;
    }
    document.DeleteRules(Config::Id());
    RegionBehaviorDoc::NodePtr rules(document.SelectNode("//" + analytics::Settings::OnvifPrefix() +
                                                         ":" + analytics::Settings::RulesTag()));
    if (!rules) {
      return false;
    }
    for (const auto* rule : config.GetRules()) {
      Self().AddRuleNode(config, rule, rules.get());
    }
    doc = document.DumpToString();
    return true;
  }

  // Nothing for the whole configuration by default, neither from each
  // module nor from the document before the modules are read.
  void ReadModule(analytics::ProfileDoc&, analytics::DocumentNode*, Config&) {}
  void ReadDocument(analytics::ProfileDoc&, Config&) {}

 protected:
  // Appends a module of the behaviour named `name`; its Parameters element,
  // owned by the caller, or null for a null parent.
  analytics::DocumentNode* AddParameters(analytics::DocumentNode* parent, const std::string& name) {
    RegionBehaviorDoc::NodePtr module(AddRule(parent, name, Config::Id()));
    return module ? module->AddNewChild("Parameters", "") : nullptr;
  }

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace profile_conversion
