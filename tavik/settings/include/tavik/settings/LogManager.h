#pragma once

#include <memory>
#include <string>

#include "tavik/settings/IChangeCallback.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings {

class TavikSettingsClient;

// Keeps the process's logging in line with one settings group, normally
// "Applications/<app>" ("log.level", "log.syslog", "log.stdout", "log.file",
// "log.syslog.ident"). A group without "log.level" first gets the defaults
// syslog on, stdout off, level 1, written back to the settings.
//
// The constructor runs on the caller's thread; reconfiguration on the
// client's notification thread. The client is not owned and must outlive the
// manager. Errors reading or merging the group leave the constructor; a
// client that refuses subscriptions is logged and logging then stays as
// configured at construction.
class LogManager {
 public:
  LogManager(TavikSettingsClient* client, const char* group);
  ~LogManager();
  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;

  class ChangeCallback : public IChangeCallback {
   public:
    ChangeCallback(TavikSettingsClient* client, const char* group);
    ~ChangeCallback() override;
    void OnChange(const GroupNameCollection& groups, const core::IniFile& ini) override;

   private:
    void Reconfigure(const core::IniFile& ini);

    core::Logger* logger_;
    TavikSettingsClient* client_;
    std::string group_;
  };

 private:
  std::unique_ptr<ChangeCallback> callback_;
};

}  // namespace tavik::settings
