#pragma once

#include <istream>
#include <ostream>

#include "tavik/core/IniFile.h"
#include "tavik/settings/common/GroupNameMatcher.h"

namespace tavik::settings::server {

// One text form of settings on a connection. Stateless; shared by every
// connection at once.
class ISettingsSerializer {
 public:
  virtual ~ISettingsSerializer() = default;
  // Writes the groups of `settings` that `selection` selects.
  virtual void OnSerialize(const core::IniFile& settings, const common::GroupNameMatcher& selection,
                           std::ostream& out) const = 0;
  // Reads one settings body from `in` into `settings` (not cleared first).
  // Throws tavik::osa::Exception for a body it cannot read.
  virtual void OnDeserialize(std::istream& in, core::IniFile& settings) const = 0;
};

}  // namespace tavik::settings::server
