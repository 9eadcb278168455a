#pragma once

#include "tavik/settings/server/ISettingsSerializer.h"

namespace tavik::settings::server {

// The "ini" form: the selected groups as INI text (no header, no "." line);
// reading stops after a line "." or at the end of the stream and never fails.
class IniFileSettingsSerializer : public ISettingsSerializer {
 public:
  void OnSerialize(const core::IniFile& settings, const common::GroupNameMatcher& selection,
                   std::ostream& out) const override;
  void OnDeserialize(std::istream& in, core::IniFile& settings) const override;
};

}  // namespace tavik::settings::server
