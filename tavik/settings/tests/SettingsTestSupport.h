#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavik/core/ILogAppender.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/server/IRestrictedSettingsLoader.h"
#include "tavik/settings/server/ISettingsPersister.h"

namespace tavik::settings::testing {

// Polls `pred` until it holds or `limit` has passed; whether it held.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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

// Whether the thread `tid` of this process sleeps in the kernel, as a thread
// waiting for a lock does.
inline bool ThreadSleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Captures what the framework logs (at debug level and above) while it
// lives. Threads of the code under test log while the test reads: the lines
// are kept under a lock of their own.
class LogCapture : public core::ILogAppender {
 public:
  LogCapture() {
    core::Logger::AddAppender(this, false);
    core::Logger::SetLevelDefault(core::Logger::kDebug, true);
  }
  ~LogCapture() override { core::Logger::RemoveAppender(this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void AppendV(core::Logger::LogLevel, const char*, const char*, const char* format,
               va_list args) const override __attribute__((format(printf, 5, 0))) {
    char message[1024];
    message[0] = '\0';
    std::vsnprintf(message, sizeof(message), format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message);
  }

  bool Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;  // Guarded by mutex_.
};

}  // namespace tavik::settings::testing
