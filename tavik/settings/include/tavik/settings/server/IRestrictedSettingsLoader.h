#pragma once

#include <memory>

#include "tavik/settings/server/SettingsCombiner.h"

namespace tavik::settings::server {

// Source of the restricted (trusted and secure) settings: hands each proven
// restricted source to the combiner, which filters and merges it.
class IRestrictedSettingsLoader {
 public:
  virtual ~IRestrictedSettingsLoader() = default;
  virtual void LoadRestrictedSettings(SettingsCombiner& combiner) const = 0;

  // The loader the settings server uses: one that loads nothing, for a
  // device without a PKI store.
  static std::unique_ptr<IRestrictedSettingsLoader> Instantiate();
};

}  // namespace tavik::settings::server
