#include "tavik/settings/server/IniFileSettingsSerializer.h"

#include "tavik/stl/DelimitedStreamBuf.h"

namespace tavik::settings::server {

void IniFileSettingsSerializer::OnSerialize(const core::IniFile& settings,
                                            const common::GroupNameMatcher& selection,
                                            std::ostream& out) const {
  GroupNameCollection groups;
  selection.GetMatchingGroups(settings, groups);
  for (const std::string& group : groups) {
    settings.SaveGroupToStream(out, group);
  }
}

void IniFileSettingsSerializer::OnDeserialize(std::istream& in, core::IniFile& settings) const {
  stl::DelimitedIstream block(&in, ".");
  settings.LoadFromStream(block);
}

}  // namespace tavik::settings::server
