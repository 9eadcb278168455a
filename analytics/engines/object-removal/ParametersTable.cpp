#include "ParametersTable.h"

#include <exception>
#include <iostream>
#include <list>
#include <mutex>

#include "analytics/Document.h"

namespace objectremoval_engine {

ParametersTable ParametersTable::m_instance;

ParametersTable& ParametersTable::Instance() { return m_instance; }

void ParametersTable::LoadConstantTable(const std::string& path) {
  std::unique_lock lock(m_mutex);
  analytics::Document doc;
  if (!doc.ParseFile(path)) {
    return;
  }
  try {
    const std::string base = "/sensitivies/sensitivity/";
    ConsTbl c{};
    c.generateQuadsImage = doc.GetSingleValue(base + "generateQuadsImage", 0);
    c.bgBuild = doc.GetSingleValue(base + "bgBuild", 0);
    c.bglearn = doc.GetSingleValue(base + "bglearn", 0);
    c.minS = doc.GetSingleValue(base + "minS", 0);
    c.smallObject = doc.GetSingleValue(base + "smallObject", 0);
    c.mergX = doc.GetSingleValue(base + "mergX", 0);
    c.mergY = doc.GetSingleValue(base + "mergY", 0);
    m_consTbl = c;
  } catch (const std::exception&) {
    std::cerr << "ERROR: ParametersTable::LoadConstantTable(" << path << ")" << std::endl;
  }
}

void ParametersTable::LoadSensitivityTable(const std::string& path) {
  std::unique_lock lock(m_mutex);
  m_table.clear();
  analytics::Document doc;
  if (!doc.ParseFile(path)) {
    return;
  }
  std::list<analytics::DocumentNode*> nodes;
  try {
    nodes = doc.SelectNodes("/sensitivies/sensitivity");
    for (analytics::DocumentNode* node : nodes) {
      const int level = doc.GetSingleValue("./@value", -1, node);
      if (level == -1) {
        continue;
      }
      SensTbl set{};
      set.eerosion = doc.GetSingleValue("./eerosion", 0, node);
      set.edgesens = doc.GetSingleValue("./edgesens", 0, node);
      set.triggerPerc = doc.GetSingleValue("./triggerPerc", 0, node);
      set.stablePerc = doc.GetSingleValue("./stablePerc", 0, node);
      set.detectPerc = doc.GetSingleValue("./detectPerc", 0, node);
      m_table[level] = set;
    }
  } catch (const std::exception&) {
    std::cerr << "ERROR: ParametersTable::LoadTable(" << path << ")" << std::endl;
  }
  for (analytics::DocumentNode* node : nodes) {
    delete node;
  }
}

bool ParametersTable::GetValue(ConsTbl& constants) const {
  std::shared_lock lock(m_mutex);
  constants = m_consTbl;
  return true;
}

bool ParametersTable::GetValue(int level, SensTbl& set) const {
  std::shared_lock lock(m_mutex);
  const auto it = m_table.find(level);
  if (it == m_table.end()) {
    return false;
  }
  set = it->second;
  return true;
}

bool ParametersTable::DisplayQuadImage() const {
  std::shared_lock lock(m_mutex);
  return m_consTbl.generateQuadsImage > 0;
}

}  // namespace objectremoval_engine
