#pragma once

#include <list>
#include <string>
#include <vector>

#include "analytics/Document.h"
#include "analytics/Scene.h"

namespace analytics {

// An analytics profile document: its queries bind the ONVIF and vendor
// prefixes of the analytics settings, points are read from attributes x and
// y. Ids and item names are never spliced into a query with the quote they
// sit between: such a name selects nothing. One thread at a time.
class ProfileDoc : public Document {
 public:
  ProfileDoc();
  ~ProfileDoc() override;

  bool PointFromNode(DocumentNode* node, types::Point& point) override;
  bool CreateSearchContext() override;

  bool GetPoints(types::Points& points, const std::string& xpathExpr, DocumentNode* node);
  bool GetLine(types::Line& line, const std::string& xpathExpr, DocumentNode* node);
  bool GetZones(std::vector<types::Points>& zones, const std::string& xpathExpr,
                DocumentNode* node);
  // Fills the scene from the owner engine's module (and the base engine's when
  // `sourceIfNotAdvanced` names another one); false when the owner is absent.
  bool GetScene(Scene& scene, const std::string& ownerId, const std::string& sourceIfNotAdvanced);
  bool GetCalibration(Calibration& calibration, DocumentNode* owner);

  DocumentNode* SelectEngine(const std::string& engineId);
  DocumentNode* SelectRule(const std::string& ruleId);
  DocumentNode* SelectMediaSource(const std::string& mediaSourceId);
  DocumentNode* SelectEventSink(const std::string& eventSinkId);
  std::list<DocumentNode*> SelectEngines(const std::string& engineId);
  std::list<DocumentNode*> SelectRules(const std::string& ruleId);
  std::list<DocumentNode*> SelectEventSinks(const std::string& eventSinkId);
  DocumentNode* SelectProfileNode();

  std::string GetProfileName();
  std::string GetCameraPreset();
  void SetProfileName(const std::string& profileName);
  void SetCameraPreset(const std::string& preset);
  std::list<std::string> ActiveRules();
  bool RuleIsActive(const std::string& ruleId);
  int DeleteRules(const std::string& ruleId);

  std::string GetSimpleItemValue(const std::string& name, DocumentNode* node, bool hasParameters);
  int GetSimpleItemValue(const std::string& name, int defaultValue, DocumentNode* node,
                         bool hasParameters);
  void SetSimpleItemValue(const std::string& name, const std::string& value, DocumentNode* node);
  void SetSimpleItemValue(const std::string& name, int value, DocumentNode* node);
  DocumentNode* SelectElementItemNode(DocumentNode* parent, bool hasParameters);
  DocumentNode* SelectParametersNode(DocumentNode* parent);

  static std::string SimpleItemQry(bool hasParameters);
  static std::string ElementItemQry(bool hasParameters);

  // "[@attribute="value"]" (or with single quotes); empty when `value` holds
  // the quote, so the caller selects nothing.
  static bool Condition(const std::string& attribute, const std::string& value, char quote,
                        std::string& condition);

 private:
  DocumentNode* SelectModule(const std::string& prefix, const std::string& tag,
                             const std::string& id);
  std::list<DocumentNode*> SelectModules(const std::string& prefix, const std::string& tag,
                                         const std::string& id);
  // The module selection expression; false when the id cannot be expressed.
  static bool ModuleQuery(const std::string& prefix, const std::string& tag, const std::string& id,
                          std::string& query);
  DocumentNode* SelectSimpleItem(const std::string& name, DocumentNode* node, bool hasParameters);
};

}  // namespace analytics
