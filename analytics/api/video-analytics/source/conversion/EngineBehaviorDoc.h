#pragma once

#include <memory>
#include <string>

#include "analytics/ProfileDoc.h"
#include "conversion/RegionBehaviorDoc.h"

namespace profile_conversion {

// What the behaviours carried out by an engine plug-in and a rule plug-in
// share: finding the engine through the rule's manifest. Stateless.
class EngineBehaviorDoc {
 public:
  // The first dependency of the installed rule plug-in `ruleId` whose id
  // holds the settings' engine pattern; "" when there is none or the rule is
  // not installed.
  static std::string EngineId(const std::string& ruleId);
};

// The ONVIF documents of such a behaviour: its rule modules, as a region
// behaviour's, and the engine configuration built beside them. `Derived`
// gives, besides what RegionOnvifDoc asks for,
//   void ReadEngine(analytics::ProfileDoc&, analytics::DocumentNode* engine, Config&);
//   std::string ConfigToEngineDoc(const std::string& engineId, const Config&);
// (the engine configuration, "" on failure). One conversion at a time.
template <class Derived, class Config>
class EngineOnvifDoc : public RegionOnvifDoc<Derived, Config> {
 public:
  ~EngineOnvifDoc() override = default;

  static std::string EngineId(const std::string& ruleId) {
    return EngineBehaviorDoc::EngineId(ruleId);
  }

  // The behaviour's engine module (any engine's when the rule names none)
  // into the configuration, before the rule modules are read.
  void ReadDocument(analytics::ProfileDoc& doc, Config& config) {
    std::unique_ptr<analytics::DocumentNode> engine(doc.SelectEngine(EngineId(Config::Id())));
    if (engine) {
      Self().ReadEngine(doc, engine.get(), config);
    }
  }

  // Builds the engine configuration first, so that it is there also when
  // the rule document cannot be written; then the rule document as a region
  // behaviour writes it.
  bool ConfigToDoc(const Config& config, std::string& doc) {
    m_engineId = EngineId(Config::Id());
    m_engineConfig = Self().ConfigToEngineDoc(m_engineId, config);
    return RegionOnvifDoc<Derived, Config>::ConfigToDoc(config, doc);
  }

  // What the last ConfigToDoc built.
  void EngineConfig(std::string& id, std::string& config) const {
    id = m_engineId;
    config = m_engineConfig;
  }

 protected:
  std::string m_engineId;
  std::string m_engineConfig;

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace profile_conversion
