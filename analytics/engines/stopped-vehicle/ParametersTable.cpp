#include "ParametersTable.h"

#include <exception>
#include <iostream>
#include <list>
#include <mutex>

#include "analytics/Document.h"

namespace stoppedvehicle_engine {

ParametersTable ParametersTable::m_instance;

ParametersTable& ParametersTable::Instance() { return m_instance; }

namespace {

ParametersTbl ReadRow(analytics::Document& doc, analytics::DocumentNode* node) {
  ParametersTbl row{};
  row.agc = doc.GetSingleValue("./agc", 0, node);
  row.bgLearn = doc.GetSingleValue("./bgLearn", 10, node);
  row.bgUB = doc.GetSingleValue("./bgUB", 0, node);
  row.blockMatch = doc.GetSingleValue("./blockMatch", 10, node);
  row.colorSens = doc.GetSingleValue("./colorSens", 0, node);
  row.corr = doc.GetSingleValue("./corr", 99, node);
  row.lStay = doc.GetSingleValue("./lStay", 1200, node);
  row.mPerc = doc.GetSingleValue("./mPerc", 10, node);
  row.minVar = doc.GetSingleValue("./minVar", 5, node);
  row.mergX = doc.GetSingleValue("./mergX", 3, node);
  row.mergY = doc.GetSingleValue("./mergY", 3, node);
  row.sad = doc.GetSingleValue("./sad", 50, node);
  row.delayTime = doc.GetSingleValue("./delayTime", row.sad, node);
  row.stayTime = doc.GetSingleValue("./stayTime", row.sad, node);
  if (row.mPerc <= 0) {
    row.mPerc = 1;
  } else if (row.mPerc >= 100) {
    row.mPerc = 100;
  }
  // Every row asks the core for a background build, whatever the file says.
  row.bgBuild = 1;
  return row;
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
    m_skipFrame = doc.GetSingleValue("/internal_parameters/skipFrame", 0);
    nodes = doc.SelectNodes("/internal_parameters/scenetype");
    for (analytics::DocumentNode* node : nodes) {
      const int key = doc.GetSingleValue("./@key", -1, node);
      if (key != -1) {
        m_table[key] = ReadRow(doc, node);
      }
    }
  } catch (const std::exception&) {
    std::cerr << "ERROR: ParametersTable::LoadTable(" << path << ")" << std::endl;
  }
  for (analytics::DocumentNode* node : nodes) {
    delete node;
  }
}

bool ParametersTable::GetValue(int key, ParametersTbl& row) const {
  std::shared_lock lock(m_mutex);
  const auto it = m_table.find(key);
  if (it == m_table.end()) {
    return false;
  }
  row = it->second;
  return true;
}

int ParametersTable::GenerateQuadImage() const {
  std::shared_lock lock(m_mutex);
  return m_generateQuadImage;
}

void ParametersTable::GenerateQuadImage(int value) {
  std::unique_lock lock(m_mutex);
  m_generateQuadImage = value;
}

int ParametersTable::SkipFrame() const {
  std::shared_lock lock(m_mutex);
  return m_skipFrame;
}

void ParametersTable::SkipFrame(int value) {
  std::unique_lock lock(m_mutex);
  m_skipFrame = value;
}

std::string ParametersTable::ConfigSourceIfNotAdvance() const {
  std::shared_lock lock(m_mutex);
  return m_configSourceIfNotAdvanced;
}

void ParametersTable::SetConfigSourceIfNotAdvance(const std::string& value) {
  std::unique_lock lock(m_mutex);
  m_configSourceIfNotAdvanced = value;
}

}  // namespace stoppedvehicle_engine
