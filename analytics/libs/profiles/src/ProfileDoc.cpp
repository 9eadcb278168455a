#include "profilemanager/ProfileDoc.h"

#include <cstdio>
#include <memory>

#include "analytics/ProfileDoc.h"
#include "analytics/ProfileFaults.h"
#include "analytics/Settings.h"

namespace profilemanager {
namespace {

using analytics::DocumentNode;
using analytics::Settings;
using Node = std::unique_ptr<DocumentNode>;

std::string O() {
  return Settings::OnvifPrefix();
}
std::string V() {
  return Settings::VantrelPrefix();
}

// The queries of the profile data, from the prefixes of the analytics
// settings.
std::string ProfileSimpleQry() {
  return "//" + O() + ":Extension/" + V() + ":Profile/" + O() + ":Parameters/" + O() +
         ":SimpleItem";
}
std::string ProfileNameQry() {
  return ProfileSimpleQry() + "[@Name='Name']";
}
std::string CameraPresetQry() {
  return ProfileSimpleQry() + "[@Name='CameraPreset']";
}
std::string ActiveBehaviorsNodeQry() {
  return "//" + O() + ":Extension/" + V() + ":Profile/" + O() + ":Parameters/" + O() +
         ":ElementItem[@Name='ActiveBehaviors']";
}
std::string ActiveBehaviorsQry() {
  return ActiveBehaviorsNodeQry() + "/" + O() + ":SimpleItem";
}

std::string EngineElement() {
  return O() + ":" + Settings::EngineTag();
}
std::string EnginesContainer() {
  return O() + ":" + Settings::EnginesTag();
}
std::string RuleElement() {
  return O() + ":" + Settings::RuleTag();
}
std::string RulesContainer() {
  return O() + ":" + Settings::RulesTag();
}
std::string ProfileRoot() {
  return O() + ":" + Settings::ProfileTag();
}

// "[@attribute='value']", or false when the value holds the quote (the query
// would then select something else).
bool Quoted(const std::string& attribute, const std::string& value, std::string& condition) {
  return analytics::ProfileDoc::Condition(attribute, value, '\'', condition) && !condition.empty();
}

void FreeAll(std::list<DocumentNode*>& nodes) {
  for (DocumentNode* node : nodes)
    delete node;
  nodes.clear();
}

std::list<std::string> Types(analytics::ProfileDoc& doc, const std::string& element) {
  std::list<std::string> types;
  std::list<DocumentNode*> nodes = doc.SelectNodes("//" + element);
  for (DocumentNode* node : nodes) {
    const std::string type = node->GetProperty("Type");
    if (!type.empty())
      types.push_back(type);
  }
  FreeAll(nodes);
  return types;
}

}  // namespace

ProfileDoc::ProfileDoc(const std::string& path)
    : m_path(path), m_doc(std::make_unique<analytics::ProfileDoc>()) {
  m_doc->ParseFile(m_path);
}

ProfileDoc::~ProfileDoc() = default;

bool ProfileDoc::Save(const std::string& filename) {
  return m_doc->SaveToFile(filename.empty() ? m_path : filename);
}

std::string ProfileDoc::GetProfileName() {
  Node node(m_doc->SelectNode(ProfileNameQry()));
  return node ? node->GetProperty("Value") : std::string();
}

void ProfileDoc::SetProfileName(const std::string& name) {
  if (name.empty())
    return;
  Node node(m_doc->SelectNode(ProfileNameQry()));
  if (node)
    node->SetProperty("Value", name);
}

std::string ProfileDoc::GetCameraPreset() {
  Node node(m_doc->SelectNode(CameraPresetQry()));
  return node ? node->GetProperty("Value") : std::string();
}

void ProfileDoc::SetCameraPreset(const std::string& preset) {
  Node node(m_doc->SelectNode(CameraPresetQry()));
  if (node)
    node->SetProperty("Value", preset);
}

bool ProfileDoc::GetActiveStatus(const std::string& id) {
  std::string condition;
  if (!Quoted("Name", id, condition))
    return false;
  Node node(m_doc->SelectNode(ActiveBehaviorsQry() + condition));
  if (!node)
    return false;
  const std::string value = node->GetProperty("Value");
  int number = 0;
  return !value.empty() && analytics::Document::ParseInt(value, number) && number == 1;
}

bool ProfileDoc::SetActiveStatus(const std::string& id, bool active) {
  std::string condition;
  if (!Quoted("Name", id, condition))
    return true;
  Node item(m_doc->SelectNode(ActiveBehaviorsQry() + condition));
  if (!item) {
    Node behaviors(m_doc->SelectNode(ActiveBehaviorsNodeQry()));
    if (behaviors) {
      item.reset(behaviors->AddNewChild("SimpleItem", ""));
      if (item)
        item->SetProperty("Name", id);
    }
  }
  if (item)
    item->SetProperty("Value", active ? "1" : "0");
  return true;
}

std::string ProfileDoc::GetConfig() {
  return m_doc->DumpToString();
}

std::list<std::string> ProfileDoc::GetEngines() {
  return Types(*m_doc, EngineElement());
}

std::list<std::string> ProfileDoc::GetRules() {
  return Types(*m_doc, RuleElement());
}

std::string ProfileDoc::ModuleConfig(const std::string& container, const std::string& element,
                                     const std::string& id) {
  std::string same, other;
  if (!Quoted("Type", id, same))
    return std::string();
  other = same;
  other.replace(other.find('='), 1, "!=");
  // The stored file, not the edits in memory.
  analytics::ProfileDoc doc;
  if (!doc.ParseFile(m_path))
    return std::string();
  {
    Node module(doc.SelectNode("//" + container + "/" + element + same));
    if (!module)
      return std::string();
  }
  doc.DeleteNodes("//" + container + "/" + element + other);
  doc.DeleteNodes("/" + ProfileRoot() + "/*[not(name()='" + container + "')]");
  return doc.DumpToString();
}

std::string ProfileDoc::GetEngineConfig(const std::string& engineId) {
  return ModuleConfig(EnginesContainer(), EngineElement(), engineId);
}

std::string ProfileDoc::GetRuleConfig(const std::string& ruleId) {
  return ModuleConfig(RulesContainer(), RuleElement(), ruleId);
}

bool ProfileDoc::GetEngineParameter(const std::string& engineId, const std::string& parameterName,
                                    int& value) {
  std::string engine, parameter;
  if (engineId.empty() || parameterName.empty() || !Quoted("Type", engineId, engine) ||
      !Quoted("Name", parameterName, parameter)) {
    return false;
  }
  Node node(m_doc->SelectNode("//" + EngineElement() + engine + "/" + O() + ":Parameters/" + O() +
                              ":SimpleItem" + parameter + "/@Value"));
  if (!node)
    return false;
  value = node->GetValue(value);
  return true;
}

bool ProfileDoc::SetEngineParameter(const std::string& engineId, const std::string& parameterName,
                                    int value) {
  std::string engine, parameter;
  if (engineId.empty() || parameterName.empty() || !Quoted("Type", engineId, engine) ||
      !Quoted("Name", parameterName, parameter)) {
    return false;
  }
  Node module(m_doc->SelectNode("//" + EngineElement() + engine));
  if (!module)
    return false;
  Node item(m_doc->SelectNode("./" + O() + ":Parameters/" + O() + ":SimpleItem" + parameter,
                              module.get()));
  if (!item)
    return false;
  item->SetProperty("Value", value);
  return true;
}

bool ProfileDoc::SetEngineConfig(const std::string& engineId, const std::string& config) {
  if (engineId.empty())
    return false;
  analytics::ProfileDoc source;
  if (!source.ParseString(config)) {
    std::fprintf(stderr, "SetEngineConfig failed to parse %s\n", config.c_str());
    throw analytics::ClientFault("Invalid Engine configuration");
  }
  std::string same;
  if (!Quoted("Type", engineId, same))
    return false;
  std::list<DocumentNode*> modules = source.SelectNodes("//" + EngineElement() + same);
  if (modules.empty())
    return false;
  Node container(m_doc->SelectNode("//" + EnginesContainer()));
  if (!container) {
    FreeAll(modules);
    return false;
  }
  m_doc->DeleteNodes("//" + EngineElement() + same);
  for (DocumentNode* module : modules) {
    delete container->AppendCopy(*module);
  }
  FreeAll(modules);
  container->ReconciliateNs();
  return true;
}

bool ProfileDoc::SetRuleConfig(const std::string& ruleId, const std::string& config) {
  if (ruleId.empty())
    return false;
  analytics::ProfileDoc source;
  if (!source.ParseString(config)) {
    std::fprintf(stderr, "ProfileDoc::SetRuleConfig failed to parse %s\n", config.c_str());
    throw analytics::ClientFault("Invalid behavior configuration");
  }
  m_doc->DeleteRules(ruleId);
  std::string same;
  if (!Quoted("Type", ruleId, same))
    return true;
  Node container(m_doc->SelectNode("//" + RulesContainer()));
  if (!container)
    return true;
  std::list<DocumentNode*> modules = source.SelectNodes("//" + RuleElement() + same);
  for (DocumentNode* module : modules) {
    delete container->AppendCopy(*module);
  }
  if (!modules.empty())
    container->ReconciliateNs();
  FreeAll(modules);
  return true;
}

bool ProfileDoc::DeleteRules(const std::string& ruleId) {
  return m_doc->DeleteRules(ruleId) > 0;
}

bool ProfileDoc::DeleteEngine(const std::string& engineId) {
  std::string query = "//" + EngineElement();
  if (!engineId.empty()) {
    std::string same;
    if (!Quoted("Type", engineId, same))
      return false;
    query += same;
  }
  return m_doc->DeleteNodes(query) > 0;
}

bool ProfileDoc::CreateDoc(const std::string& directory, const std::string& profileName,
                           const std::string& configFileName,
                           const std::string& defaultProfilePath) {
  ProfileDoc doc(defaultProfilePath);
  if (doc.GetConfig().empty()) {
    return false;
  }
  doc.SetProfileName(profileName);
  return doc.Save(directory + configFileName);
}

bool ProfileDoc::RemoveInactiveRules(const std::string& path,
                                     const std::vector<std::string>& activeRules,
                                     std::string& config) {
  analytics::ProfileDoc doc;
  if (!doc.ParseFile(path))
    return false;
  std::list<DocumentNode*> rules = doc.SelectNodes("//" + RuleElement());
  for (DocumentNode* rule : rules) {
    const std::string type = rule->GetProperty("Type");
    bool active = false;
    for (const std::string& id : activeRules)
      active = active || id == type;
    if (!active)
      rule->Unlink(true);
  }
  FreeAll(rules);
  config = doc.DumpToString();
  return true;
}

}  // namespace profilemanager
