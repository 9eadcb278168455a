#include "tavik/vorlan/NameTable.h"

namespace tavik::vorlan {

const char* LookupNameByValue(const NameTableEntry* table, std::int32_t value) {
  for (; table->name; ++table) {
    if (table->value == value)
      return table->name;
  }
  return "UNKNOWN";
}

std::int32_t LookupValueByName(const NameTableEntry* table, const std::string& name) {
  for (; table->name; ++table) {
    if (name == table->name)
      return table->value;
  }
  return table->value;
}

void ReadIniValueIfPresent(std::string& target, const core::IniFile::Group& group,
                           const std::string& key) {
  std::string value;
  if (core::IniFile::TryGetValueFromGroup(value, group, key) && !value.empty())
    target = value;
}

}  // namespace tavik::vorlan
