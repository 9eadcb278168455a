#pragma once

#include <cstdint>
#include <string>

#include "tavik/core/IniFile.h"

namespace tavik::vorlan {

// One row of a name table: constant data of its users, ended by a row whose
// name is null and whose value is the table's default.
struct NameTableEntry {
  std::int32_t value;
  const char* name;
};

// The name of the first row carrying `value`; "UNKNOWN" when the terminator
// comes first.
const char* LookupNameByValue(const NameTableEntry* table, std::int32_t value);

// The value of the first row whose name equals `name` exactly (case
// included); the terminator's value when none does.
std::int32_t LookupValueByName(const NameTableEntry* table, const std::string& name);

// Replaces `target` with the key's value of an INI group already read, only
// when that value is not empty: a missing key and an empty value both keep
// the caller's default.
void ReadIniValueIfPresent(std::string& target, const core::IniFile::Group& group,
                           const std::string& key);

}  // namespace tavik::vorlan
