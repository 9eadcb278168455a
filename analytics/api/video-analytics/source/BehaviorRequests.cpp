#include "BehaviorRequests.h"

#include <memory>

#include "AnalyticsId.h"
#include "XmlHelper.h"
#include "analytics/PluginManager.h"
#include "analytics/ProfileFaults.h"
#include "analytics/ProfileManager.h"
#include "conversion/Factory.h"
#include "conversion/ProfileParameters.h"

namespace analyticsapi {

namespace {

int Result(bool done) {
  return done ? 0 : -1;
}

// The plug-in id of the requested behaviour; the capitalisation of the
// fault text tells clients it came from the service, not the manager.
std::string PluginId(const std::string& behaviorId) {
  std::string id = vantrelapi::AnalyticsId::AnalyticsIdFromVantrelId(behaviorId);
  if (id.empty())
    throw analytics::ClientFault("Unsupported behavior Id");
  return id;
}

std::unique_ptr<profile_conversion::ProfileDocConverter> ConverterFor(const std::string& id) {
  return std::unique_ptr<profile_conversion::ProfileDocConverter>(
      profile_conversion::Factory::CreateConverter(id));
}

}  // namespace

int GetProfileBehaviorRequest::DoExecute() {
  const std::string id = PluginId(m_behaviorId);
  const std::string profile = GetProfileManager()->GetConfig(m_profileId);
  if (profile.empty())
    throw analytics::ClientFault("Unsupported behavior Id");
  if (auto converter = ConverterFor(id)) {
    const profile_conversion::ProfileParameters params;
    m_profileBehavior =
        vantrelapi::XmlHelper::RemoveXmlDeclaration(converter->FromOnvifToVantrel(profile, params));
  }
  return 0;
}

int SetProfileBehaviorRequest::DoExecute() {
  const std::string id = PluginId(m_behaviorId);
  analytics::ProfileManager* manager = GetProfileManager();
  profile_conversion::ProfileParameters params;
  if (auto converter = ConverterFor(id)) {
    m_config = converter->FromVantrelToOnvif(m_config, params);
    std::string engineId, engineConfig;
    // The engine piece goes first so that the rule finds its engine; whether
    // it was stored does not decide the answer, but its faults do.
    if (converter->AdditionalComponent(engineId, engineConfig))
      manager->SetEngineConfig(m_id, engineId, engineConfig);
  }
  return Result(manager->SetRuleConfig(m_id, id, m_config, params.Active()));
}

int DeleteProfileBehaviorRequest::DoExecute() {
  const std::string id = PluginId(m_behaviorId);
  return Result(GetProfileManager()->DeleteRule(m_profileId, id));
}

int GetDefaultConfigurationRequest::DoExecute() {
  const std::string id = PluginId(m_behaviorId);
  analytics::PluginManager plugins;
  m_config =
      vantrelapi::XmlHelper::RemoveXmlDeclaration(plugins.GetVantrelDefaultConfiguration(id));
  return 0;
}

}  // namespace analyticsapi
