#pragma once

#include <memory>
#include <string>

#include "tavik/core/IniFile.h"

namespace tavik::settings {

class TavikSettingsClient;

// One bound setting: a group and a key read into a caller's variable.
class SettingBase {
 public:
  SettingBase(const std::string& group, const std::string& key) : group_(group), key_(key) {}
  virtual ~SettingBase() = default;
  virtual void ReadSetting(const core::IniFile& ini) = 0;
  const std::string& GetGroup() const { return group_; }

 protected:
  std::string group_;
  std::string key_;
};

// int: 0, bool: false, string: "" when missing or malformed.
template <typename T>
class Setting : public SettingBase {
 public:
  Setting(const std::string& group, const std::string& key, T* variable)
      : SettingBase(group, key), variable_(variable) {}
  void ReadSetting(const core::IniFile& ini) override;

 private:
  T* variable_;
};

template <>
inline void Setting<int>::ReadSetting(const core::IniFile& ini) {
  *variable_ = ini.GetIntOrDefault(group_, key_, 0);
}
template <>
inline void Setting<bool>::ReadSetting(const core::IniFile& ini) {
  *variable_ = ini.GetBoolOrDefault(group_, key_, false);
}
template <>
inline void Setting<std::string>::ReadSetting(const core::IniFile& ini) {
  std::string value;
  ini.TryGetValue(value, group_, key_);
  *variable_ = value;
}

// Binds program variables to settings and refreshes them, on the owner's
// thread, from the changes queued since the last update. Variables are
// written only by UpdateSettings and TryUpdateSettings. The client and the
// variables are not owned. AddSetting belongs before the first update.
class SettingsWatcher {
 public:
  // Throws "client was NULL".
  explicit SettingsWatcher(TavikSettingsClient* client);
  ~SettingsWatcher();
  SettingsWatcher(const SettingsWatcher&) = delete;
  SettingsWatcher& operator=(const SettingsWatcher&) = delete;

  void AddSetting(const std::string& group, const std::string& key, std::string* variable);
  void AddSetting(const std::string& group, const std::string& key, bool* variable);
  void AddSetting(const std::string& group, const std::string& key, int* variable);
  // True when the variables were read again.
  bool UpdateSettings();
  bool TryUpdateSettings();

  class SettingsWatcherImpl;

 private:
  std::unique_ptr<SettingsWatcherImpl> impl_;
};

}  // namespace tavik::settings
