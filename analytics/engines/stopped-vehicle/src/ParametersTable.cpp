#include "ParametersTable.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "analytics/Document.h"

namespace stoppedvehicle_engine {
namespace {

using analytics::engines::TuningTable;

enum Field { kAgc, kBgLearn, kBgUB, kBlockMatch, kColorSens, kCorr, kLStay, kMPerc, kMinVar,
             kMergX, kMergY, kSad, kDelayTime, kStayTime, kFieldCount };

std::vector<TuningTable::Field> Fields() {
  return {{"agc", 0},   {"bgLearn", 10}, {"bgUB", 0},   {"blockMatch", 10}, {"colorSens", 0},
          {"corr", 99}, {"lStay", 1200}, {"mPerc", 10}, {"minVar", 5},     {"mergX", 3},
          {"mergY", 3}, {"sad", 50},     {"delayTime", 0, kSad},           {"stayTime", 0, kSad}};
}

}  // namespace

ParametersTable& ParametersTable::Instance() {
  static ParametersTable table;
  return table;
}

ParametersTable::ParametersTable()
    : table_("internal_parameters", "scenetype", Fields(),
             {{"configSourceIfNotAdvanced", ""}, {"generateQuadImage", "0"}, {"skipFrame", "0"}}) {}

void ParametersTable::LoadTable(const std::string& path) {
  table_.Load(path);
  // A file that does not parse keeps the engine-wide values.
  analytics::Document probe;
  if (!probe.ParseFile(path)) return;
  std::unique_lock<std::shared_mutex> guard(mutex_);
  configSource_ = table_.GlobalValue("configSourceIfNotAdvanced");
  int value = 0;
  generateQuadImage_ =
      analytics::Document::ParseInt(table_.GlobalValue("generateQuadImage"), value) ? value : 0;
  skipFrame_ = analytics::Document::ParseInt(table_.GlobalValue("skipFrame"), value) ? value : 0;
}

bool ParametersTable::GetValue(int key, ParametersTbl& row) const {
  TuningTable::Row v;
  if (!table_.GetValue(key, v) || v.size() != kFieldCount) return false;
  row.agc = v[kAgc];
  row.bgLearn = v[kBgLearn];
  row.bgBuild = 1;
  row.bgUB = v[kBgUB];
  row.blockMatch = v[kBlockMatch];
  row.colorSens = v[kColorSens];
  row.corr = v[kCorr];
  row.lStay = v[kLStay];
  row.mPerc = std::clamp(v[kMPerc], 1, 100);
  row.minVar = v[kMinVar];
  row.mergX = v[kMergX];
  row.mergY = v[kMergY];
  row.sad = v[kSad];
  row.delayTime = v[kDelayTime];
  row.stayTime = v[kStayTime];
  return true;
}

int ParametersTable::GenerateQuadImage() const {
  std::shared_lock<std::shared_mutex> guard(mutex_);
  return generateQuadImage_;
}
void ParametersTable::GenerateQuadImage(int value) {
  std::unique_lock<std::shared_mutex> guard(mutex_);
  generateQuadImage_ = value;
}
int ParametersTable::SkipFrame() const {
  std::shared_lock<std::shared_mutex> guard(mutex_);
  return skipFrame_;
}
void ParametersTable::SkipFrame(int value) {
  std::unique_lock<std::shared_mutex> guard(mutex_);
  skipFrame_ = value;
}
std::string ParametersTable::ConfigSourceIfNotAdvance() const {
  std::shared_lock<std::shared_mutex> guard(mutex_);
  return configSource_;
}
void ParametersTable::SetConfigSourceIfNotAdvance(const std::string& value) {
  std::unique_lock<std::shared_mutex> guard(mutex_);
  configSource_ = value;
}

}  // namespace stoppedvehicle_engine
