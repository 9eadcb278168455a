#pragma once

#include <string>

#include "abandonedobject/AbandonedObjectTypes.h"
#include "analytics/engines/TuningTable.h"

namespace abandonedobject_engine {

using abandonedobject::ParametersTbl;

// The engine's tuning sets, one per scene kind, and four engine-wide
// switches, loaded from "AbandonedObjectParameters.xml" (root
// "internal_parameters", switches "configSourceIfNotAdvanced",
// "generateQuadImage", "skipFrame", "smallMoveMode", and "scenetype" sets
// with an integer "key").
//
// One object per process (Instance). Thread-safe: the shared tuning-table
// loader holds its writer lock for a load, its reader lock for every read.
class ParametersTable {
 public:
  static ParametersTable& Instance();

  // Replaces every set from the file. A file that does not parse leaves no
  // sets and the switches as they were; failures are reported on standard
  // error, never thrown.
  void LoadTable(const std::string& path);
  // Copies the set of `key`; false (set untouched) when there is none.
  bool GetValue(int key, ParametersTbl& value) const;

  int GenerateQuadImage() const;
  void GenerateQuadImage(int mode);
  int SkipFrame() const;
  // Stored as max(n, 0).
  void SkipFrame(int n);
  int SmallMoveMode() const;
  // Stored as 1 when mode > 0, else 0.
  void SmallMoveMode(int mode);
  std::string ConfigSourceIfNotAdvance() const;
  void SetConfigSourceIfNotAdvance(const std::string& source);

  ParametersTable();
  ParametersTable(const ParametersTable&) = delete;
  ParametersTable& operator=(const ParametersTable&) = delete;

 private:
  analytics::engines::TuningTable m_table;
};

}  // namespace abandonedobject_engine
