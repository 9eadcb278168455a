#pragma once

#include "tavik/core/IniFile.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/client/TavikSettingsClientImpl.h"
#include "tavik/settings/server/ISettingsPersister.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::settings::client {

// A settings client without a server: its own in-process settings manager,
// whose defaults are the INI given at construction; nothing is saved.
// Restoring brings back the seeding values.
//
// No thread of its own. Callbacks run on the thread whose change caused
// them, during that call, with this client's dispatcher lock held; they get
// the whole content of each changed group and may call this client.
class TavikSettingsClientImplLocal : public TavikSettingsClientImpl, public IChangeCallback {
 public:
  class LocalPersister : public server::ISettingsPersister {
   public:
    explicit LocalPersister(const core::IniFile* settings);
    void LoadDefaultSettings(server::SettingsCombiner& combiner) override;
    void LoadUserSettings(server::SettingsCombiner&) override {}
    void SaveUserSettings(const core::IniFile&) override {}

   private:
    core::IniFile settings_;
  };

  // `settings` may be null and may be destroyed after construction.
  explicit TavikSettingsClientImplLocal(const core::IniFile* settings);
  ~TavikSettingsClientImplLocal() override;

  void GetSettings(const GroupNameCollection& groups, core::IniFile& out) const override;
  void MergeSettings(const core::IniFile& ini, unsigned flags) override;
  bool TestAndMerge(const core::IniFile& test, const core::IniFile& merge) override;
  void Subscribe(IChangeCallback* callback, const GroupNameCollection& groups) override;
  void OverwriteSettings(const GroupNameCollection& groups, const core::IniFile& ini) override;
  void RestoreToDefaults(const GroupNameCollection& groups) override;

  void OnChange(const GroupNameCollection& groups, const core::IniFile& settings) override;

 private:
  LocalPersister persister_;
  server::SettingsManager manager_;
};

}  // namespace tavik::settings::client
