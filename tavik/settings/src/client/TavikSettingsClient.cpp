#include "tavik/settings/TavikSettingsClient.h"

#include <cstdlib>

#include "tavik/osa/Exception.h"
#include "tavik/settings/client/TavikSettingsClientImpl.h"
#include "tavik/settings/client/TavikSettingsClientImplLocal.h"
#include "tavik/settings/client/TavikSettingsClientImplMultiThreaded.h"
#include "tavik/settings/client/TavikSettingsClientImplSingleThreaded.h"
#include "tavik/settings/client/TavikSettingsConnection.h"

namespace tavik::settings {

TavikSettingsClient::TavikSettingsClient(OperationMode mode) {
  Create(mode, nullptr);
}

TavikSettingsClient::TavikSettingsClient(OperationMode mode, const core::IniFile& local_settings) {
  Create(mode, &local_settings);
}

TavikSettingsClient::~TavikSettingsClient() = default;

void TavikSettingsClient::Create(OperationMode mode, const core::IniFile* local_settings) {
  using namespace client;
  if (const char* local_file = std::getenv(kLocalFileVariable); local_file != nullptr) {
    core::IniFile seed;
    if (local_settings != nullptr) {
      seed.MergeSettings(*local_settings);
    }
    if (*local_file != '\0') {
      seed.Load(local_file);
    }
    impl_ = std::make_unique<TavikSettingsClientImplLocal>(&seed);
    return;
  }
  switch (mode) {
    case kMultiThreaded:
      impl_ = std::make_unique<TavikSettingsClientImplMultiThreaded>(
          std::make_unique<TavikSettingsTcpConnection>());
      return;
    case kSingleThreaded:
      impl_ = std::make_unique<TavikSettingsClientImplSingleThreaded>(
          std::make_unique<TavikSettingsTcpConnection>());
      return;
    case kLocal:
      impl_ = std::make_unique<TavikSettingsClientImplLocal>(local_settings);
      return;
    case kLocalSingleThreadedPipe:
      impl_ = std::make_unique<TavikSettingsClientImplSingleThreaded>(
          std::make_unique<TavikSettingsLocalConnection>());
      return;
    case kLocalMultiThreadedPipe:
      impl_ = std::make_unique<TavikSettingsClientImplMultiThreaded>(
          std::make_unique<TavikSettingsLocalConnection>());
      return;
  }
  throw osa::Exception(std::string("Invalid or unsupported operation mode"));
}

void TavikSettingsClient::GetSettings(const GroupNameCollection& groups, core::IniFile& out) const {
  impl_->GetSettings(groups, out);
}

void TavikSettingsClient::GetSettings(const std::string& group, core::IniFile& out) const {
  impl_->GetSettings(GroupNameCollection{group}, out);
}

std::string TavikSettingsClient::GetValue(const SettingLocator& locator) const {
  core::IniFile ini;
  GetSettings(locator.group, ini);
  std::string value;
  ini.TryGetValue(value, locator.group, locator.key);
  return value;
}

std::string TavikSettingsClient::GetValue(const std::string& locator) const {
  return GetValue(SettingLocator(locator));
}

void TavikSettingsClient::RefreshSettings(core::IniFile& ini) const {
  GroupNameCollection groups;
  for (const auto& group : ini) {
    groups.insert(group.first);
  }
  impl_->GetSettings(groups, ini);
}

void TavikSettingsClient::MergeSettings(const core::IniFile& ini) {
  impl_->MergeSettings(ini, 0);
}

void TavikSettingsClient::MergeSettings(const core::IniFile& ini, unsigned flags) {
  impl_->MergeSettings(ini, flags);
}

void TavikSettingsClient::SetValue(const SettingLocator& locator, const std::string& value) {
  core::IniFile ini;
  ini.SetValue(locator.group, locator.key, value);
  impl_->MergeSettings(ini, 0);
}

void TavikSettingsClient::SetValue(const std::string& locator, const std::string& value) {
  SetValue(SettingLocator(locator), value);
}

bool TavikSettingsClient::TestAndMerge(const core::IniFile& test, const core::IniFile& merge) {
  return impl_->TestAndMerge(test, merge);
}

void TavikSettingsClient::OverwriteSettings(const GroupNameCollection& groups,
                                            const core::IniFile& ini) {
  impl_->OverwriteSettings(groups, ini);
}

void TavikSettingsClient::OverwriteSettings(const std::string& group, const core::IniFile& ini) {
  impl_->OverwriteSettings(GroupNameCollection{group}, ini);
}

void TavikSettingsClient::OverwriteSettings(const core::IniFile& ini) {
  GroupNameCollection groups;
  for (const auto& group : ini) {
    groups.insert(group.first);
  }
  impl_->OverwriteSettings(groups, ini);
}

void TavikSettingsClient::EraseGroups(const GroupNameCollection& groups) {
  impl_->OverwriteSettings(groups, core::IniFile());
}

void TavikSettingsClient::EraseGroups(const std::string& group) {
  EraseGroups(GroupNameCollection{group});
}

void TavikSettingsClient::RestoreToDefaults(const GroupNameCollection& groups) {
  impl_->RestoreToDefaults(groups);
}

void TavikSettingsClient::RestoreToDefaults(const std::string& group) {
  impl_->RestoreToDefaults(GroupNameCollection{group});
}

void TavikSettingsClient::Subscribe(IChangeCallback* callback, const GroupNameCollection& groups) {
  impl_->Subscribe(callback, groups);
}

void TavikSettingsClient::Subscribe(IChangeCallback* callback, const std::string& group) {
  impl_->Subscribe(callback, GroupNameCollection{group});
}

void TavikSettingsClient::UnSubscribe(IChangeCallback* callback) {
  impl_->UnSubscribe(callback);
}

}  // namespace tavik::settings
