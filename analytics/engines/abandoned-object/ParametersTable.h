#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include "abandonedobject/AbandonedObjectTypes.h"

namespace abandonedobject_engine {

using abandonedobject::ParametersTbl;

// The engine's tuning sets, one per scene kind, and four engine-wide
// switches, loaded from "AbandonedObjectParameters.xml" (root
// "internal_parameters", switches "configSourceIfNotAdvanced",
// "generateQuadImage", "skipFrame", "smallMoveMode", and "scenetype" sets
// with an integer "key").
//
// One object per process (Instance). Thread-safe: a load holds the writer
// lock, every read the reader lock.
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

  ParametersTable() = default;
  ParametersTable(const ParametersTable&) = delete;
  ParametersTable& operator=(const ParametersTable&) = delete;

 private:
  static ParametersTable m_instance;

  mutable std::shared_mutex m_mutex;
  std::map<int, ParametersTbl> m_table;     // Guarded by m_mutex.
  int m_generateQuadImage = 0;              // Guarded by m_mutex.
  int m_skipFrame = 0;                      // Guarded by m_mutex.
  int m_smallMoveMode = 0;                  // Guarded by m_mutex.
  std::string m_configSourceIfNotAdvanced;  // Guarded by m_mutex.
};

}  // namespace abandonedobject_engine
