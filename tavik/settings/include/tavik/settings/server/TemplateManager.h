#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavik/settings/IChangeCallback.h"
#include "tavik/settings/server/TemplateProcessor.h"
#include "tavik/settings/server/ValueTransformerManager.h"

namespace tavik::core {
class Logger;
}
namespace tavik::osa {
class Process;
}

namespace tavik::settings::server {

class ProcessRunnerThread;
class SettingsManager;

// Keeps configuration files in line with the settings. A template is declared
// as the group "TavikSettings/Templates/<name>": "InputFile" and "OutputFile"
// (or the subgroup "/Files": output path = input path), the required key map
// "/Map", optional "ValueTransformer" ("xml"), "IgnoreMissingInputFiles" and
// "/PostUpdateCommands" (shell command lines, run in key order).
//
// Every template is expanded when loaded and again on each change of a group
// it reads; its commands are queued on the runner thread only when every file
// pair expanded cleanly. Each output file is replaced as a whole (temporary
// file, sync, rename), never left half-written.
//
// Declarations are read once, by the constructor, on the server's main
// thread; a template that cannot be loaded is logged and left out.
// Expansions on change run on the changing thread. The settings manager and
// the runner thread are not owned; the runner must be destroyed after
// UnsubscribeAll and before this manager.
class TemplateManager {
 public:
  static constexpr const char* kTemplatesPrefix = "TavikSettings/Templates/";

  class TemplateInstance : public IChangeCallback {
   public:
    TemplateInstance(const std::string& name, SettingsManager* settings_manager,
                     ProcessRunnerThread* runner);
    ~TemplateInstance() override;
    TemplateInstance(const TemplateInstance&) = delete;
    TemplateInstance& operator=(const TemplateInstance&) = delete;

    void OnChange(const GroupNameCollection& changed_groups,
                  const core::IniFile& settings) override;
    // Expands one pair (first: output path, second: input path); true when
    // it counts as a success.
    bool ProcessTemplatePair(const std::pair<std::string, std::string>& files) const;
    // Expands every pair, then queues the commands when all succeeded.
    void ProcessAll();

    const std::string& GetName() const { return name_; }

   private:
    friend class TemplateManager;

    std::string name_;
    core::Logger* logger_;
    SettingsManager* settings_manager_;
    ProcessRunnerThread* runner_;
    std::vector<std::pair<std::string, std::string>> files_;
    std::unique_ptr<TemplateProcessor> processor_;
    std::vector<std::unique_ptr<osa::Process>> commands_;
    bool ignore_missing_input_files_ = false;
    bool subscribed_ = false;
  };

  TemplateManager(SettingsManager* settings_manager, ProcessRunnerThread* runner);
  virtual ~TemplateManager();
  TemplateManager(const TemplateManager&) = delete;
  TemplateManager& operator=(const TemplateManager&) = delete;

  // Removes every instance from the settings manager (waiting for a
  // notification that runs now); nothing is expanded or queued afterwards.
  void UnsubscribeAll();

  static std::string GetNameFromTemplateInstance(const TemplateInstance* instance);
  // The names of the loaded templates, in group name order.
  std::vector<std::string> GetTemplateNames() const;

 private:
  void LoadTemplate(const std::string& group);

  core::Logger* logger_;
  ValueTransformerManager transformers_;
  SettingsManager* settings_manager_;
  ProcessRunnerThread* runner_;
  std::vector<std::unique_ptr<TemplateInstance>> instances_;
};

}  // namespace tavik::settings::server
