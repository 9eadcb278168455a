#include "ParametersTable.h"

#include <exception>
#include <iostream>
#include <list>
#include <mutex>

#include "analytics/Document.h"

namespace abandonedobject_engine {

ParametersTable ParametersTable::m_instance;

ParametersTable& ParametersTable::Instance() { return m_instance; }

namespace {

ParametersTbl ReadSet(analytics::Document& doc, analytics::DocumentNode* node) {
  ParametersTbl set{};
  set.agc = doc.GetSingleValue("./agc", 0, node);
  set.bgLearn = doc.GetSingleValue("./bgLearn", 10, node);
  set.bgUB = doc.GetSingleValue("./bgUB", 0, node);
  set.blockMatch = doc.GetSingleValue("./blockMatch", 10, node);
  set.colorSens = doc.GetSingleValue("./colorSens", 0, node);
  set.corr = doc.GetSingleValue("./corr", 99, node);
  set.lStay = doc.GetSingleValue("./lStay", 1200, node);
  set.mPerc = doc.GetSingleValue("./mPerc", 10, node);
  set.minVar = doc.GetSingleValue("./minVar", 5, node);
  set.mergX = doc.GetSingleValue("./mergX", 3, node);
  set.mergY = doc.GetSingleValue("./mergY", 3, node);
  set.sad = doc.GetSingleValue("./sad", 50, node);
  set.delayTime = doc.GetSingleValue("./delayTime", 60, node);
  set.preDetectionTime = doc.GetSingleValue("./preDetectionTime", 60, node);
  set.stayTime = doc.GetSingleValue("./stayTime", 1800, node);
  set.histogramSimilarity = doc.GetSingleValue("./histogramSimilarity", 30, node);
  set.mPerc = set.mPerc < 1 ? 1 : (set.mPerc > 100 ? 100 : set.mPerc);
  // Every set asks the core for a background build; minY and sens are
  // filled by the configuration.
  set.bgBuild = 1;
  return set;
}

}  // namespace

void ParametersTable::LoadTable(const std::string& path) {
  std::unique_lock lock(m_mutex);
  m_table.clear();
  analytics::Document doc;
  if (!doc.ParseFile(path)) {
    return;
  }
  std::list<analytics::DocumentNode*> nodes;
  try {
    m_configSourceIfNotAdvanced =
        doc.GetSingleValue("/internal_parameters/configSourceIfNotAdvanced");
    m_generateQuadImage = doc.GetSingleValue("/internal_parameters/generateQuadImage", 0);
    const int skip = doc.GetSingleValue("/internal_parameters/skipFrame", 0);
    m_skipFrame = skip < 0 ? 0 : skip;
    m_smallMoveMode = doc.GetSingleValue("/internal_parameters/smallMoveMode", 0) > 0 ? 1 : 0;
    nodes = doc.SelectNodes("/internal_parameters/scenetype");
    for (analytics::DocumentNode* node : nodes) {
      const int key = doc.GetSingleValue("./@key", -1, node);
      if (key != -1) {
        m_table[key] = ReadSet(doc, node);
      }
    }
  } catch (const std::exception&) {
    std::cerr << "ERROR: ParametersTable::LoadTable(" << path << ")" << std::endl;
  }
  for (analytics::DocumentNode* node : nodes) {
    delete node;
  }
}

bool ParametersTable::GetValue(int key, ParametersTbl& value) const {
  std::shared_lock lock(m_mutex);
  const auto it = m_table.find(key);
  if (it == m_table.end()) {
    return false;
  }
  value = it->second;
  return true;
}

int ParametersTable::GenerateQuadImage() const {
  std::shared_lock lock(m_mutex);
  return m_generateQuadImage;
}

void ParametersTable::GenerateQuadImage(int mode) {
  std::unique_lock lock(m_mutex);
  m_generateQuadImage = mode;
}

int ParametersTable::SkipFrame() const {
  std::shared_lock lock(m_mutex);
  return m_skipFrame;
}

void ParametersTable::SkipFrame(int n) {
  std::unique_lock lock(m_mutex);
  m_skipFrame = n < 0 ? 0 : n;
}

int ParametersTable::SmallMoveMode() const {
  std::shared_lock lock(m_mutex);
  return m_smallMoveMode;
}

void ParametersTable::SmallMoveMode(int mode) {
  std::unique_lock lock(m_mutex);
  m_smallMoveMode = mode > 0 ? 1 : 0;
}

std::string ParametersTable::ConfigSourceIfNotAdvance() const {
  std::shared_lock lock(m_mutex);
  return m_configSourceIfNotAdvanced;
}

void ParametersTable::SetConfigSourceIfNotAdvance(const std::string& source) {
  std::unique_lock lock(m_mutex);
  m_configSourceIfNotAdvanced = source;
}

}  // namespace abandonedobject_engine
