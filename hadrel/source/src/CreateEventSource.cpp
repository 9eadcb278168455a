#include "tavik/core/Logger.h"
#include "tavik/hadrel/EventSource.h"
#include "tavik/hadrel/source/AlarmEventSource.h"
#include "tavik/hadrel/source/AnalyticsEventSource.h"
#include "tavik/hadrel/source/EventServerSource.h"
#include "tavik/hadrel/source/MsgBusEventSource.h"
#include "tavik/hadrel/source/ParkEventSource.h"
#include "tavik/hadrel/source/TimerEventSource.h"

namespace tavik::hadrel {

std::unique_ptr<EventSource> CreateEventSource(const std::string& type, HadrelEnv* env) {
  auto* logger = tavik::core::Logger::GetLogger("hadrel");
  logger->Debug("\tCreating EventSource: %s", type.c_str());
  if (type == "Timer") {
    return std::make_unique<source::TimerEventSource>(type);
  }
  if (type == "MsgBus") {
    return std::make_unique<source::MsgBusEventSource>(type, env);
  }
  if (type == "Analytics") {
    return std::make_unique<source::AnalyticsEventSource>(type, env);
  }
  if (type == "Park") {
    return std::make_unique<source::ParkEventSource>(type, env);
  }
  if (type == "Alarm") {
    return std::make_unique<source::AlarmEventSource>(type, env);
  }
  if (type == "System") {
    // System events come through the event server.
    return nullptr;
  }
  if (type == "server") {
    return std::make_unique<source::EventServerSource>();
  }
  logger->Warning("\tUnknown EventSource: %s", type.c_str());
  return nullptr;
}

}  // namespace tavik::hadrel
