#include "tavik/settings/server/FileSystemSettingsPersister.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include "tavik/core/Logger.h"
#include "tavik/osa/AtomicFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/osa/PathUtils.h"

extern char** environ;

namespace tavik::settings::server {

namespace {

constexpr const char* kServerGroup = "TavikSettingsServer";
constexpr const char* kBaseDirsGroup = "TavikSettingsServer/BaseDirs";

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SortedFiles(const std::string& directory) {
  std::vector<std::string> entries;
  osa::FileUtils::ListFiles(directory, entries);
  std::vector<std::string> files;
  for (std::string& entry : entries) {
    if (IsRegularFile(entry)) {
      files.push_back(std::move(entry));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs one start-up script as a program of its own: the file name is never
// part of a shell command, and the script inherits only the standard
// descriptors. A script without a "#!" line cannot be started directly
// (ENOEXEC); the shell then runs it, given its path as its one argument.
void RunScript(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  if (rc == ENOEXEC) {
    static const char kShell[] = "/bin/sh";
    char* shell_argv[] = {const_cast<char*>(kShell), const_cast<char*>(path.c_str()), nullptr};
    rc = posix_spawn(&pid, kShell, &actions, nullptr, shell_argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    throw osa::Exception("Failed to launch command line: " + path);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    throw osa::Exception("Failed to launch command line: " + path);
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0) {
      throw osa::Exception(std::string("Process exited with failure status"));
    }
    return;
  }
  if (WIFSIGNALED(status)) {
    throw osa::Exception(std::string("Process was killed by a signal"));
  }
  throw osa::Exception(std::string("WIFSIGNALED and WIFEXITED are both false!"));
}

}  // namespace

FileSystemSettingsPersister::FileSystemSettingsPersister(const core::IniFile& configuration)
    : logger_(core::Logger::GetLogger("SettingsPersister")) {
  std::string data_dir = kDefaultDataDir;
  startup_dir_ = kDefaultStartupScriptsDir;
  if (configuration.HasGroup(kBaseDirsGroup)) {
    for (const auto& [key, value] : configuration[kBaseDirsGroup]) {
      default_trees_.push_back(value);
    }
  }
  configuration.TryGetValue(data_dir, kServerGroup, "DataDir");
  configuration.TryGetValue(startup_dir_, kServerGroup, "StartupScriptsDir");
  user_file_ = data_dir;
  osa::PathUtils::PathConcat(user_file_, kUserFileName);
}

FileSystemSettingsPersister::~FileSystemSettingsPersister() = default;

void FileSystemSettingsPersister::LoadDefaultSettings(SettingsCombiner& combiner) {
  if (!scripts_run_) {
    RunScripts(startup_dir_);
    scripts_run_ = true;
  }
  for (const std::string& tree : default_trees_) {
    OverlaySettingsTree(tree, combiner);
  }
}

void FileSystemSettingsPersister::LoadUserSettings(SettingsCombiner& combiner) {
  if (osa::FileUtils::FileExists(user_file_)) {
    combiner.LoadFromFile(user_file_);
  }
}

void FileSystemSettingsPersister::SaveUserSettings(const core::IniFile& settings) {
  const std::string dir = osa::PathUtils::Dirname(user_file_);
  if (!dir.empty()) {
    ::mkdir(dir.c_str(), 0755);
  }
  // Replaces the file through a synced temporary file and a rename, so a
  // power loss keeps either the old or the new settings. A daemon runs with
  // umask 0: the first file is made 0644, and every later rewrite keeps the
  // mode of the file it replaces.
  const osa::AtomicFile::Result saved =
      osa::AtomicFile::Replace(user_file_, settings.SaveToString(), std::string(), 0644);
  if (!saved.ok()) {
    logger_->Error("Failed to save user settings to %s: %s", user_file_.c_str(),
                   std::strerror(saved.error));
  }
}

void FileSystemSettingsPersister::OverlaySettingsTree(const std::string& root,
                                                      SettingsCombiner& combiner) const {
  std::vector<std::string> queue{root};
  // Directory links are followed; each directory is read once, so a link
  // back up the tree cannot make the walk endless.
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::size_t index = 0; index < queue.size(); ++index) {
    const std::string directory = queue[index];
    struct stat st {};
    if (::stat(directory.c_str(), &st) == 0 && !seen.emplace(st.st_dev, st.st_ino).second) {
      continue;
    }
    logger_->Information("Loading settings from directory %s", directory.c_str());
    for (const std::string& file : SortedFiles(directory)) {
      logger_->Information("Loading settings from file %s", file.c_str());
      combiner.LoadFromFile(file);
    }
    std::vector<std::string> dirs;
    osa::FileUtils::ListDirs(directory, dirs);
    std::sort(dirs.begin(), dirs.end());
    queue.insert(queue.end(), dirs.begin(), dirs.end());
  }
}

void FileSystemSettingsPersister::RunScripts(const std::string& directory) const {
  logger_->Information("Looking in %s for startup scripts", directory.c_str());
  if (!IsDirectory(directory)) {
    return;
  }
  for (const std::string& script : SortedFiles(directory)) {
    logger_->Information("Running script %s", script.c_str());
    try {
      RunScript(script);
    } catch (const std::exception& e) {
      logger_->Error("Startup script failed: %s", e.what());
    }
  }
}

}  // namespace tavik::settings::server
