#pragma once

#include <string>

#include "tavik/hadrel/EventSource.h"
#include "tavik/msgbus/MessageDelegate.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel {
class HadrelEnv;
}

namespace tavik::hadrel::source {

// Turns every "AnalyticsAlert" signal of "com.vantrel.analytics" on the
// environment's bus into a MsgBusEvent (keys: AlertEventData), fired on the
// bus's dispatch thread. Listens from construction on, as soon as the bus's
// listen thread runs; StopListening disconnects it for good.
class MsgBusEventSource : public EventSource {
 public:
  // Throws "Parameter pEnv was NULL" for a null environment.
  MsgBusEventSource(const std::string& name, HadrelEnv* env);
  ~MsgBusEventSource() override;

  // Needs no settings: does nothing.
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  void StartListening() override;
  // Unregisters from the bus, waiting for a dispatch in progress.
  void StopListening() override;
  std::string GetName() const override { return "EventSource{MsgBus}"; }

  void HandleAnalyticsAlert(tavik::msgbus::IMsgBus& bus, const tavik::msgbus::MsgBusMsg& msg);

 private:
  tavik::core::Logger* logger_;
  tavik::msgbus::IMsgBus* msg_bus_;
  std::string name_;
  tavik::msgbus::MessageDelegate<MsgBusEventSource> alert_handler_;
};

}  // namespace tavik::hadrel::source
