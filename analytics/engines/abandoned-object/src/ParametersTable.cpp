#include "ParametersTable.h"

namespace abandonedobject_engine {

using analytics::engines::TuningTable;

namespace {

// The set's fields in file order; bgBuild, minY and sens are not read.
enum Field {
  kAgc,
  kBgLearn,
  kBgUB,
  kBlockMatch,
  kColorSens,
  kCorr,
  kLStay,
  kMPerc,
  kMinVar,
  kMergX,
  kMergY,
  kSad,
  kDelayTime,
  kPreDetectionTime,
  kStayTime,
  kHistogramSimilarity,
  kFieldCount
};

std::vector<TuningTable::Field> Fields() {
  return {{"agc", 0},         {"bgLearn", 10},
          {"bgUB", 0},        {"blockMatch", 10},
          {"colorSens", 0},   {"corr", 99},
          {"lStay", 1200},    {"mPerc", 10},
          {"minVar", 5},      {"mergX", 3},
          {"mergY", 3},       {"sad", 50},
          {"delayTime", 60},  {"preDetectionTime", 60},
          {"stayTime", 1800}, {"histogramSimilarity", 30}};
}

constexpr const char* kConfigSource = "configSourceIfNotAdvanced";
constexpr const char* kGenerateQuadImage = "generateQuadImage";
constexpr const char* kSkipFrame = "skipFrame";
constexpr const char* kSmallMoveMode = "smallMoveMode";

}  // namespace

ParametersTable& ParametersTable::Instance() {
  static ParametersTable table;
  return table;
}

ParametersTable::ParametersTable()
    : m_table("internal_parameters", "scenetype", Fields(),
              {{kConfigSource, ""},
               {kGenerateQuadImage, "0"},
               {kSkipFrame, "0"},
               {kSmallMoveMode, "0"}}) {}

void ParametersTable::LoadTable(const std::string& path) {
  m_table.Load(path);
}

bool ParametersTable::GetValue(int key, ParametersTbl& value) const {
  TuningTable::Row v;
  if (!m_table.GetValue(key, v) || v.size() != kFieldCount) {
    return false;
  }
  ParametersTbl set{};
  set.agc = v[kAgc];
  set.bgLearn = v[kBgLearn];
  set.bgUB = v[kBgUB];
  set.blockMatch = v[kBlockMatch];
  set.colorSens = v[kColorSens];
  set.corr = v[kCorr];
  set.lStay = v[kLStay];
  set.mPerc = v[kMPerc];
  set.minVar = v[kMinVar];
  set.mergX = v[kMergX];
  set.mergY = v[kMergY];
  set.sad = v[kSad];
  set.delayTime = v[kDelayTime];
  set.preDetectionTime = v[kPreDetectionTime];
  set.stayTime = v[kStayTime];
  set.histogramSimilarity = v[kHistogramSimilarity];
  set.mPerc = set.mPerc < 1 ? 1 : (set.mPerc > 100 ? 100 : set.mPerc);
  // Every set asks the core for a background build; minY and sens are
  // filled by the configuration.
  set.bgBuild = 1;
  value = set;
  return true;
}

int ParametersTable::GenerateQuadImage() const {
  return m_table.GlobalValue(kGenerateQuadImage, 0);
}

void ParametersTable::GenerateQuadImage(int mode) {
  m_table.SetGlobalValue(kGenerateQuadImage, std::to_string(mode));
}

int ParametersTable::SkipFrame() const {
  const int n = m_table.GlobalValue(kSkipFrame, 0);
  return n < 0 ? 0 : n;
}

void ParametersTable::SkipFrame(int n) {
  m_table.SetGlobalValue(kSkipFrame, std::to_string(n < 0 ? 0 : n));
}

int ParametersTable::SmallMoveMode() const {
  return m_table.GlobalValue(kSmallMoveMode, 0) > 0 ? 1 : 0;
}

void ParametersTable::SmallMoveMode(int mode) {
  m_table.SetGlobalValue(kSmallMoveMode, mode > 0 ? "1" : "0");
}

std::string ParametersTable::ConfigSourceIfNotAdvance() const {
  return m_table.GlobalValue(kConfigSource);
}

void ParametersTable::SetConfigSourceIfNotAdvance(const std::string& source) {
  m_table.SetGlobalValue(kConfigSource, source);
}

}  // namespace abandonedobject_engine
