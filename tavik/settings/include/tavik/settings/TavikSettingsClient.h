#pragma once

#include <memory>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/SettingLocator.h"

namespace tavik::settings {

namespace client {
class TavikSettingsClientImpl;
}

// The one way programs read, change and follow their settings. Where the
// settings live is chosen at construction:
//   kMultiThreaded (0)          the settings server, own connection thread,
//                               reconnects, supports Subscribe;
//   kSingleThreaded (1)         the settings server, one exchange per call;
//   kLocal (2)                  an in-process store seeded from the INI given
//                               to the constructor, nothing saved;
//   kLocalSingleThreadedPipe (3), kLocalMultiThreadedPipe (4)
//                               an in-process server behind pipes (tests).
// With the environment variable TAVIK_SETTINGS_LOCALFILE set (even empty)
// every client is a local one, seeded from the given INI and then from the
// file the variable names.
//
// Changes do not wait for the server in the remote modes; reads and
// TestAndMerge do. Thread-safe; see the implementations for where callbacks
// run. Failures throw tavik::osa::Exception (LockException when no
// connection comes within 10000 ms in modes 0 and 4).
class TavikSettingsClient {
 public:
  enum OperationMode {
    kMultiThreaded = 0,
    kSingleThreaded = 1,
    kLocal = 2,
    kLocalSingleThreadedPipe = 3,
    kLocalMultiThreadedPipe = 4,
  };
  static constexpr const char* kLocalFileVariable = "TAVIK_SETTINGS_LOCALFILE";
  // Merge flag: change the live settings only, do not store.
  static constexpr unsigned kNoPersist = 1;

  // Throws "Invalid or unsupported operation mode" for another mode, and
  // "Couldn't open file <path> for reading" for a local file that cannot be
  // read.
  explicit TavikSettingsClient(OperationMode mode);
  TavikSettingsClient(OperationMode mode, const core::IniFile& local_settings);
  ~TavikSettingsClient();
  TavikSettingsClient(const TavikSettingsClient&) = delete;
  TavikSettingsClient& operator=(const TavikSettingsClient&) = delete;

  // Merges the selected groups (names or '*' patterns) into `out`.
  void GetSettings(const GroupNameCollection& groups, core::IniFile& out) const;
  void GetSettings(const std::string& group, core::IniFile& out) const;
  // "" when the group or key does not exist.
  std::string GetValue(const SettingLocator& locator) const;
  std::string GetValue(const std::string& locator) const;
  // Fetches again every group present in `ini`.
  void RefreshSettings(core::IniFile& ini) const;

  void MergeSettings(const core::IniFile& ini);
  void MergeSettings(const core::IniFile& ini, unsigned flags);
  void SetValue(const SettingLocator& locator, const std::string& value);
  void SetValue(const std::string& locator, const std::string& value);
  // Applies `merge` only when every value of `test` holds; true when applied.
  bool TestAndMerge(const core::IniFile& test, const core::IniFile& merge);
  // Replaces the selected groups as a whole by the groups of `ini`.
  void OverwriteSettings(const GroupNameCollection& groups, const core::IniFile& ini);
  void OverwriteSettings(const std::string& group, const core::IniFile& ini);
  void OverwriteSettings(const core::IniFile& ini);
  void EraseGroups(const GroupNameCollection& groups);
  void EraseGroups(const std::string& group);
  void RestoreToDefaults(const GroupNameCollection& groups);
  void RestoreToDefaults(const std::string& group);

  // The callback (not owned) must be unsubscribed, or the client destroyed,
  // before it is destroyed.
  void Subscribe(IChangeCallback* callback, const GroupNameCollection& groups);
  void Subscribe(IChangeCallback* callback, const std::string& group);
  void UnSubscribe(IChangeCallback* callback);

 private:
  void Create(OperationMode mode, const core::IniFile* local_settings);

  std::unique_ptr<client::TavikSettingsClientImpl> impl_;
};

}  // namespace tavik::settings
