#include "ParametersTable.h"

namespace objectremoval_engine {

using analytics::engines::TuningTable;

namespace {

constexpr const char* kRoot = "sensitivies";
constexpr const char* kSet = "sensitivity";
constexpr const char* kLevel = "value";

// The constants: children of the first "sensitivity" element.
constexpr const char* kGenerateQuadsImage = "sensitivity/generateQuadsImage";
constexpr const char* kBgBuild = "sensitivity/bgBuild";
constexpr const char* kBglearn = "sensitivity/bglearn";
constexpr const char* kMinS = "sensitivity/minS";
constexpr const char* kSmallObject = "sensitivity/smallObject";
constexpr const char* kMergX = "sensitivity/mergX";
constexpr const char* kMergY = "sensitivity/mergY";

enum Field { kEerosion, kEdgesens, kTriggerPerc, kStablePerc, kDetectPerc, kFieldCount };

}  // namespace

ParametersTable& ParametersTable::Instance() {
  static ParametersTable table;
  return table;
}

ParametersTable::ParametersTable()
    : m_constants(kRoot, kSet, {},
                  {{kGenerateQuadsImage, "0"},
                   {kBgBuild, "0"},
                   {kBglearn, "0"},
                   {kMinS, "0"},
                   {kSmallObject, "0"},
                   {kMergX, "0"},
                   {kMergY, "0"}},
                  kLevel),
      m_table(kRoot, kSet,
              {{"eerosion", 0},
               {"edgesens", 0},
               {"triggerPerc", 0},
               {"stablePerc", 0},
               {"detectPerc", 0}},
              {}, kLevel) {}

void ParametersTable::LoadConstantTable(const std::string& path) {
  m_constants.Load(path);
}

void ParametersTable::LoadSensitivityTable(const std::string& path) {
  m_table.Load(path);
}

bool ParametersTable::GetValue(ConsTbl& constants) const {
  // One snapshot, so a concurrent load never mixes two files' constants.
  const std::map<std::string, std::string> values = m_constants.GlobalValues();
  auto get = [&values](const char* element) {
    const auto it = values.find(element);
    return it != values.end() ? TuningTable::ToInt(it->second, 0) : 0;
  };
  ConsTbl c{};
  c.generateQuadsImage = get(kGenerateQuadsImage);
  c.bgBuild = get(kBgBuild);
  c.bglearn = get(kBglearn);
  c.minS = get(kMinS);
  c.smallObject = get(kSmallObject);
  c.mergX = get(kMergX);
  c.mergY = get(kMergY);
  constants = c;
  return true;
}

bool ParametersTable::GetValue(int level, SensTbl& set) const {
  TuningTable::Row v;
  if (!m_table.GetValue(level, v) || v.size() != kFieldCount) {
    return false;
  }
  SensTbl s{};
  s.eerosion = v[kEerosion];
  s.edgesens = v[kEdgesens];
  s.triggerPerc = v[kTriggerPerc];
  s.stablePerc = v[kStablePerc];
  s.detectPerc = v[kDetectPerc];
  set = s;
  return true;
}

bool ParametersTable::DisplayQuadImage() const {
  return m_constants.GlobalValue(kGenerateQuadsImage, 0) > 0;
}

}  // namespace objectremoval_engine
