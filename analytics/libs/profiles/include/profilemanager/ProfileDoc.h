#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace analytics {
class ProfileDoc;
}

namespace profilemanager {

// One stored profile file, parsed when constructed and edited in memory until
// Save. A file that does not parse gives an empty document: getters return
// "", false or nothing, setters change nothing. One thread at a time.
class ProfileDoc {
 public:
  explicit ProfileDoc(const std::string& path);
  ~ProfileDoc();
  ProfileDoc(const ProfileDoc&) = delete;
  ProfileDoc& operator=(const ProfileDoc&) = delete;

  // Replaces `filename` (or the file it was read from when empty) atomically;
  // false when nothing could be written.
  bool Save(const std::string& filename);

  std::string GetProfileName();
  // Nothing for an empty name or a profile without the item.
  void SetProfileName(const std::string& name);
  std::string GetCameraPreset();
  void SetCameraPreset(const std::string& preset);
  // The behaviour's "ActiveBehaviors" item read as 0 or 1.
  bool GetActiveStatus(const std::string& id);
  // Sets the item, adding it when missing (not when the profile has no
  // "ActiveBehaviors"). Always true.
  bool SetActiveStatus(const std::string& id, bool active);
  std::string GetConfig();
  std::list<std::string> GetEngines();
  std::list<std::string> GetRules();
  // The stored file's root and container with only that module's entries,
  // as indented text; "" when the module is absent.
  std::string GetEngineConfig(const std::string& engineId);
  std::string GetRuleConfig(const std::string& ruleId);
  bool GetEngineParameter(const std::string& engineId, const std::string& parameterName,
                          int& value);
  // Only an existing parameter is set.
  bool SetEngineParameter(const std::string& engineId, const std::string& parameterName, int value);
  // Replaces the engine's modules by those of `config`; false (unchanged)
  // when it holds none or the profile has no engines container. Throws
  // analytics::ClientFault "Invalid Engine configuration" when it does not
  // parse.
  bool SetEngineConfig(const std::string& engineId, const std::string& config);
  // Removes the rule (and its activity) and appends the modules of `config`.
  // Throws analytics::ClientFault "Invalid behavior configuration" when it
  // does not parse.
  bool SetRuleConfig(const std::string& ruleId, const std::string& config);
  bool DeleteRules(const std::string& ruleId);
  // "" removes every engine module.
  bool DeleteEngine(const std::string& engineId);

  // Writes directory + configFileName from the default profile, named
  // profileName when it is not empty. False when the default profile cannot
  // be read or the file cannot be written.
  static bool CreateDoc(const std::string& directory, const std::string& profileName,
                        const std::string& configFileName, const std::string& defaultProfilePath);
  // The profile without the rules not listed, as indented text.
  static bool RemoveInactiveRules(const std::string& path,
                                  const std::vector<std::string>& activeRules, std::string& config);

 private:
  std::string ModuleConfig(const std::string& container, const std::string& element,
                           const std::string& id);

  const std::string m_path;
  std::unique_ptr<analytics::ProfileDoc> m_doc;
};

}  // namespace profilemanager
