#pragma once

#include <memory>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/IChangeCallback.h"

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class Process;
}

namespace tavik::settings::server {

class ProcessRunnerThread;
class SettingsManager;

// Runs the commands configured in the settings when the groups they watch
// change. A command is the group "TavikSettings/Commands/<name>" with its
// shell command line in "CommandLine"; every value of
// "TavikSettings/Commands/<name>/Groups" is a group name or '*' pattern that
// starts it. The definitions are read once, by the constructor.
//
// Each command runner is subscribed to the settings manager and queues its
// process on the runner thread from the changing thread. Neither the settings
// manager nor the runner thread is owned; the runner thread must be destroyed
// after UnsubscribeAll and before this launcher.
class ProcessLauncher {
 public:
  static constexpr const char* kCommandsPrefix = "TavikSettings/Commands/";

  class CommandRunner : public IChangeCallback {
   public:
    CommandRunner(ProcessRunnerThread* runner, const std::string& command_line);
    ~CommandRunner() override;
    void OnChange(const GroupNameCollection& groups, const core::IniFile& ini) override;
    osa::Process* GetProcess() const { return process_.get(); }

   private:
    ProcessRunnerThread* runner_;
    std::unique_ptr<osa::Process> process_;
  };

  ProcessLauncher(SettingsManager* settings_manager, ProcessRunnerThread* runner_thread);
  // Unsubscribes (when not done yet) and deletes the command runners.
  virtual ~ProcessLauncher();
  ProcessLauncher(const ProcessLauncher&) = delete;
  ProcessLauncher& operator=(const ProcessLauncher&) = delete;

  // Removes every command runner from the settings manager, waiting for a
  // notification that runs now; no command is queued afterwards.
  void UnsubscribeAll();
  // The number of commands that were loaded.
  std::size_t GetCommandCount() const { return runners_.size(); }

 private:
  void Initialize();

  core::Logger* logger_;
  SettingsManager* settings_manager_;
  ProcessRunnerThread* runner_thread_;
  std::vector<std::unique_ptr<CommandRunner>> runners_;
  bool subscribed_ = false;
};

}  // namespace tavik::settings::server
