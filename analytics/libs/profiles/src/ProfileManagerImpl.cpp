#include "ProfileManagerImpl.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "analytics/Manifest.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"
#include "analytics/ProfileFaults.h"
#include "analytics/Settings.h"
#include "analytics/SharedLibrary.h"
#include "motiondetection/Configuration.h"
#include "profilemanager/ProfileDoc.h"
#include "profilemanager/ProfilesDoc.h"

namespace analytics {
namespace {

constexpr const char* kSceneAnalyzerId = "com.vantrel.engine.sceneanalyzer";
constexpr const char* kMotionDetectionId = "com.vantrel.rule.motiondetection";
constexpr const char* kSensitivity = "Sensitivity";
constexpr const char* kSessionLibrary = "libscena-sessions";
constexpr unsigned kDefaultMaxProfiles = 25;

typedef RESULT (*CREATE_SESSION)(ISession** session);

using profilemanager::Profile;
using Lock = AutoLock<Mutex>;

unsigned MaxProfiles() {
  const std::string text = Settings::GetValue("/analyticSettings/maxProfiles");
  if (text.empty())
    return kDefaultMaxProfiles;
  // A value that is not a decimal number keeps the default.
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  return end == text.c_str() || *end != '\0' ? kDefaultMaxProfiles : static_cast<unsigned>(value);
}

}  // namespace

const char* const ProfileManager::ProfileManagerImpl::kInternalProfileName =
    "Internal_motion_detection";

ProfileManager::ProfileManagerImpl::ProfileManagerImpl() : m_mutex(true) {}

ProfileManager::ProfileManagerImpl::~ProfileManagerImpl() {
  std::cout << "ProfileManager::ProfileManagerImpl::~ProfileManagerImpl()" << std::endl;
  try {
    // The timer thread must not run a task that is gone.
    TimerThread::Instance()->Unregister(this);
    Lock lock(m_mutex, true);
    for (Profile* profile : m_profiles)
      delete profile;
    m_profiles.clear();
    if (m_session != nullptr) {
      m_session->Stop();
      m_session->Release();
      m_session = nullptr;
    }
  } catch (...) {
  }
}

std::string ProfileManager::ProfileManagerImpl::ProfilesDir() {
  return Settings::GetValue("/analyticSettings/profilesDir");
}

std::string ProfileManager::ProfileManagerImpl::ProfilesXml() {
  return Settings::GetValue("/analyticSettings/profilesXML");
}

bool ProfileManager::ProfileManagerImpl::ProfileIsRunning(const Profile* profile) {
  return profile != nullptr && (profile->State() == profilemanager::PS_Starting ||
                                profile->State() == profilemanager::PS_Running);
}

bool ProfileManager::ProfileManagerImpl::SceneAnalyzerSensitivityFromMotionDetection(
    int& panlySensitivity, int mdSensitivity) {
  if (mdSensitivity < 1 || mdSensitivity > 100)
    return false;
  panlySensitivity = mdSensitivity / 10;
  if (panlySensitivity == 0)
    panlySensitivity = 1;
  return true;
}

Profile* ProfileManager::ProfileManagerImpl::ProfileById(int id) {
  for (Profile* profile : m_profiles) {
    if (profile->Id() == id)
      return profile;
  }
  return nullptr;
}

Profile* ProfileManager::ProfileManagerImpl::ProfileByName(const std::string& name) {
  for (Profile* profile : m_profiles) {
    if (profile->Name() == name)
      return profile;
  }
  return nullptr;
}

Profile* ProfileManager::ProfileManagerImpl::FirstActive() {
  for (Profile* profile : m_profiles) {
    if (ProfileIsRunning(profile))
      return profile;
  }
  return nullptr;
}

bool ProfileManager::ProfileManagerImpl::SaveIndex() {
  return profilemanager::ProfilesDoc::Save(m_profiles, ProfilesXml());
}

void ProfileManager::ProfileManagerImpl::Push(Profile& profile) {
  if (profile.Running() && m_session != nullptr) {
    m_session->SetConfiguration(profile.Config());
  }
}

std::string ProfileManager::ProfileManagerImpl::GenerateProfileFileName(int profileId) {
  return "profile-" + std::to_string(profileId) + ".xml";
}

int ProfileManager::ProfileManagerImpl::GenerateNewProfileId() const {
  int largest = -1;
  for (const Profile* profile : m_profiles)
    largest = std::max(largest, profile->Id());
  return largest + 1;
}

int ProfileManager::ProfileManagerImpl::LoadProfiles() {
  const std::string path = ProfilesXml();
  std::cout << "Profiles path: " << path << std::endl;
  std::vector<Profile*> active;
  const bool loaded = profilemanager::ProfilesDoc::Load(path, m_profiles, active);
  SetProfilesMDActiveState();
  if (!loaded)
    return INVALID_PROFILE_ID;
  if (!active.empty())
    return active.front()->Id();
  return GetMDActiveState() ? GetMotionProfileId() : INVALID_PROFILE_ID;
}

ISession* ProfileManager::ProfileManagerImpl::GetSession() {
  if (m_session != nullptr)
    return m_session;
  // Never closed: the session lives in it for the life of the process.
  auto library = std::make_unique<SharedLibrary>();
  if (library->Open(kSessionLibrary + SharedLibrary::GetFileExtension(), 1) != 0) {
    std::cerr << "ERROR: " << library->Error() << std::endl;
    return nullptr;
  }
  auto create = reinterpret_cast<CREATE_SESSION>(library->GetSymbol("CreateSession"));
  m_sessionLibrary = std::move(library);
  if (create == nullptr)
    return nullptr;
  create(&m_session);
  return m_session;
}

bool ProfileManager::ProfileManagerImpl::CreateProfile(int& newProfileId, const std::string& name) {
  newProfileId = INVALID_PROFILE_ID;
  if (name.empty())
    throw ClientFault("Invalid profile name");
  Lock lock(m_mutex, true);
  if (ProfileByName(name) != nullptr)
    throw ClientFault("Profile name is already used");
  const unsigned limit = MaxProfiles();
  if (m_profiles.size() >= limit) {
    const std::string text =
        "The number of profiles exceeds the max allowed (" + std::to_string(limit) + ")";
    throw ClientFault(text.c_str());
  }
  newProfileId = GenerateNewProfileId();
  const std::string fileName = GenerateProfileFileName(newProfileId);
  const std::string dir = ProfilesDir();
  if (!profilemanager::ProfileDoc::CreateDoc(
          dir, name, fileName, Settings::GetValue("/analyticSettings/defaultProfile"))) {
    throw AnalyticsFault("Internal Error");
  }
  auto* profile = new Profile(newProfileId);
  profile->FileName(fileName);
  SetProfileMDActiveState(profile);
  m_profiles.push_back(profile);
  if (!SaveIndex()) {
    // Nothing is kept that the index would not know of.
    m_profiles.pop_back();
    ::unlink(profile->FullPath().c_str());
    delete profile;
    throw AnalyticsFault("Internal Error");
  }
  return true;
}

bool ProfileManager::ProfileManagerImpl::GetEnginesForActiveRules(
    int profileId, std::vector<std::string>& engines) {
  Lock lock(m_mutex, true);
  Profile* profile = ProfileById(profileId);
  if (profile == nullptr)
    throw ClientFault("Invalid profile id");
  ProfileDoc doc;
  if (!doc.ParseFile(profile->FullPath()))
    return false;
  std::set<std::string> unique;
  PluginManager plugins;
  for (const std::string& rule : doc.ActiveRules()) {
    std::unique_ptr<DocumentNode> module(doc.SelectRule(rule));
    if (!module)
      continue;
    Manifest manifest;
    plugins.GetManifest(manifest, rule);
    for (const std::string& engine : manifest.Dependencies())
      unique.insert(engine);
  }
  engines.insert(engines.end(), unique.begin(), unique.end());
  return true;
}

bool ProfileManager::ProfileManagerImpl::GetActiveRules(int id, std::vector<std::string>& rules) {
  Lock lock(m_mutex, true);
  Profile* profile = ProfileById(id);
  if (profile == nullptr)
    throw ClientFault("Invalid profile id");
  ProfileDoc doc;
  if (!doc.ParseFile(profile->FullPath()))
    return false;
  const std::list<std::string> active = doc.ActiveRules();
  rules.assign(active.begin(), active.end());
  return true;
}

bool ProfileManager::ProfileManagerImpl::HasEnoughResource(
    const std::vector<std::string>& activeRules, const std::vector<std::string>& activeEngines) {
  std::uint32_t activeReq = 0;
  std::uint32_t maxSelectCount =
      static_cast<std::uint32_t>(Settings::GetValue("//maxSelectableRules/numberOfCount", 2));
  const bool countOnlyConfigurable =
      Settings::GetValue("//maxSelectableRules/countOnlyConfigurable", 0) != 0;
  const std::list<std::string> nonUserConfigurables =
      Settings::GetValues("//nonUserConfigurableRules/id");
  std::uint32_t numSelectRules = 0;
  PluginManager plugins;
  for (const std::string& id : activeRules) {
    Manifest manifest;
    plugins.GetManifest(manifest, id);
    activeReq += manifest.ResourceRequirement();
    bool listed = false;
    for (const std::string& other : nonUserConfigurables)
      listed = listed || other == manifest.Id();
    if (!listed)
      ++numSelectRules;
  }
  if (!countOnlyConfigurable && GetMDActiveState())
    --maxSelectCount;
  for (const std::string& id : activeEngines) {
    Manifest manifest;
    plugins.GetManifest(manifest, id);
    activeReq += manifest.ResourceRequirement();
  }
  const std::uint32_t maxResource = Settings::MaxResource();
  std::printf(" activereq= %u max resource= %u activerule= %u maxselect= %u\n", activeReq,
              maxResource, numSelectRules, maxSelectCount);
  return activeReq <= maxResource && numSelectRules <= maxSelectCount;
}

bool ProfileManager::ProfileManagerImpl::ExecuteProfile(int id) {
  std::vector<std::string> engines, rules;
  GetEnginesForActiveRules(id, engines);
  GetActiveRules(id, rules);
  Lock lock(m_mutex, true);
  Profile* profile = ProfileById(id);
  if (profile == nullptr)
    throw ClientFault("Invalid profile id");
  if (ProfileIsRunning(profile))
    return true;
  SetProfileMDActiveState(profile);
  if (!HasEnoughResource(rules, engines)) {
    std::cout << "no enough resouce" << std::endl;
    throw AnalyticsFault("No enough resource to run profile");
  }
  Profile* other = FirstActive();
  if (other == nullptr) {
    ISession* session = GetSession();
    if (session == nullptr)
      throw AnalyticsFault("Internal Error");
    profile->State(profilemanager::PS_Starting);
    session->SetConfiguration(profile->Config());
    session->Start();
    profile->State(profilemanager::PS_Running);
  } else {
    other->State(profilemanager::PS_Stopping);
    profile->State(profilemanager::PS_Starting);
    ISession* session = GetSession();
    if (session == nullptr) {
      other->State(profilemanager::PS_Running);
      profile->State(profilemanager::PS_Stopped);
      throw AnalyticsFault("Internal Error");
    }
    // The running session switches to the new profile's modules.
    session->SetConfiguration(profile->Config());
    other->State(profilemanager::PS_Stopped);
    profile->State(profilemanager::PS_Running);
  }
  if (!SaveIndex()) {
    std::cerr << "ProfileManager: the profiles index could not be written" << std::endl;
  }
  return true;
}

bool ProfileManager::ProfileManagerImpl::StopProfile(int id) {
  Lock lock(m_mutex, true);
  Profile* profile = nullptr;
  if (id == INVALID_PROFILE_ID) {
    profile = FirstActive();
  } else {
    profile = ProfileById(id);
    if (profile == nullptr)
      throw ClientFault("Invalid profile id");
  }
  if (ProfileIsRunning(profile)) {
    profile->State(profilemanager::PS_Stopping);
    if (m_session != nullptr)
      m_session->Stop();
    profile->State(profilemanager::PS_Stopped);
    if (!SaveIndex()) {
      std::cerr << "ProfileManager: the profiles index could not be written" << std::endl;
    }
  }
  return true;
}

std::string ProfileManager::ProfileManagerImpl::GetProfileName(int id) {
  Lock lock(m_mutex, true);
  Profile* profile = ProfileById(id);
  if (profile == nullptr)
    throw ClientFault("Invalid profile id");
  return profilemanager::ProfileDoc(profile->FullPath()).GetProfileName();
}

bool ProfileManager::ProfileManagerImpl::GetMDActiveState() {
  motiondetection::Configuration config;
  m_mdConfigServer.GetConfiguration(config);
  return config.Enabled();
}

void ProfileManager::ProfileManagerImpl::SetProfileMDActiveState(Profile* profile) {
  if (profile == nullptr)
    return;
  const bool enabled = GetMDActiveState();
  profilemanager::ProfileDoc doc(profile->FullPath());
  if (doc.GetActiveStatus(kMotionDetectionId) != enabled) {
    doc.SetActiveStatus(kMotionDetectionId, enabled);
    doc.Save("");
  }
}

void ProfileManager::ProfileManagerImpl::SetProfilesMDActiveState() {
  const bool enabled = GetMDActiveState();
  for (Profile* profile : m_profiles) {
    profilemanager::ProfileDoc doc(profile->FullPath());
    if (doc.GetActiveStatus(kMotionDetectionId) != enabled) {
      doc.SetActiveStatus(kMotionDetectionId, enabled);
      doc.Save("");
    }
  }
}

int ProfileManager::ProfileManagerImpl::GetMotionProfileId() {
  int id = INVALID_PROFILE_ID;
  try {
    {
      Lock lock(m_mutex, true);
      for (Profile* profile : m_profiles) {
        if (profile->Name() == kInternalProfileName) {
          id = profile->Id();
          break;
        }
      }
    }
    if (id == INVALID_PROFILE_ID)
      CreateProfile(id, kInternalProfileName);
  } catch (...) {
    std::printf("ProfileManager::ProfileManagerImpl::GetMotionProfileId exception id= %d\n", id);
  }
  return id;
}

void ProfileManager::ProfileManagerImpl::SubscribeMDConfiguration() {
  m_mdConfigServer.Subscribe(this);
}

void ProfileManager::ProfileManagerImpl::UnsubscribeMDConfiguration() {
  m_mdConfigServer.Unsubscribe(this);
}

RESULT ProfileManager::ProfileManagerImpl::OnChanged() {
  TimerThread::Instance()->Register(TimeStamp::Now() + 100, this);
  std::cout << "finish motion detection onchange callback" << std::endl;
  return A_OK;
}

void ProfileManager::ProfileManagerImpl::Execute() {
  MDConfigurationChange();
}

int ProfileManager::ProfileManagerImpl::MDConfigurationChange() {
  motiondetection::Configuration config;
  m_mdConfigServer.GetConfiguration(config);
  const bool enabled = config.Enabled();
  try {
    Lock lock(m_mutex, true);
    Profile* active = FirstActive();
    if (active == nullptr) {
      if (enabled) {
        lock.Unlock();
        ExecuteProfile(GetMotionProfileId());
        lock.Lock();
      }
    } else {
      profilemanager::ProfileDoc doc(active->FullPath());
      if (doc.GetActiveStatus(kMotionDetectionId) != enabled) {
        std::printf("active profile found, motion detection state change active= %d\n",
                    enabled ? 1 : 0);
        doc.SetActiveStatus(kMotionDetectionId, enabled);
        doc.Save("");
        if (m_session != nullptr)
          m_session->SetConfiguration(active->Config());
      }
      if (!enabled && active->Name() == kInternalProfileName) {
        const int id = active->Id();
        lock.Unlock();
        StopProfile(id);
        lock.Lock();
      }
    }
    SetProfilesMDActiveState();
  } catch (const ClientFault& fault) {
    std::printf("MDConfigurationChange exception ClientFault: %s\n", fault.what());
  } catch (...) {
    std::printf("MDConfigurationChange exception\n");
  }
  if (!enabled) {
    std::cout << "ProfileManager::ProfileManagerImpl::OnChanged(void) - service is not enabled"
              << std::endl;
    return A_OK;
  }
  const motiondetection::Regions regions = config.GetRegions();
  if (regions.empty()) {
    std::cout << "ProfileManager::ProfileManagerImpl::OnChanged(void) - regions is empty"
              << std::endl;
    return F_INVALID_ARGS;
  }
  int mapped = 0;
  const int sensitivity = regions.front().Sensitivity();
  if (SceneAnalyzerSensitivityFromMotionDetection(mapped, sensitivity)) {
    Lock lock(m_mutex, true);
    if (sensitivity != m_mdSensitivity) {
      m_mdSensitivity = sensitivity;
      SetActiveProfileSensitivity(mapped);
    }
  }
  return A_OK;
}

void ProfileManager::ProfileManagerImpl::SetActiveProfileSensitivity(int sensitivity) {
  std::cout << "ProfileManager::ProfileManagerImpl::SetActiveProfileSensitivity(void) - "
               "sensitivity = "
            << sensitivity << std::endl;
  Profile* active = FirstActive();
  if (active == nullptr)
    return;
  profilemanager::ProfileDoc doc(active->FullPath());
  if (doc.GetEngineConfig(kSceneAnalyzerId).empty()) {
    std::cout << "ProfileManager::ProfileManagerImpl::SetActiveProfileSensitivity(void) - scene "
                 "analyzer config is empty"
              << std::endl;
    return;
  }
  int value = 0;
  if (doc.GetEngineParameter(kSceneAnalyzerId, kSensitivity, value) && value == sensitivity) {
    return;
  }
  doc.SetEngineParameter(kSceneAnalyzerId, kSensitivity, sensitivity);
  doc.Save("");
  if (m_session != nullptr)
    m_session->SetConfiguration(active->Config());
}

}  // namespace analytics
