#pragma once

#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/settings/server/ISettingsPersister.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings::server {

// The settings server's persister. Configuration (the server's INI):
//   [TavikSettingsServer] DataDir (default "/etc/tavik-settings/data"),
//                         StartupScriptsDir (default "/etc/tavik-settings/startup");
//   [TavikSettingsServer/BaseDirs] every value a default tree, in key order.
// Defaults come only from those trees, each read breadth first, the files of
// a directory in name order. The user file "settings.ini" in the data
// directory is the only file written, replaced as a whole (temporary file,
// sync, rename). Before the first default load the executable files of the
// start-up directory run once each, in name order, without arguments and
// without a shell.
//
// No lock of its own: the settings manager serialises its use.
class FileSystemSettingsPersister : public ISettingsPersister {
 public:
  static constexpr const char* kDefaultDataDir = "/etc/tavik-settings/data";
  static constexpr const char* kDefaultStartupScriptsDir = "/etc/tavik-settings/startup";
  static constexpr const char* kUserFileName = "settings.ini";

  explicit FileSystemSettingsPersister(const core::IniFile& configuration);
  ~FileSystemSettingsPersister() override;

  void LoadDefaultSettings(SettingsCombiner& combiner) override;
  void LoadUserSettings(SettingsCombiner& combiner) override;
  // Failures are logged; the change then lives in memory only.
  void SaveUserSettings(const core::IniFile& settings) override;

  const std::string& GetUserFilePath() const { return user_file_; }
  const std::string& GetStartupScriptsDir() const { return startup_dir_; }
  const std::vector<std::string>& GetDefaultTrees() const { return default_trees_; }

 private:
  void OverlaySettingsTree(const std::string& root, SettingsCombiner& combiner) const;
  void RunScripts(const std::string& directory) const;

  core::Logger* logger_;
  std::string user_file_;
  std::string startup_dir_;
  std::vector<std::string> default_trees_;
  bool scripts_run_ = false;
};

}  // namespace tavik::settings::server
