#include "ParametersTable.h"

namespace stoppedvehicle_engine {

using analytics::engines::TuningTable;

namespace {

// The row fields in file order; bgBuild is not read (always 1).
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
  kStayTime,
  kFieldCount
};

std::vector<TuningTable::Field> Fields() {
  return {{"agc", 0},
          {"bgLearn", 10},
          {"bgUB", 0},
          {"blockMatch", 10},
          {"colorSens", 0},
          {"corr", 99},
          {"lStay", 1200},
          {"mPerc", 10},
          {"minVar", 5},
          {"mergX", 3},
          {"mergY", 3},
          {"sad", 50},
          {"delayTime", 50, kSad},
          {"stayTime", 50, kSad}};
}

constexpr const char* kConfigSource = "configSourceIfNotAdvanced";
constexpr const char* kGenerateQuadImage = "generateQuadImage";
constexpr const char* kSkipFrame = "skipFrame";

}  // namespace

ParametersTable& ParametersTable::Instance() {
  static ParametersTable table;
  return table;
}

ParametersTable::ParametersTable()
    : m_table("internal_parameters", "scenetype", Fields(),
              {{kConfigSource, ""}, {kGenerateQuadImage, "0"}, {kSkipFrame, "0"}}) {}

void ParametersTable::LoadTable(const std::string& path) {
  m_table.Load(path);
}

bool ParametersTable::GetValue(int key, ParametersTbl& row) const {
  TuningTable::Row v;
  if (!m_table.GetValue(key, v) || v.size() != kFieldCount) {
    return false;
  }
  row = ParametersTbl{};
  row.agc = v[kAgc];
  row.bgLearn = v[kBgLearn];
  row.bgUB = v[kBgUB];
  row.blockMatch = v[kBlockMatch];
  row.colorSens = v[kColorSens];
  row.corr = v[kCorr];
  row.lStay = v[kLStay];
  row.mPerc = v[kMPerc];
  row.minVar = v[kMinVar];
  row.mergX = v[kMergX];
  row.mergY = v[kMergY];
  row.sad = v[kSad];
  row.delayTime = v[kDelayTime];
  row.stayTime = v[kStayTime];
  if (row.mPerc <= 0) {
    row.mPerc = 1;
  } else if (row.mPerc >= 100) {
    row.mPerc = 100;
  }
  // Every row asks the core for a background build, whatever the file says.
  row.bgBuild = 1;
  return true;
}

int ParametersTable::GenerateQuadImage() const {
  return m_table.GlobalValue(kGenerateQuadImage, 0);
}

void ParametersTable::GenerateQuadImage(int value) {
  m_table.SetGlobalValue(kGenerateQuadImage, std::to_string(value));
}

int ParametersTable::SkipFrame() const {
  return m_table.GlobalValue(kSkipFrame, 0);
}

void ParametersTable::SkipFrame(int value) {
  m_table.SetGlobalValue(kSkipFrame, std::to_string(value));
}

std::string ParametersTable::ConfigSourceIfNotAdvance() const {
  return m_table.GlobalValue(kConfigSource);
}

void ParametersTable::SetConfigSourceIfNotAdvance(const std::string& value) {
  m_table.SetGlobalValue(kConfigSource, value);
}

}  // namespace stoppedvehicle_engine
