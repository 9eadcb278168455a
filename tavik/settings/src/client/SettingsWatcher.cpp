#include "tavik/settings/SettingsWatcher.h"

#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/IniWatcher.h"

namespace tavik::settings {

class SettingsWatcher::SettingsWatcherImpl {
 public:
  explicit SettingsWatcherImpl(TavikSettingsClient* client)
      : logger_(core::Logger::GetLogger("SettingsWatcher")), watcher_(client, &copy_) {}
  virtual ~SettingsWatcherImpl() = default;

  void Add(std::unique_ptr<SettingBase> setting) {
    watcher_.AddPattern(setting->GetGroup());
    settings_.push_back(std::move(setting));
  }

  bool Read(bool updated) {
    if (!updated) {
      return false;
    }
    for (const auto& setting : settings_) {
      setting->ReadSetting(copy_);
    }
    return true;
  }

  core::Logger* logger_;
  core::IniFile copy_;
  IniWatcher watcher_;
  std::vector<std::unique_ptr<SettingBase>> settings_;
};

SettingsWatcher::SettingsWatcher(TavikSettingsClient* client)
    : impl_(std::make_unique<SettingsWatcherImpl>(client)) {}

SettingsWatcher::~SettingsWatcher() = default;

void SettingsWatcher::AddSetting(const std::string& group, const std::string& key,
                                 std::string* variable) {
  impl_->Add(std::make_unique<Setting<std::string>>(group, key, variable));
}

void SettingsWatcher::AddSetting(const std::string& group, const std::string& key, bool* variable) {
  impl_->Add(std::make_unique<Setting<bool>>(group, key, variable));
}

void SettingsWatcher::AddSetting(const std::string& group, const std::string& key, int* variable) {
  impl_->Add(std::make_unique<Setting<int>>(group, key, variable));
}

bool SettingsWatcher::UpdateSettings() {
  return impl_->Read(impl_->watcher_.Update());
}

bool SettingsWatcher::TryUpdateSettings() {
  return impl_->Read(impl_->watcher_.TryUpdate());
}

}  // namespace tavik::settings
