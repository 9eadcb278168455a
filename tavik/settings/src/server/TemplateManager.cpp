#include "tavik/settings/server/TemplateManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <sstream>

#include "DeclaredGroups.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/AtomicFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/FileUtils.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/server/ProcessRunnerThread.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::settings::server {

namespace {

// Reads through a close-on-exec descriptor: commands start on another thread
// at any time and must not inherit the server's files.
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

TemplateManager::TemplateInstance::TemplateInstance(const std::string& name,
                                                    SettingsManager* settings_manager,
                                                    ProcessRunnerThread* runner)
    : name_(name),
      logger_(core::Logger::GetLogger("Template-" + name)),
      settings_manager_(settings_manager),
      runner_(runner) {}

TemplateManager::TemplateInstance::~TemplateInstance() {
  if (subscribed_) {
    settings_manager_->Unsubscribe(this);
  }
}

void TemplateManager::TemplateInstance::OnChange(const GroupNameCollection&, const core::IniFile&) {
  // Runs on the thread of the request that changed the settings: a failure
  // here is this template's, not the request's.
  try {
    ProcessAll();
  } catch (const std::exception& e) {
    logger_->Error("Failed to update template %s: %s", name_.c_str(), e.what());
  }
}

bool TemplateManager::TemplateInstance::ProcessTemplatePair(
    const std::pair<std::string, std::string>& files) const {
  const std::string& output = files.first;
  const std::string& input = files.second;
  if (ignore_missing_input_files_ && !osa::FileUtils::FileExists(input)) {
    logger_->Debug("Ignoring missing input file %s", input.c_str());
    return true;
  }
  logger_->Information("Expanding template: %s -> %s", input.c_str(), output.c_str());

  std::ostringstream out;
  bool ok = false;
  std::string text;
  const bool input_read = ReadWholeFile(input, text);
  if (!input_read) {
    out << "*** ERROR: Failed to open input file \"" << input << "\"";
  } else {
    std::istringstream in(text);
    core::IniFile values;
    settings_manager_->GetGroups(values, processor_->Groups());
    ok = processor_->Process(in, out, values);
  }
  // The new output replaces the old one only when complete, so readers never
  // see a half-written file; a file made anew is 0644 even under the
  // daemon's umask 0.
  const osa::AtomicFile::Result written =
      osa::AtomicFile::Replace(output, out.str(), std::string(), 0644);
  if (!written.opened) {
    logger_->Error("Failed to create output file \"%s\" (%s)", output.c_str(),
                   std::strerror(written.error));
    return false;
  }
  if (!input_read) {
    logger_->Error("Failed to open input file \"%s\"", input.c_str());
  }
  if (!written.ok()) {
    logger_->Error("Failed to write output file \"%s\": %s", output.c_str(),
                   std::strerror(written.error));
    return false;
  }
  return ok;
}

void TemplateManager::TemplateInstance::ProcessAll() {
  bool all_ok = true;
  for (const auto& pair : files_) {
    if (!ProcessTemplatePair(pair)) {
      all_ok = false;
    }
  }
  if (!all_ok) {
    if (!commands_.empty()) {
      logger_->Error("Not running post commands due to template expansion errors");
    }
    return;
  }
  for (const auto& command : commands_) {
    try {
      runner_->QueueProcess(command.get());
    } catch (const std::exception& e) {
      logger_->Error("Failed to queue '%s': %s", command->GetCommandLine().c_str(), e.what());
    }
  }
}

TemplateManager::TemplateManager(SettingsManager* settings_manager, ProcessRunnerThread* runner)
    : logger_(core::Logger::GetLogger("TemplateManager")),
      settings_manager_(settings_manager),
      runner_(runner) {
  core::IniFile ini;
  settings_manager_->GetGroups(ini, std::string(kTemplatesPrefix) + "*");
  const std::vector<std::string> groups = DeclaredGroups(ini, kTemplatesPrefix);
  for (const std::string& group : groups) {
    try {
      LoadTemplate(group);
    } catch (const std::exception& e) {
      logger_->Error("Failed to load template %s: %s", group.c_str(), e.what());
    }
  }
}

void TemplateManager::LoadTemplate(const std::string& group) {
  core::IniFile fetched;
  settings_manager_->GetGroups(fetched, group + "*");
  const core::IniFile& ini = fetched;

  auto instance = std::make_unique<TemplateInstance>(group.substr(group.rfind('/') + 1),
                                                     settings_manager_, runner_);
  const core::IniFile::Group& key_map = ini[group + "/Map"];
  const IValueTransformer* transformer = nullptr;
  std::string transformer_name;
  if (ini.TryGetValue(transformer_name, group, "ValueTransformer")) {
    transformer = transformers_.GetValueTransformer(transformer_name);
    if (transformer == nullptr) {
      throw osa::Exception("Unknown ValueTransformer type " + transformer_name);
    }
  }
  instance->processor_ = std::make_unique<TemplateProcessor>(
      std::map<std::string, std::string>(key_map.begin(), key_map.end()), transformer);
  instance->ignore_missing_input_files_ =
      ini.GetBoolOrDefault(group, "IgnoreMissingInputFiles", false);

  const bool has_input = ini.HasValue(group, "InputFile");
  const bool has_output = ini.HasValue(group, "OutputFile");
  const std::string files_group = group + "/Files";
  const bool has_files = ini.HasGroup(files_group);
  if (!has_input && !has_output) {
    if (!has_files) {
      throw osa::Exception(std::string("No template files were specified"));
    }
    for (const auto& [output, input] : ini[files_group]) {
      instance->files_.emplace_back(output, input);
    }
  } else if (has_files) {
    throw osa::Exception(
        std::string("The Files subgroup and InputFile/OutputFile are mutually exclusive"));
  } else if (!has_input || !has_output) {
    throw osa::Exception(std::string(
        "If either InputFile or OutputFile is specified, then the other must be as well"));
  } else {
    instance->files_.emplace_back(ini.GetValue(group, "OutputFile"),
                                  ini.GetValue(group, "InputFile"));
  }

  const std::string commands_group = group + "/PostUpdateCommands";
  if (ini.HasGroup(commands_group)) {
    for (const auto& [key, line] : ini[commands_group]) {
      instance->commands_.push_back(std::make_unique<osa::Process>(line));
    }
  }

  instance->ProcessAll();
  settings_manager_->Subscribe(instance.get(), instance->processor_->Groups());
  instance->subscribed_ = true;
  instances_.push_back(std::move(instance));
}

TemplateManager::~TemplateManager() {
  instances_.clear();
}

void TemplateManager::UnsubscribeAll() {
  for (const auto& instance : instances_) {
    if (instance->subscribed_) {
      settings_manager_->Unsubscribe(instance.get());
      instance->subscribed_ = false;
    }
  }
}

std::string TemplateManager::GetNameFromTemplateInstance(const TemplateInstance* instance) {
  return instance->GetName();
}

std::vector<std::string> TemplateManager::GetTemplateNames() const {
  std::vector<std::string> names;
  std::transform(instances_.begin(), instances_.end(), std::back_inserter(names),
                 [](const auto& instance) { return GetNameFromTemplateInstance(instance.get()); });
  return names;
}

}  // namespace tavik::settings::server
