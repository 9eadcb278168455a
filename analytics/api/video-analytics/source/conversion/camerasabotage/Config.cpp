#include "conversion/camerasabotage/Config.h"

#include "AnalyticsId.h"

namespace profile_conversion::camerasabotage {

std::string Config::Id() {
  return "com.vantrel.rule.camerasabotage";
}

std::string Config::Alias() {
  return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id());
}

}  // namespace profile_conversion::camerasabotage
