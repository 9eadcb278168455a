#include "ParametersTable.h"

#include <cstring>

namespace sceneanalyzer {
namespace {

std::vector<analytics::engines::TuningTable::Field> Fields() {
  std::vector<analytics::engines::TuningTable::Field> f;
  for (const char* name :
       {"gamma", "bgLearn", "bgUB", "derosion", "ddilation", "failMotion", "failStd", "histThresh",
        "lostFrames", "mergX", "mergY", "movX", "movY", "minVar", "consistencyFilter", "srange",
        "stay", "newStay", "vmovX", "vmovY", "vmovF", "useCorr"}) {
    f.push_back({name, 0});
  }
  return f;
}

static_assert(sizeof(ParametersTbl) == 22 * sizeof(std::int32_t));

}  // namespace

ParametersTable::ParametersTable() : table_("internal_parameters", "scenetype", Fields()) {}

ParametersTable& ParametersTable::Instance() {
  static ParametersTable table;
  return table;
}

void ParametersTable::LoadTable(const std::string& path) { table_.Load(path); }

bool ParametersTable::GetValue(int key, ParametersTbl& row) const {
  analytics::engines::TuningTable::Row values;
  if (!table_.GetValue(key, values) || values.size() != 22) return false;
  std::memcpy(&row, values.data(), sizeof row);
  return true;
}

}  // namespace sceneanalyzer
