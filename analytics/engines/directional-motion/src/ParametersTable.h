#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include "analytics/engines/DirectionalMotionOutData.h"
#include "analytics/engines/TuningTable.h"

namespace directionalmotion_engine {

struct ZoneSensitivityTbl {
  int minDistance;
  int objectSize;
  int dwellFrames;
};

// The engine's process-wide tuning table ("DirectionalMotionParameters.xml"):
// sensitivity rows, zone sensitivity rows (kept across loads, replaced by
// key) and the debug image flag. Thread-safe.
class ParametersTable {
 public:
  static ParametersTable& Instance();
  ParametersTable();

  void LoadTable(const std::string& path);
  bool GetValue(int key, SensitivityTbl& row) const;
  bool GetZoneTable(int key, ZoneSensitivityTbl& row) const;
  int GenerateQuadImage() const;
  void GenerateQuadImage(int flag);

 private:
  analytics::engines::TuningTable sensitivities_;
  analytics::engines::TuningTable zoneLoader_;
  mutable std::shared_mutex mutex_;
  std::map<int, ZoneSensitivityTbl> zones_;  // Guarded by mutex_.
  int generateQuadImage_ = 0;                // Guarded by mutex_.
};

}  // namespace directionalmotion_engine
