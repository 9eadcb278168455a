#include "tavik/settings/client/TavikSettingsClientImplLocal.h"

#include "tavik/settings/common/GroupNameMatcher.h"

namespace tavik::settings::client {

TavikSettingsClientImplLocal::LocalPersister::LocalPersister(const core::IniFile* settings) {
  if (settings != nullptr) {
    settings_.MergeSettings(*settings);
  }
}

void TavikSettingsClientImplLocal::LocalPersister::LoadDefaultSettings(
    server::SettingsCombiner& combiner) {
  combiner.LoadFromIni(settings_);
}

TavikSettingsClientImplLocal::TavikSettingsClientImplLocal(const core::IniFile* settings)
    : persister_(settings), manager_(&persister_, nullptr, nullptr, false) {}

TavikSettingsClientImplLocal::~TavikSettingsClientImplLocal() {
  manager_.Unsubscribe(this);
}

void TavikSettingsClientImplLocal::GetSettings(const GroupNameCollection& groups,
                                               core::IniFile& out) const {
  common::GroupNameMatcher matcher;
  matcher.AddNamesAndPatterns(groups);
  manager_.GetGroups(out, matcher);
}

void TavikSettingsClientImplLocal::MergeSettings(const core::IniFile& ini, unsigned flags) {
  manager_.MergeSettings(ini, flags);
}

bool TavikSettingsClientImplLocal::TestAndMerge(const core::IniFile& test,
                                                const core::IniFile& merge) {
  return manager_.TestAndMerge(test, merge);
}

void TavikSettingsClientImplLocal::Subscribe(IChangeCallback* callback,
                                             const GroupNameCollection& groups) {
  _dispatcher.AddCallback(callback, groups);
  manager_.Subscribe(this, groups);
}

void TavikSettingsClientImplLocal::OverwriteSettings(const GroupNameCollection& groups,
                                                     const core::IniFile& ini) {
  manager_.OverwriteSettings(groups, ini);
}

void TavikSettingsClientImplLocal::RestoreToDefaults(const GroupNameCollection& groups) {
  common::GroupNameMatcher matcher;
  matcher.AddNamesAndPatterns(groups);
  manager_.RestoreToDefaults(matcher);
}

void TavikSettingsClientImplLocal::OnChange(const GroupNameCollection& groups,
                                            const core::IniFile&) {
  common::GroupNameMatcher matcher;
  matcher.AddNamesAndPatterns(groups);
  core::IniFile current;
  manager_.GetGroups(current, matcher);
  _dispatcher.OnChange(groups, current);
}

}  // namespace tavik::settings::client
