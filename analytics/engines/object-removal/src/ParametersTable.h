#pragma once

#include <string>

#include "analytics/engines/TuningTable.h"
#include "objectremoval/ObjectRemovalTypes.h"

namespace objectremoval_engine {

using objectremoval::ConsTbl;
using objectremoval::SensTbl;

// The engine's tuning sets by sensitivity level ("SensitivityTable.xml")
// and its constants ("ConstantTable.xml"), both under the root element
// "sensitivies". One object per process (Instance). Thread-safe: each file's
// shared tuning-table loader holds its writer lock for a load, its reader
// lock for every read.
class ParametersTable {
 public:
  static ParametersTable& Instance();

  // Reads the constants (0 when an element is missing); a file that does
  // not parse changes nothing.
  void LoadConstantTable(const std::string& path);
  // Replaces every set; a file that does not parse leaves none.
  void LoadSensitivityTable(const std::string& path);
  bool GetValue(ConsTbl& constants) const;
  // Copies the set of `level`; false (target untouched) when there is none.
  bool GetValue(int level, SensTbl& set) const;
  // True when generateQuadsImage is above 0.
  bool DisplayQuadImage() const;

  ParametersTable();
  ParametersTable(const ParametersTable&) = delete;
  ParametersTable& operator=(const ParametersTable&) = delete;

 private:
  analytics::engines::TuningTable m_constants;  // engine-wide values only
  analytics::engines::TuningTable m_table;      // sets keyed by "value"
};

}  // namespace objectremoval_engine
