#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/server/IRestrictedSettingsLoader.h"
#include "tavik/settings/server/ISettingsPersister.h"

namespace tavik::settings::testing {

inline core::IniFile Ini(const std::string& text) {
  core::IniFile ini;
  ini.LoadFromString(text);
  return ini;
}

// Defaults as INI texts; user settings kept in memory like a file would be.
class MemoryPersister : public server::ISettingsPersister {
 public:
  void LoadDefaultSettings(server::SettingsCombiner& combiner) override {
    for (const std::string& text : defaults) {
      combiner.LoadFromString(text);
    }
  }
  void LoadUserSettings(server::SettingsCombiner& combiner) override {
    combiner.LoadFromString(user_file);
  }
  void SaveUserSettings(const core::IniFile& settings) override {
    user_file = settings.SaveToString();
    ++saves;
  }
  std::vector<std::string> defaults;
  std::string user_file;
  std::atomic<int> saves{0};
};

class MemoryRestrictedLoader : public server::IRestrictedSettingsLoader {
 public:
  void LoadRestrictedSettings(server::SettingsCombiner& combiner) const override {
    for (const std::string& text : sources) {
      combiner.LoadFromString(text);
    }
  }
  std::vector<std::string> sources;
};

struct ChangeRecord {
  GroupNameCollection groups;
  std::string settings;
};

class RecordingCallback : public IChangeCallback {
 public:
  void OnChange(const GroupNameCollection& groups, const core::IniFile& settings) override {
    changes.push_back({groups, settings.SaveToString()});
  }
  std::vector<ChangeRecord> changes;
};

}  // namespace tavik::settings::testing
