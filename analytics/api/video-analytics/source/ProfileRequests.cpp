#include "ProfileRequests.h"

#include <memory>

#include "AnalyticsId.h"
#include "XmlHelper.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileFaults.h"
#include "conversion/Factory.h"
#include "conversion/ProfileParameters.h"

namespace analyticsapi {

namespace {

int Result(bool done) {
  return done ? 0 : -1;
}

std::unique_ptr<profile_conversion::ProfileDocConverter> SceneConverter() {
  std::unique_ptr<profile_conversion::ProfileDocConverter> converter(
      profile_conversion::Factory::CreateConverter(vantrelapi::AnalyticsId::SceneAnalyzerId()));
  if (!converter)
    throw analytics::AnalyticsFault("Internal Error");
  return converter;
}

}  // namespace

int GetProfileListRequest::DoExecute() {
  return Result(GetProfileManager()->GetProfileList(m_profileList));
}

int GetActiveProfileRequest::DoExecute() {
  return Result(GetProfileManager()->GetActiveProfile(m_activeProfileId));
}

int CreateProfileRequest::DoExecute() {
  return Result(GetProfileManager()->CreateProfile(m_profileId, m_name));
}

int DeleteProfileRequest::DoExecute() {
  return Result(GetProfileManager()->DeleteProfile(m_profileId));
}

int ExecuteProfileRequest::DoExecute() {
  return Result(GetProfileManager()->ExecuteProfile(m_profileId));
}

int StopProfileRequest::DoExecute() {
  return Result(GetProfileManager()->StopProfile(m_profileId));
}

int AlgorithmControlRequest::DoExecute() {
  return Result(GetProfileManager()->AlgorithmControl(m_command));
}

int GetProfileSceneRequest::DoExecute() {
  analytics::ProfileManager* manager = GetProfileManager();
  const std::string engine = vantrelapi::AnalyticsId::SceneAnalyzerId();
  if (!manager->GetEngineConfig(m_profileId, engine, m_scene))
    return -1;
  profile_conversion::ProfileParameters params;
  params.CameraPreset(manager->GetCameraPreset(m_profileId));
  params.ProfileName(manager->GetProfileName(m_profileId));
  m_scene = vantrelapi::XmlHelper::RemoveXmlDeclaration(
      SceneConverter()->FromOnvifToVantrel(m_scene, params));
  return 0;
}

int SetProfileSceneRequest::DoExecute() {
  profile_conversion::ProfileParameters params;
  m_scene = SceneConverter()->FromVantrelToOnvif(m_scene, params);
  return Result(
      GetProfileManager()->SetEngineConfig(m_profileId, vantrelapi::AnalyticsId::SceneAnalyzerId(),
                                           m_scene, params.ProfileName(), params.CameraPreset()));
}

int GetDefaultSceneRequest::DoExecute() {
  analytics::PluginManager plugins;
  m_scene = vantrelapi::XmlHelper::RemoveXmlDeclaration(
      plugins.GetVantrelDefaultConfiguration(vantrelapi::AnalyticsId::SceneAnalyzerId()));
  return 0;
}

}  // namespace analyticsapi
