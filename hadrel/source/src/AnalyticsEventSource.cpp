#include "tavik/hadrel/source/AnalyticsEventSource.h"

#include "tavik/core/Logger.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/event/AnalyticsEvent.h"
#include "tavik/hadrel/source/AlertEventData.h"
#include "tavik/interfaces/AnalyticsInterface.h"
#include "tavik/stl/CheckNull.h"

namespace tavik::hadrel::source {

AnalyticsEventSource::AnalyticsEventSource(const std::string& name, HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("AnalyticsEventSource")),
      msg_bus_(tavik::stl::CheckNull("pEnv", env)->GetMsgBus()),
      name_(name),
      alert_handler_(msg_bus_, "AnalyticsAlert", "com.vantrel.analytics", this,
                     &AnalyticsEventSource::HandleAnalyticsAlert) {}

AnalyticsEventSource::~AnalyticsEventSource() {
  // No alert may reach a source that is being taken apart.
  alert_handler_.Disconnect();
}

void AnalyticsEventSource::Configure(const ConfigGroup& /*group*/) {}

void AnalyticsEventSource::StartListening() {
  logger_->Information("AnalyticsEventSource started");
}

void AnalyticsEventSource::StopListening() {
  alert_handler_.Disconnect();
  logger_->Information("AnalyticsEventSource stopped");
}

void AnalyticsEventSource::HandleAnalyticsAlert(tavik::msgbus::IMsgBus& /*bus*/,
                                                const tavik::msgbus::MsgBusMsg& msg) {
  logger_->Information("Received AnalyticsAlert");
  const tavik::interfaces::AnalyticsInterface::AnalyticsAlert alert(msg);
  logger_->Information("send Analytics Event, for possible Handler");
  event::AnalyticsEvent event(AlertEventData(alert));
  FireEvent(event);
}

}  // namespace tavik::hadrel::source
