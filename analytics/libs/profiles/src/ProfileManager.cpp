#include "analytics/ProfileManager.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "ProfileManagerImpl.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileFaults.h"
#include "analytics/TimerThread.h"
#include "profilemanager/ProfileDoc.h"
#include "profilemanager/ProfilesDoc.h"

namespace analytics {
namespace {

using profilemanager::Profile;
using Lock = AutoLock<Mutex>;
using Impl = ProfileManager::ProfileManagerImpl;

bool Supported(const std::string& id, bool rule) {
  if (id.empty())
    return false;
  ManifestArray manifests;
  PluginManager plugins;
  if (rule) {
    plugins.GetRulesManifests(manifests);
  } else {
    plugins.GetEnginesManifests(manifests);
  }
  for (const Manifest& manifest : manifests) {
    if (manifest.Id() == id)
      return true;
  }
  return false;
}

bool RuleSupported(const std::string& id) {
  return Supported(id, true);
}
bool EngineSupported(const std::string& id) {
  return Supported(id, false);
}

Profile& LookUp(Impl& impl, int id) {
  Profile* profile = impl.ProfileById(id);
  if (profile == nullptr)
    throw ClientFault("Invalid profile id");
  return *profile;
}

// A document that cannot be written is a failure of the request.
void SaveDocument(profilemanager::ProfileDoc& doc) {
  if (!doc.Save(""))
    throw AnalyticsFault("Internal Error");
}

}  // namespace

ProfileManager::ProfileManager() : m_impl(new ProfileManagerImpl()) {
  try {
    const int id = m_impl->LoadProfiles();
    if (id != INVALID_PROFILE_ID)
      m_impl->ExecuteProfile(id);
    TimerThread::Instance()->Start();
    m_impl->SubscribeMDConfiguration();
  } catch (...) {
  }
}

ProfileManager::~ProfileManager() {
  try {
    m_impl->UnsubscribeMDConfiguration();
    TimerThread::Instance()->Stop();
  } catch (...) {
  }
  m_impl->Release();
}

bool ProfileManager::GetProfileList(std::vector<ProfileSummary>& profiles) const {
  Lock lock(m_impl->GetMutex(), true);
  for (const Profile* profile : m_impl->Profiles()) {
    ProfileSummary summary;
    summary.id = profile->Id();
    profilemanager::ProfileDoc doc(profile->FullPath());
    summary.name = doc.GetProfileName();
    summary.preset = doc.GetCameraPreset();
    summary.active = profile->Running();
    profiles.push_back(summary);
  }
  return true;
}

bool ProfileManager::GetActiveProfile(int& id) const {
  id = INVALID_PROFILE_ID;
  Lock lock(m_impl->GetMutex(), true);
  if (const Profile* active = m_impl->FirstActive())
    id = active->Id();
  return true;
}

bool ProfileManager::CreateProfile(int& id, const std::string& name) {
  return m_impl->CreateProfile(id, name);
}

bool ProfileManager::DeleteProfile(int id) {
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  auto& list = m_impl->Profiles();
  const auto index = std::find(list.begin(), list.end(), &profile) - list.begin();
  list.erase(list.begin() + index);
  // The index first: when it cannot be written, nothing has changed.
  if (!m_impl->SaveIndex()) {
    list.insert(list.begin() + index, &profile);
    throw AnalyticsFault("Internal Error");
  }
  ::unlink(profile.FullPath().c_str());
  if (profile.Running() && m_impl->Session() != nullptr)
    m_impl->Session()->Stop();
  delete &profile;
  return true;
}

bool ProfileManager::ExecuteProfile(int id) {
  return m_impl->ExecuteProfile(id);
}

bool ProfileManager::StopProfile(int id) {
  return m_impl->StopProfile(id);
}

bool ProfileManager::AlgorithmControl(int code) {
  Lock lock(m_impl->GetMutex(), true);
  if (m_impl->FirstActive() == nullptr || m_impl->Session() == nullptr) {
    throw ClientFault("No active profile");
  }
  return m_impl->Session()->Control(code, nullptr, 0) == 0;
}

std::string ProfileManager::GetProfileName(int id) {
  return m_impl->GetProfileName(id);
}

bool ProfileManager::GetMDActiveState() {
  return m_impl->GetMDActiveState();
}

bool ProfileManager::GetActiveRules(int id, std::vector<std::string>& rules) {
  return m_impl->GetActiveRules(id, rules);
}

bool ProfileManager::SetProfileName(int id, const std::string& name) {
  if (name.empty())
    throw ClientFault("Invalid profile name");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (doc.GetProfileName() == name)
    return true;
  if (m_impl->ProfileByName(name) != nullptr)
    throw ClientFault("Profile name is already used");
  doc.SetProfileName(name);
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

std::string ProfileManager::GetCameraPreset(int id) {
  Lock lock(m_impl->GetMutex(), true);
  return profilemanager::ProfileDoc(LookUp(*m_impl, id).FullPath()).GetCameraPreset();
}

bool ProfileManager::SetCameraPreset(int id, const std::string& preset) {
  Lock lock(m_impl->GetMutex(), true);
  profilemanager::ProfileDoc doc(LookUp(*m_impl, id).FullPath());
  if (doc.GetCameraPreset() != preset) {
    doc.SetCameraPreset(preset);
    SaveDocument(doc);
  }
  return true;
}

std::string ProfileManager::GetConfig(int id) {
  Lock lock(m_impl->GetMutex(), true);
  return profilemanager::ProfileDoc(LookUp(*m_impl, id).FullPath()).GetConfig();
}

bool ProfileManager::GetEngines(int id, std::vector<std::string>& engines) {
  Lock lock(m_impl->GetMutex(), true);
  const auto list = profilemanager::ProfileDoc(LookUp(*m_impl, id).FullPath()).GetEngines();
  engines.assign(list.begin(), list.end());
  return true;
}

bool ProfileManager::GetRules(int id, std::vector<std::string>& rules) {
  Lock lock(m_impl->GetMutex(), true);
  const auto list = profilemanager::ProfileDoc(LookUp(*m_impl, id).FullPath()).GetRules();
  rules.assign(list.begin(), list.end());
  return true;
}

bool ProfileManager::GetEngineConfig(int id, const std::string& engineId, std::string& config) {
  if (engineId.empty())
    throw ClientFault("Unsupported engine id");
  Lock lock(m_impl->GetMutex(), true);
  config = profilemanager::ProfileDoc(LookUp(*m_impl, id).FullPath()).GetEngineConfig(engineId);
  return true;
}

bool ProfileManager::SetEngineConfig(int id, const std::string& engineId,
                                     const std::string& config) {
  if (!EngineSupported(engineId))
    throw ClientFault("Unsupported behavior id");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (!doc.SetEngineConfig(engineId, config))
    throw AnalyticsFault("Internal Error");
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

bool ProfileManager::SetEngineConfig(int id, const std::string& engineId, const std::string& config,
                                     const std::string& profileName,
                                     const std::string& cameraPreset) {
  if (!EngineSupported(engineId))
    throw ClientFault("Unsupported behavior id");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  // The name follows SetProfileName's rules, but an empty one keeps the
  // profile's name (a scene that names none renames nothing).
  const Profile* holder = profileName.empty() ? nullptr : m_impl->ProfileByName(profileName);
  if (holder != nullptr && holder != &profile)
    throw ClientFault("Profile name is already used");
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (!doc.SetEngineConfig(engineId, config))
    throw AnalyticsFault("Internal Error");
  if (!profileName.empty())
    doc.SetProfileName(profileName);
  doc.SetCameraPreset(cameraPreset);
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

bool ProfileManager::DeleteEngine(int id, const std::string& engineId) {
  if (engineId.empty())
    throw ClientFault("Unsupported engine id");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (!doc.DeleteEngine(engineId))
    throw ClientFault("Unsupported engine id");
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

bool ProfileManager::AddRule(int id, const std::string& ruleId) {
  if (!RuleSupported(ruleId))
    throw ClientFault("Unsupported behavior id");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  const std::string defaults = PluginManager().GetDefaultConfiguration(ruleId);
  if (defaults.empty())
    throw AnalyticsFault("Internal Error");
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (!doc.SetRuleConfig(ruleId, defaults))
    throw AnalyticsFault("Internal Error");
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

bool ProfileManager::DeleteRule(int id, const std::string& ruleId) {
  if (ruleId.empty())
    throw ClientFault("Unsupported behavior id");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (!doc.DeleteRules(ruleId))
    throw ClientFault("Unsupported behavior id");
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

bool ProfileManager::GetRuleConfig(int id, const std::string& ruleId, std::string& config,
                                   bool& active) {
  active = false;
  if (ruleId.empty())
    throw ClientFault("Unsupported behavior id");
  Lock lock(m_impl->GetMutex(), true);
  profilemanager::ProfileDoc doc(LookUp(*m_impl, id).FullPath());
  config = doc.GetRuleConfig(ruleId);
  active = doc.GetActiveStatus(ruleId);
  return true;
}

bool ProfileManager::SetRuleConfig(int id, const std::string& ruleId, const std::string& config,
                                   bool active) {
  if (!RuleSupported(ruleId))
    throw ClientFault("Unsupported behavior id");
  Lock lock(m_impl->GetMutex(), true);
  Profile& profile = LookUp(*m_impl, id);
  profilemanager::ProfileDoc doc(profile.FullPath());
  if (!doc.SetRuleConfig(ruleId, config))
    throw AnalyticsFault("Internal Error");
  doc.SetActiveStatus(ruleId, active);
  SaveDocument(doc);
  m_impl->Push(profile);
  return true;
}

}  // namespace analytics
