#pragma once

#include <string>
#include <vector>

namespace analytics {

struct ProfileSummary {
  int id = -1;
  std::string name;
  std::string preset;
  bool active = false;
};
using ProfileSummaries = std::vector<ProfileSummary>;

// The stored analytics profiles and the one that runs in the analytics
// session. Construction loads the store, runs the profile the index marks
// active (or the internal motion-detection profile when the camera's motion
// detection is on), starts the timer thread and follows the camera's
// motion-detection settings.
//
// Thread-safe: every operation takes one non-recursive lock. Failures are
// ClientFault (the request is wrong) and AnalyticsFault (the system cannot
// carry it out) of analytics/ProfileFaults.h, with the text the SOAP service
// returns.
class ProfileManager {
 public:
  static const int INVALID_PROFILE_ID = -1;

  ProfileManager();
  ~ProfileManager();
  ProfileManager(const ProfileManager&) = delete;
  ProfileManager& operator=(const ProfileManager&) = delete;

  // Appends (the vector is not cleared).
  bool GetProfileList(std::vector<ProfileSummary>& profiles) const;
  bool GetActiveProfile(int& id) const;
  bool CreateProfile(int& id, const std::string& name);
  bool DeleteProfile(int id);
  bool ExecuteProfile(int id);
  // -1 stops the active profile, if any.
  bool StopProfile(int id);
  bool AlgorithmControl(int code);
  std::string GetProfileName(int id);
  bool GetMDActiveState();
  bool GetActiveRules(int id, std::vector<std::string>& rules);

  bool SetProfileName(int id, const std::string& name);
  std::string GetCameraPreset(int id);
  bool SetCameraPreset(int id, const std::string& preset);
  std::string GetConfig(int id);
  bool GetEngines(int id, std::vector<std::string>& engines);
  bool GetRules(int id, std::vector<std::string>& rules);
  bool GetEngineConfig(int id, const std::string& engineId, std::string& config);
  bool SetEngineConfig(int id, const std::string& engineId, const std::string& config);
  bool SetEngineConfig(int id, const std::string& engineId, const std::string& config,
                       const std::string& profileName, const std::string& cameraPreset);
  bool DeleteEngine(int id, const std::string& engineId);
  bool AddRule(int id, const std::string& ruleId);
  bool DeleteRule(int id, const std::string& ruleId);
  bool GetRuleConfig(int id, const std::string& ruleId, std::string& config, bool& active);
  bool SetRuleConfig(int id, const std::string& ruleId, const std::string& config, bool active);

  class ProfileManagerImpl;

 private:
  ProfileManagerImpl* m_impl;
};

}  // namespace analytics
