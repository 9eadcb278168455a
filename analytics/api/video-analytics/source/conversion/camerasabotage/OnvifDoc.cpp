#include "conversion/camerasabotage/OnvifDoc.h"

#include <memory>

#include "analytics/PluginManager.h"
#include "analytics/ProfileDoc.h"

namespace profile_conversion::camerasabotage {
namespace {

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

}  // namespace

bool OnvifDoc::DocToConfig(const std::string& doc, Config& config) {
  analytics::ProfileDoc document;
  if (!document.ParseString(doc)) {
    return false;
  }
  NodePtr rule(document.SelectRule(Config::Id()));
  if (!rule) {
    return false;
  }
  config.AlarmDelay(
      document.GetSimpleItemValue("AlarmDelay", config.AlarmDelay(), rule.get(), true));
  config.Severity(analytics::SeverityFromInt(
      document.GetSimpleItemValue("Severity", config.Severity(), rule.get(), true)));
  config.Active(document.RuleIsActive(Config::Id()));
  return true;
}

bool OnvifDoc::ConfigToDoc(const Config& config, std::string& doc) {
  analytics::PluginManager manager;
  analytics::ProfileDoc document;
  if (!document.ParseString(manager.GetDefaultConfiguration(Config::Id()))) {
    return false;
  }
  NodePtr rule(document.SelectRule(Config::Id()));
  if (rule) {
    document.SetSimpleItemValue("AlarmDelay", config.AlarmDelay(), rule.get());
    document.SetSimpleItemValue("Severity", static_cast<int>(config.Severity()), rule.get());
  }
  doc = document.DumpToString();
  return true;
}

}  // namespace profile_conversion::camerasabotage
