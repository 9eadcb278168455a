#include "profilemanager/Profile.h"

#include "analytics/Settings.h"
#include "profilemanager/ProfileDoc.h"

namespace profilemanager {

std::string Profile::FullPath() const {
  return analytics::Settings::GetValue("/analyticSettings/profilesDir") + m_fileName;
}

std::string Profile::Config() const {
  return ProfileDoc(FullPath()).GetConfig();
}
std::string Profile::Name() const {
  return ProfileDoc(FullPath()).GetProfileName();
}
std::string Profile::CameraPreset() const {
  return ProfileDoc(FullPath()).GetCameraPreset();
}
std::list<std::string> Profile::Rules() const {
  return ProfileDoc(FullPath()).GetRules();
}

std::string Profile::RuleConfig(const std::string& ruleId) const {
  return ProfileDoc(FullPath()).GetRuleConfig(ruleId);
}

bool Profile::RuleConfig(const std::string& ruleId, const std::string& config) const {
  return ProfileDoc(FullPath()).SetRuleConfig(ruleId, config);
}

bool Profile::DeleteRule(const std::string& ruleId) const {
  return ProfileDoc(FullPath()).DeleteRules(ruleId);
}

}  // namespace profilemanager
