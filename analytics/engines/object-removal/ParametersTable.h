#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include "objectremoval/ObjectRemovalTypes.h"

namespace objectremoval_engine {

using objectremoval::ConsTbl;
using objectremoval::SensTbl;

// The engine's tuning sets by sensitivity level ("SensitivityTable.xml")
// and its constants ("ConstantTable.xml"), both under the root element
// "sensitivies". One object per process (Instance). Thread-safe: loads hold
// the writer lock, reads the reader lock.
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

  ParametersTable() = default;
  ParametersTable(const ParametersTable&) = delete;
  ParametersTable& operator=(const ParametersTable&) = delete;

 private:
  static ParametersTable m_instance;

  mutable std::shared_mutex m_mutex;
  std::map<int, SensTbl> m_table;  // Guarded by m_mutex.
  ConsTbl m_consTbl{};             // Guarded by m_mutex.
};

}  // namespace objectremoval_engine
