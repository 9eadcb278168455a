#include "conversion/objectcounting/Config.h"

#include "AnalyticsId.h"

namespace profile_conversion::objectcounting {

std::string Config::Id() {
  return "com.vantrel.rule.objectcounting";
}

std::string Config::Alias() {
  return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id());
}

}  // namespace profile_conversion::objectcounting
