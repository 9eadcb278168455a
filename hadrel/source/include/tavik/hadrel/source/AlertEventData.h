#pragma once

#include "tavik/hadrel/Event.h"
#include "tavik/interfaces/AnalyticsInterface.h"

namespace tavik::hadrel::source {

// The keys of an event built from an analytics alert: "eventType"
// "AnalyticsAlert", "source", "class", "analyticsType", "ruleName" and
// "ruleDescription" (percent-decoded), "rulePoints" and "boxPoints" as
// "(x,y)|(x,y)" in default stream formatting, "mediaType", "mediaUrl".
Event::Data AlertEventData(const tavik::interfaces::AnalyticsInterface::AnalyticsAlert& alert);

}  // namespace tavik::hadrel::source
