#pragma once

#include "tavik/core/IniFile.h"
#include "tavik/settings/server/SettingsCombiner.h"

namespace tavik::settings::server {

// Where a settings manager's defaults and user settings come from and where
// the user settings go. A persister loads by handing each source to the
// combiner it is given; it never touches the manager's images itself.
class ISettingsPersister {
 public:
  virtual ~ISettingsPersister() = default;
  virtual void LoadDefaultSettings(SettingsCombiner& combiner) = 0;
  virtual void LoadUserSettings(SettingsCombiner& combiner) = 0;
  // Replaces the stored user settings as a whole.
  virtual void SaveUserSettings(const core::IniFile& settings) = 0;
};

}  // namespace tavik::settings::server
