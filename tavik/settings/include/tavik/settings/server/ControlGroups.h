#pragma once

#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"

namespace tavik::settings::server {

// The groups that make the settings server act: configured commands
// ("TavikSettings/Commands/..."), templates with their post-update commands
// ("TavikSettings/Templates/...") and the server's own configuration
// ("TavikSettingsServer..."). The server runs what they name with its own
// rights, so they are taken only from default and restricted files: client
// changes and the user file cannot set, replace or remove them.
//
// Stateless; thread-safe.
class ControlGroups {
 public:
  static bool IsControlGroup(const std::string& group);
  // Removes the control groups from a change request (or from the loaded
  // user file), logging each one with `source` ("client change", "user
  // file").
  static void DropFrom(core::IniFile& ini, const char* source);
  // Removes the control group names from a set of groups about to be
  // removed.
  static void FilterOut(GroupNameCollection& groups);
};

}  // namespace tavik::settings::server
