#include "conversion/loitering/Config.h"

#include "AnalyticsId.h"

namespace profile_conversion::loitering {

std::string Config::Id() {
  return "com.vantrel.rule.loiteringdetection";
}

std::string Config::Alias() {
  return vantrelapi::AnalyticsId::VantrelIdFromAnalyticsId(Id());
}

}  // namespace profile_conversion::loitering
