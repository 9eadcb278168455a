#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/Mutex.h"
#include "analytics/ProfileManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/SharedLibrary.h"
#include "analytics/TimerThread.h"
#include "motiondetection/ConfigurationServer.h"
#include "profilemanager/Profile.h"

namespace analytics {

// The state behind ProfileManager: the profile list with run states, the
// lock, the session and the motion-detection follow-up. Reference counted:
// the manager holds one reference, the motion-detection server another while
// subscribed.
//
// m_mutex is not recursive: the operations marked "locks" take it themselves
// and are never called with it held.
class ProfileManager::ProfileManagerImpl : public ReferenceCountingImpl<MultiThreadModel>,
                                           public TimerTask,
                                           public IChange {
 public:
  SCENA_BEGIN_INTERFACE_MAP(ProfileManagerImpl)
  SCENA_INTERFACE_ENTRY(IChange)
  SCENA_END_INTERFACE_MAP()

  ProfileManagerImpl();

  int LoadProfiles();
  bool CreateProfile(int& newProfileId, const std::string& name);                   // locks
  bool ExecuteProfile(int id);                                                      // locks
  bool StopProfile(int id);                                                         // locks
  std::string GetProfileName(int id);                                               // locks
  bool GetActiveRules(int id, std::vector<std::string>& rules);                     // locks
  bool GetEnginesForActiveRules(int profileId, std::vector<std::string>& engines);  // locks
  bool GetMDActiveState();
  void SubscribeMDConfiguration();
  void UnsubscribeMDConfiguration();
  RESULT OnChanged() override;
  void Execute() override;

  // For the manager's own operations, with m_mutex held.
  Mutex& GetMutex() { return m_mutex; }
  profilemanager::Profile* ProfileById(int id);
  profilemanager::Profile* ProfileByName(const std::string& name);
  profilemanager::Profile* FirstActive();
  const std::vector<profilemanager::Profile*>& Profiles() const { return m_profiles; }
  std::vector<profilemanager::Profile*>& Profiles() { return m_profiles; }
  ISession* Session() { return m_session; }
  // Saves the index; false when it cannot be written.
  bool SaveIndex();
  // Push the running profile's configuration to the session.
  void Push(profilemanager::Profile& profile);

  static std::string ProfilesDir();
  static std::string ProfilesXml();
  static bool ProfileIsRunning(const profilemanager::Profile* profile);
  static bool SceneAnalyzerSensitivityFromMotionDetection(int& panlySensitivity, int mdSensitivity);
  static const char* const kInternalProfileName;

 protected:
  ~ProfileManagerImpl() override;

 private:
  ISession* GetSession();
  static std::string GenerateProfileFileName(int profileId);
  int GenerateNewProfileId() const;
  void SetProfileMDActiveState(profilemanager::Profile* profile);
  void SetProfilesMDActiveState();
  bool HasEnoughResource(const std::vector<std::string>& activeRules,
                         const std::vector<std::string>& activeEngines);
  void SetActiveProfileSensitivity(int sensitivity);
  int GetMotionProfileId();
  int MDConfigurationChange();

  std::vector<profilemanager::Profile*> m_profiles;  // Guarded by m_mutex.
  Mutex m_mutex;
  ISession* m_session = nullptr;  // Guarded by m_mutex.
  // The session manager library's handle; the library itself is never
  // closed (code of the session may still run as the process ends).
  std::unique_ptr<SharedLibrary> m_sessionLibrary;  // Guarded by m_mutex.
  motiondetection::ConfigurationServer m_mdConfigServer;
  int m_mdSensitivity = 0;  // Guarded by m_mutex.
};

}  // namespace analytics
