#pragma once

#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"

namespace tavik::settings::server {

// Decides which groups are restricted (their name contains "Secure" or
// "Trusted": they may only come from restricted sources) and which are secure
// (the name contains "Secure"). Case-sensitive substrings. Stateless.
class GroupDiscriminator {
 public:
  static bool IsRestrictedGroup(const std::string& group);
  static bool IsSecureGroup(const std::string& group);
  // Merges every unrestricted group of `source` into `target`.
  static void MergeUnrestrictedGroups(core::IniFile& target, const core::IniFile& source);
  static void FilterOutRestrictedGroups(GroupNameCollection& groups);
  static void FilterOutRestrictedGroups(core::IniFile& ini);
  static void FilterOutSecureGroups(core::IniFile& ini);
};

}  // namespace tavik::settings::server
