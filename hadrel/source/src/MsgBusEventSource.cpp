#include "tavik/hadrel/source/MsgBusEventSource.h"

#include "tavik/core/Logger.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/hadrel/event/MsgBusEvent.h"
#include "tavik/hadrel/source/AlertEventData.h"
#include "tavik/interfaces/AnalyticsInterface.h"
#include "tavik/stl/CheckNull.h"

namespace tavik::hadrel::source {

MsgBusEventSource::MsgBusEventSource(const std::string& name, HadrelEnv* env)
    : logger_(tavik::core::Logger::GetLogger("MsgBusEventSource")),
      msg_bus_(tavik::stl::CheckNull("pEnv", env)->GetMsgBus()),
      name_(name),
      alert_handler_(msg_bus_, "AnalyticsAlert", "com.vantrel.analytics", this,
                     &MsgBusEventSource::HandleAnalyticsAlert) {}

MsgBusEventSource::~MsgBusEventSource() {
  // No alert may reach a source that is being taken apart.
  alert_handler_.Disconnect();
}

void MsgBusEventSource::Configure(const ConfigGroup& /*group*/) {}

void MsgBusEventSource::StartListening() {
  logger_->Information("MsgBusEventSource started");
}

void MsgBusEventSource::StopListening() {
  alert_handler_.Disconnect();
  logger_->Information("MsgBusEventSource stopped");
}

void MsgBusEventSource::HandleAnalyticsAlert(tavik::msgbus::IMsgBus& /*bus*/,
                                             const tavik::msgbus::MsgBusMsg& msg) {
  logger_->Information("Received AnalyticsAlert");
  const tavik::interfaces::AnalyticsInterface::AnalyticsAlert alert(msg);
  event::MsgBusEvent event(AlertEventData(alert));
  FireEvent(event);
}

}  // namespace tavik::hadrel::source
