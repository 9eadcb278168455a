#include "ProfileDoc.h"

#include <cstring>
#include <list>

#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"

namespace sessionmanager {
namespace {

// The non-empty "Type" attributes of the nodes; frees every node.
std::set<std::string> Types(const std::list<analytics::DocumentNode*>& nodes) {
  std::set<std::string> ids;
  for (analytics::DocumentNode* node : nodes) {
    std::string type = node->GetProperty("Type");
    delete node;
    if (!type.empty()) {
      ids.insert(std::move(type));
    }
  }
  return ids;
}

}  // namespace

ProfileDoc::ProfileDoc(const char* profile, unsigned int size)
    : m_doc(std::make_unique<analytics::ProfileDoc>()),
      m_profile(profile, strnlen(profile, size)) {
  if (!m_doc->ParseString(profile, size)) {
    m_profile.clear();
  }
}

ProfileDoc::~ProfileDoc() = default;

std::string ProfileDoc::GetMediaSource() {
  if (m_profile.empty()) {
    return std::string();
  }
  std::unique_ptr<analytics::DocumentNode> node(m_doc->SelectMediaSource(""));
  return node ? node->GetProperty("Type") : std::string();
}

std::set<std::string> ProfileDoc::GetEventSinks() {
  return m_profile.empty() ? std::set<std::string>() : Types(m_doc->SelectEventSinks(""));
}

std::set<std::string> ProfileDoc::GetRules() {
  return m_profile.empty() ? std::set<std::string>() : Types(m_doc->SelectRules(""));
}

std::set<std::string> ProfileDoc::GetActiveRules() {
  std::set<std::string> rules;
  if (m_profile.empty()) {
    return rules;
  }
  for (const std::string& rule : m_doc->ActiveRules()) {
    rules.insert(rule);
  }
  return rules;
}

std::set<std::string> ProfileDoc::EnginesForRules(const std::set<std::string>& rules) {
  std::set<std::string> engines;
  analytics::PluginManager manager;
  for (const std::string& rule : rules) {
    analytics::Manifest manifest;
    manager.GetManifest(manifest, rule);
    for (const std::string& dependency : manifest.Dependencies()) {
      engines.insert(dependency);
    }
  }
  return engines;
}

std::set<std::string> ProfileDoc::GetEngines(const std::set<std::string>& activeRules) {
  const std::set<std::string> needed = EnginesForRules(activeRules);
  std::set<std::string> engines;
  if (needed.empty()) {
    return engines;
  }
  for (const std::string& engine : GetEngines()) {
    if (needed.count(engine) != 0) {
      engines.insert(engine);
    }
  }
  return engines;
}

std::set<std::string> ProfileDoc::GetEngines() {
  return m_profile.empty() ? std::set<std::string>() : Types(m_doc->SelectEngines(""));
}

const std::string& ProfileDoc::GetConfiguration(const std::string&) const { return m_profile; }

}  // namespace sessionmanager
