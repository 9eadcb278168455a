#include "conversion/camerasabotage/VantrelDoc.h"

#include <memory>

#include "analytics/Document.h"

namespace profile_conversion::camerasabotage {
namespace {

using NodePtr = std::unique_ptr<analytics::DocumentNode>;

// Every written document starts from this one.
constexpr const char* kVantrelDocTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><behavior version=\"2.0\" "
    "id=\"urn:vantrel-com:AlgorithmId:CameraSabotage:1\" active=\"0\" advanceMode=\"0\">"
    "<alarmDelay>5</alarmDelay><alarmSeverity>0</alarmSeverity></behavior>";

}  // namespace

std::string VantrelDoc::BehaviorNodeQry() {
  std::string query = "//behavior[@id='" + Config::Id() + "'";
  // Without the plug-in there is no alias, and an alias holding the quote
  // cannot be put in the query: either way only the plug-in id selects.
  const std::string alias = Config::Alias();
  if (!alias.empty() && alias.find('\'') == std::string::npos) {
    query += " or @id='" + alias + "'";
  }
  return query + "]";
}

bool VantrelDoc::DocToConfig(const std::string& doc, Config& config) {
  analytics::Document document;
  if (!document.ParseString(doc)) {
    return false;
  }
  NodePtr behavior(document.SelectNode(BehaviorNodeQry()));
  if (!behavior) {
    return false;
  }
  config.Active(behavior->GetProperty("active", 0) != 0);
  NodePtr delay(document.SelectNode(".//alarmDelay", behavior.get()));
  if (delay) {
    config.AlarmDelay(delay->GetValue(config.AlarmDelay()));
  }
  NodePtr severity(document.SelectNode(".//alarmSeverity", behavior.get()));
  if (severity) {
    config.Severity(analytics::SeverityFromInt(severity->GetValue(config.Severity())));
  }
  return true;
}

bool VantrelDoc::ConfigToDoc(const Config& config, std::string& doc) {
  analytics::Document document;
  if (!document.ParseString(kVantrelDocTemplate)) {
    return false;
  }
  NodePtr behavior(document.SelectNode(BehaviorNodeQry()));
  if (!behavior) {
    return false;
  }
  behavior->SetProperty("active", config.Active() ? 1 : 0);
  NodePtr delay(document.SelectNode(".//alarmDelay", behavior.get()));
  if (delay) {
    delay->SetValue(config.AlarmDelay());
  }
  NodePtr severity(document.SelectNode(".//alarmSeverity", behavior.get()));
  if (severity) {
    severity->SetValue(static_cast<int>(config.Severity()));
  }
  doc = document.DumpToString();
  return true;
}

}  // namespace profile_conversion::camerasabotage
