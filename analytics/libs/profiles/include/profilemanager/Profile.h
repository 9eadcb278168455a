#pragma once

#include <list>
#include <string>

namespace profilemanager {

enum ProfileState { PS_Stopped = 0, PS_Starting = 1, PS_Running = 2, PS_Stopping = 3 };

// The profile manager's record of one stored profile. The document getters
// read the profile file (profiles folder + file name) afresh each time.
class Profile {
 public:
  Profile() = default;
  explicit Profile(int id) : m_id(id) {}

  int Id() const { return m_id; }
  void Id(int id) { m_id = id; }
  const std::string& FileName() const { return m_fileName; }
  void FileName(const std::string& fileName) { m_fileName = fileName; }
  ProfileState State() const { return m_state; }
  void State(ProfileState state) { m_state = state; }
  bool Running() const { return m_state == PS_Running; }

  // The profiles folder ("/analyticSettings/profilesDir") + the file name.
  std::string FullPath() const;
  std::string Config() const;
  std::string Name() const;
  std::string CameraPreset() const;
  std::list<std::string> Rules() const;
  std::string RuleConfig(const std::string& ruleId) const;
  // Applied to a copy of the file that is not written back: the stored
  // profile does not change.
  bool RuleConfig(const std::string& ruleId, const std::string& config) const;
  bool DeleteRule(const std::string& ruleId) const;

 private:
  ProfileState m_state = PS_Stopped;
  int m_id = -1;
  std::string m_fileName;
};

}  // namespace profilemanager
