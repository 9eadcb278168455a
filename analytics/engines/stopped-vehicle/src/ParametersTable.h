#pragma once

#include <string>

#include "analytics/engines/TuningTable.h"
#include "stoppedvehicle/StoppedVehicleTypes.h"

namespace stoppedvehicle_engine {

// The engine's sensitivity table, one row per scene kind, loaded from
// "StoppedVehicleParameters.xml" (root "internal_parameters", engine-wide
// elements "configSourceIfNotAdvanced", "generateQuadImage", "skipFrame",
// and "scenetype" rows with an integer "key").
//
// One object per process (Instance). Thread-safe: the shared tuning-table
// loader holds its writer lock for a load, its reader lock for every read.
class ParametersTable {
 public:
  static ParametersTable& Instance();

  // Replaces every row from the file. A file that does not parse leaves no
  // rows and the engine-wide values as they were; failures are reported on
  // standard error, never thrown.
  void LoadTable(const std::string& path);
  // Copies the row of `key`; false (row untouched) when there is none.
  bool GetValue(int key, ParametersTbl& row) const;

  int GenerateQuadImage() const;
  void GenerateQuadImage(int value);
  int SkipFrame() const;
  void SkipFrame(int value);
  std::string ConfigSourceIfNotAdvance() const;
  void SetConfigSourceIfNotAdvance(const std::string& value);

  ParametersTable();
  ParametersTable(const ParametersTable&) = delete;
  ParametersTable& operator=(const ParametersTable&) = delete;

 private:
  analytics::engines::TuningTable m_table;
};

}  // namespace stoppedvehicle_engine
