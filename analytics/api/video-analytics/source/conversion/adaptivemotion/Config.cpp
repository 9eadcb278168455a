#include "conversion/adaptivemotion/Config.h"

#include "AnalyticsId.h"

namespace profile_conversion::adaptivemotion {

std::string Config::Id() {
  return "com.vantrel.rule.adaptivemotion";
}

std::string Config::Alias() {
  return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id());
}

}  // namespace profile_conversion::adaptivemotion
