#pragma once

#include <cstdint>
#include <string>

#include "analytics/engines/TuningTable.h"

namespace stoppedvehicle_engine {

// One row of the stopped vehicle engine's tuning table.
struct tagParametersTbl {
  std::int32_t agc, bgLearn, bgBuild, bgUB, blockMatch, colorSens, corr, lStay, mPerc, minVar,
      mergX, mergY, sad, delayTime, stayTime;
};
typedef tagParametersTbl ParametersTbl;

// The process-wide tuning table ("StoppedVehicleParameters.xml"): rows keyed
// by the scene's parameter type and three engine-wide values. Thread-safe:
// reloads hold the writer lock, reads a reader lock.
class ParametersTable {
 public:
  static ParametersTable& Instance();
  ParametersTable();

  void LoadTable(const std::string& path);
  // All 15 fields of the row of `key`; false (and `row` untouched) when none.
  bool GetValue(int key, ParametersTbl& row) const;
  int GenerateQuadImage() const;
  void GenerateQuadImage(int value);
  int SkipFrame() const;
  void SkipFrame(int value);
  std::string ConfigSourceIfNotAdvance() const;
  void SetConfigSourceIfNotAdvance(const std::string& value);

 private:
  analytics::engines::TuningTable table_;
  mutable std::shared_mutex mutex_;
  int generateQuadImage_ = 0;        // Guarded by mutex_.
  int skipFrame_ = 0;                // Guarded by mutex_.
  std::string configSource_;         // Guarded by mutex_.
};

}  // namespace stoppedvehicle_engine
