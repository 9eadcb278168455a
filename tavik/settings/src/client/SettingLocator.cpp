#include "tavik/settings/SettingLocator.h"

#include "tavik/osa/Exception.h"

namespace tavik::settings {

SettingLocator::SettingLocator(const std::string& group_name, const std::string& key_name)
    : group(group_name), key(key_name) {}

// The text splits at the first two brackets of either kind into three pieces:
// whatever precedes, the group, and the whole rest (brackets included) as the
// key.
SettingLocator::SettingLocator(const std::string& text) {
  const std::size_t first = text.find_first_of("[]");
  const std::size_t second =
      first == std::string::npos ? std::string::npos : text.find_first_of("[]", first + 1);
  if (second == std::string::npos) {
    throw osa::Exception("Failed to parse '" + text + "' as a SettingLocator");
  }
  group = text.substr(first + 1, second - first - 1);
  key = text.substr(second + 1);
}

}  // namespace tavik::settings
