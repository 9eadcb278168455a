#include "tavik/settings/server/GroupDiscriminator.h"

namespace tavik::settings::server {

bool GroupDiscriminator::IsRestrictedGroup(const std::string& group) {
  return group.find("Secure") != std::string::npos || group.find("Trusted") != std::string::npos;
}

bool GroupDiscriminator::IsSecureGroup(const std::string& group) {
  return group.find("Secure") != std::string::npos;
}

void GroupDiscriminator::MergeUnrestrictedGroups(core::IniFile& target,
                                                 const core::IniFile& source) {
  for (const auto& group : source) {
    if (!IsRestrictedGroup(group.first)) {
      target.MergeSettings(source, group.first);
    }
  }
}

void GroupDiscriminator::FilterOutRestrictedGroups(GroupNameCollection& groups) {
  std::erase_if(groups, [](const std::string& g) { return IsRestrictedGroup(g); });
}

void GroupDiscriminator::FilterOutRestrictedGroups(core::IniFile& ini) {
  for (auto it = ini.begin(); it != ini.end();) {
    auto current = it++;
    if (IsRestrictedGroup(current->first)) {
      ini.RemoveGroup(current);
    }
  }
}

void GroupDiscriminator::FilterOutSecureGroups(core::IniFile& ini) {
  for (auto it = ini.begin(); it != ini.end();) {
    auto current = it++;
    if (IsSecureGroup(current->first)) {
      ini.RemoveGroup(current);
    }
  }
}

}  // namespace tavik::settings::server
