#pragma once

#include "tavik/settings/server/ISettingsSerializer.h"

namespace tavik::settings::server {

// The "phparray" form: one PHP-serialised array of groups, each an array of
// string keys and values (lengths in bytes), followed on writing by two line
// feeds. Reading takes exactly one array and nothing after it.
//
// Reading errors throw tavik::osa::Exception ("phparray missing data
// (expected '%c')", "expected: '%c' but got: '%c'", "failed to read size
// specification", "phparray failed to read %u characters for string"); groups
// read before the error stay in the settings. A carriage return or line feed
// inside a group name, key or value is refused the same way ("phparray line
// break in string"): such text would forge protocol lines and INI groups.
class PhpArraySettingsSerializer : public ISettingsSerializer {
 public:
  void OnSerialize(const core::IniFile& settings, const common::GroupNameMatcher& selection,
                   std::ostream& out) const override;
  void OnDeserialize(std::istream& in, core::IniFile& settings) const override;
};

}  // namespace tavik::settings::server
