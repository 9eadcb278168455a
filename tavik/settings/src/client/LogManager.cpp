#include "tavik/settings/LogManager.h"

#include <exception>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::settings {

LogManager::ChangeCallback::ChangeCallback(TavikSettingsClient* client, const char* group)
    : logger_(core::Logger::GetLogger("LogManager")), client_(client), group_(group) {
  core::IniFile ini;
  client_->GetSettings(group_, ini);
  if (!ini.HasValue(group_, "log.level")) {
    ini.SetValue(group_, "log.syslog", "true");
    ini.SetValue(group_, "log.stdout", "false");
    ini.SetValue(group_, "using_defs", "false");
    ini.SetInt(group_, "log.level", 1);
    client_->MergeSettings(ini);
  }
  Reconfigure(ini);
  try {
    client_->Subscribe(this, group_);
  } catch (const std::exception&) {
    logger_->Error(
        "Failed to subscribe to log settings - probably created TavikSettingsClient in "
        "SingleThreaded mode instead of MultiThreaded");
  }
}

LogManager::ChangeCallback::~ChangeCallback() {
  client_->UnSubscribe(this);
}

void LogManager::ChangeCallback::OnChange(const GroupNameCollection&, const core::IniFile& ini) {
  Reconfigure(ini);
}

void LogManager::ChangeCallback::Reconfigure(const core::IniFile& ini) {
  logger_->Information("Reconfiguring logging");
  core::Logger::ClearAppenders();
  core::Logger::ConfigureLogging(ini, group_);
  std::string file;
  if (ini.TryGetValue(file, group_, "log.file")) {
    core::Logger::ModifyLogRotateConf(file, group_);
  }
  logger_->Information("Finished reconfiguring logging");
}

LogManager::LogManager(TavikSettingsClient* client, const char* group)
    : callback_(std::make_unique<ChangeCallback>(client, group)) {}

LogManager::~LogManager() = default;

}  // namespace tavik::settings
