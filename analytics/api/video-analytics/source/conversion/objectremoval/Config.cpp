#include "conversion/objectremoval/Config.h"

#include "AnalyticsId.h"

namespace profile_conversion::objectremoval {

std::string Config::Id() {
  return "com.vantrel.rule.objectremoval";
}

std::string Config::Alias() {
  return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id());
}

}  // namespace profile_conversion::objectremoval
