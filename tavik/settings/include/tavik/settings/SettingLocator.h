#pragma once

#include <string>

namespace tavik::settings {

// One setting, named by its group and its key. Text form: the group in square
// brackets followed by the key, "[Group/Subgroup]SomeValue"; text before the
// opening bracket is ignored, and a text ending at the closing bracket names
// the empty key.
struct SettingLocator {
  SettingLocator(const std::string& group, const std::string& key);
  // Throws tavik::osa::Exception "Failed to parse '<text>' as a
  // SettingLocator" when the text has fewer than two brackets.
  explicit SettingLocator(const std::string& text);

  std::string group;
  std::string key;
};

}  // namespace tavik::settings
