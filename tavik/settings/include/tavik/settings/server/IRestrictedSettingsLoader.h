#pragma once

#include "tavik/settings/server/SettingsCombiner.h"

namespace tavik::settings::server {

// Source of the restricted (trusted and secure) settings: hands each proven
// restricted source to the combiner, which filters and merges it.
class IRestrictedSettingsLoader {
 public:
  virtual ~IRestrictedSettingsLoader() = default;
  virtual void LoadRestrictedSettings(SettingsCombiner& combiner) const = 0;
};

}  // namespace tavik::settings::server
