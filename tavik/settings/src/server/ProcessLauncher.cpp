#include "tavik/settings/server/ProcessLauncher.h"

#include <exception>
#include <string>

#include "DeclaredGroups.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/common/GroupNameMatcher.h"
#include "tavik/settings/server/ProcessRunnerThread.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::settings::server {

ProcessLauncher::CommandRunner::CommandRunner(ProcessRunnerThread* runner,
                                              const std::string& command_line)
    : runner_(runner), process_(std::make_unique<osa::Process>(command_line)) {}

ProcessLauncher::CommandRunner::~CommandRunner() = default;

void ProcessLauncher::CommandRunner::OnChange(const GroupNameCollection&, const core::IniFile&) {
  // Runs on the thread of the request that changed the settings: a full
  // queue is this command's problem, not the request's.
  try {
    runner_->QueueProcess(process_.get());
  } catch (const std::exception& e) {
    core::Logger::GetLogger("ProcessLauncher")
        ->Error("Failed to queue '%s': %s", process_->GetCommandLine().c_str(), e.what());
  }
}

ProcessLauncher::ProcessLauncher(SettingsManager* settings_manager,
                                 ProcessRunnerThread* runner_thread)
    : logger_(core::Logger::GetLogger("ProcessLauncher")),
      settings_manager_(settings_manager),
      runner_thread_(runner_thread) {
  Initialize();
}

ProcessLauncher::~ProcessLauncher() {
  UnsubscribeAll();
}

void ProcessLauncher::UnsubscribeAll() {
  if (!subscribed_) {
    return;
  }
  for (const auto& runner : runners_) {
    settings_manager_->Unsubscribe(runner.get());
  }
  subscribed_ = false;
}

void ProcessLauncher::Initialize() {
  core::IniFile ini;
  settings_manager_->GetGroups(ini, std::string(kCommandsPrefix) + "*");
  // A deeper group such as ".../<name>/Groups" stands for its command.
  const std::vector<std::string> commands = DeclaredGroups(ini, kCommandsPrefix);

  subscribed_ = true;
  const core::IniFile& const_ini = ini;
  for (const std::string& command : commands) {
    std::unique_ptr<CommandRunner> runner;
    common::GroupNameMatcher matcher;
    try {
      const std::string& line = const_ini.GetValue(command, "CommandLine");
      const std::string groups = command + "/Groups";
      if (const_ini.HasGroup(groups)) {
        for (const auto& [key, value] : const_ini[groups]) {
          matcher.AddNameOrPattern(value);
        }
      }
      runner = std::make_unique<CommandRunner>(runner_thread_, line);
    } catch (const std::exception& e) {
      logger_->Error("Failed to load command %s: %s", command.c_str(), e.what());
      continue;
    }
    CommandRunner* raw = runner.get();
    runners_.push_back(std::move(runner));
    settings_manager_->Subscribe(raw, matcher);
  }
}

}  // namespace tavik::settings::server
