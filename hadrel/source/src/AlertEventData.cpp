#include "tavik/hadrel/source/AlertEventData.h"

#include <sstream>

#include "tavik/core/StringUtil.h"

namespace tavik::hadrel::source {
namespace {

using Alert = tavik::interfaces::AnalyticsInterface::AnalyticsAlert;

std::string PointList(const std::vector<Alert::Point>& points) {
  std::ostringstream out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != 0) {
      out << '|';
    }
    out << '(' << points[i].x << ',' << points[i].y << ')';
  }
  return out.str();
}

std::string Decoded(std::string text) {
  tavik::core::StringUtil::UrlDecode(text);
  return text;
}

}  // namespace

Event::Data AlertEventData(const Alert& alert) {
  return {
      {"eventType", "AnalyticsAlert"},
      {"source", alert.GetEventSource()},
      {"class", alert.GetEventClass()},
      {"analyticsType", alert.GetEventType()},
      {"ruleName", Decoded(alert.GetRuleName())},
      {"ruleDescription", Decoded(alert.GetRuleDescription())},
      {"rulePoints", PointList(alert.GetRulePoints())},
      {"boxPoints", PointList(alert.GetBoxPoints())},
      {"mediaType", alert.GetMediaType()},
      {"mediaUrl", alert.GetMediaUrl()},
  };
}

}  // namespace tavik::hadrel::source
