#include "ParametersTable.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace directionalmotion_engine {

using analytics::engines::TuningTable;

ParametersTable& ParametersTable::Instance() {
  static ParametersTable table;
  return table;
}

ParametersTable::ParametersTable()
    : sensitivities_("internal_parameters", "globalSensitivities/sensitivity",
                     {{"crossCorrelation", 990},
                      {"blockSize", 0},
                      {"blockSAD", 15},
                      {"searchRange", 20},
                      {"searchStep", 4},
                      {"searchStart", 4},
                      {"historyFrames", 18},
                      {"historyCheck", 0},
                      {"neighborCheck", 1},
                      {"extendedCheck", 1}},
                     {{"generateQuadImage", "0"}}),
      zoneLoader_("internal_parameters", "zoneSensitivities/zoneSensitivity",
                  {{"minDistance", 4}, {"objectSize", 1}, {"dwellFrames", 20}}) {}

void ParametersTable::LoadTable(const std::string& path) {
  sensitivities_.Load(path);
  zoneLoader_.Load(path);
  std::unique_lock<std::shared_mutex> guard(mutex_);
  generateQuadImage_ = std::atoi(sensitivities_.GlobalValue("generateQuadImage").c_str());
  for (int key : zoneLoader_.Keys()) {
    TuningTable::Row row;
    if (zoneLoader_.GetValue(key, row) && row.size() == 3) {
      zones_[key] = ZoneSensitivityTbl{row[0], row[1], row[2]};
    }
  }
}

bool ParametersTable::GetValue(int key, SensitivityTbl& row) const {
  TuningTable::Row values;
  if (!sensitivities_.GetValue(key, values) || values.size() != 10) return false;
  std::memcpy(&row, values.data(), sizeof row);
  return true;
}

bool ParametersTable::GetZoneTable(int key, ZoneSensitivityTbl& row) const {
  std::shared_lock<std::shared_mutex> guard(mutex_);
  auto it = zones_.find(key);
  if (it == zones_.end()) return false;
  row = it->second;
  return true;
}

int ParametersTable::GenerateQuadImage() const {
  std::shared_lock<std::shared_mutex> guard(mutex_);
  return generateQuadImage_;
}

void ParametersTable::GenerateQuadImage(int flag) {
  std::unique_lock<std::shared_mutex> guard(mutex_);
  generateQuadImage_ = flag;
}

}  // namespace directionalmotion_engine
