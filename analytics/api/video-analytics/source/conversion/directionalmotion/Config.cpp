#include "conversion/directionalmotion/Config.h"

#include "AnalyticsId.h"

namespace profile_conversion::directionalmotion {

std::string Config::Id() {
  return "com.vantrel.rule.directionalmotion";
}

std::string Config::Alias() {
  return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id());
}

}  // namespace profile_conversion::directionalmotion
