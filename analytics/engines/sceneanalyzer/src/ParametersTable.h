#pragma once

#include <cstdint>
#include <string>

#include "analytics/engines/TuningTable.h"

namespace sceneanalyzer {

// One row of the tuning table.
struct tagParametersTbl {
  std::int32_t gamma, bgLearn, bgUB, derosion, ddilation, failMotion, failStd, histThresh,
      lostFrames, mergX, mergY, movX, movY, minVar, consistencyFilter, sRange, stay, newStay,
      vmovX, vmovY, vmovF, useCorr;
};
typedef tagParametersTbl ParametersTbl;

// Row keys: scene type, background and tuning level.
enum tagParameterTypeList {
  kIndoorStillConservative = 0,
  kIndoorStillNormal,
  kIndoorStillAggresive,
  kIndoorNoisyConservative,
  kIndoorNoisyNormal,
  kIndoorNoisyAggresive,
  kOutdoorStillConservative,
  kOutdoorStillNormal,
  kOutdoorStillAggresive,
  kOutdoorNoisyConservative,
  kOutdoorNoisyNormal,
  kOutdoorNoisyAggresive,
  kMovingCloudNormal,
};

// The scene analyzer's process-wide tuning table ("SceneAnalyzerParameters.xml").
// Thread-safe: reloads and look-ups are kept apart by the table's lock.
class ParametersTable {
 public:
  static ParametersTable& Instance();

  // Replaces every row from the file (root "internal_parameters", rows
  // "scenetype" keyed by "key").
  void LoadTable(const std::string& path);
  bool GetValue(int key, ParametersTbl& row) const;
  int DebugLevel() const { return table_.DebugLevel(); }
  void DebugLevel(int level) { table_.DebugLevel(level); }
  bool DisplayQuadImage() const { return DebugLevel() > 2; }

  ParametersTable();

 private:
  analytics::engines::TuningTable table_;
};

}  // namespace sceneanalyzer
