#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tavik/hadrel/EventSource.h"
#include "tavik/hadrel/HadrelEnv.h"
#include "tavik/interfaces/IAlarmV3Provider.h"

namespace tavik::core {
class Logger;
}

namespace tavik::hadrel::source {

// The alarm client shared by every alarm source of the daemon, registered in
// the environment under kComponentId and kept for the life of the process.
class AlarmCommon : public HadrelEnv::IHadrelComponent {
 public:
  static constexpr const char* kComponentId = "AlarmCommonComponent";

  // Creates the client on the environment's bus; throws "Parameter pEnv was
  // NULL" for a null environment.
  explicit AlarmCommon(HadrelEnv* env);
  ~AlarmCommon() override;

  tavik::interfaces::IAlarmV3Provider* GetProvider() const { return provider_.get(); }

  // The one instance of the environment, created and registered on first use.
  static AlarmCommon* GetInstance(HadrelEnv* env);

 private:
  std::unique_ptr<tavik::interfaces::IAlarmV3Provider> provider_;
};

// Turns the changes of one alarm input (a bank and an index within it) into
// AlarmEvents with "eventType" (the type name), "alarmIndex", "alarmBank" and
// "alarmState" ("1" or "0").
//
// Listens from construction on; the events fire on the bus's dispatch thread,
// which also runs the handlers. Configure, StartListening and StopListening
// run on the monitor's thread. The watched bank and index are guarded, so a
// change that arrives while Configure runs is judged by the old or the new
// pair, never by half of each. StopListening removes the delegate for good.
class AlarmEventSource : public EventSource {
 public:
  // Throws "Parameter pEnv was NULL" for a null environment.
  AlarmEventSource(const std::string& name, HadrelEnv* env);
  ~AlarmEventSource() override;

  // "Index" (0 when missing or unreadable) and "BankName"; without it the
  // first bank, in the provider's order, that is not dynamic, and the bank
  // stays as it was when every bank is dynamic. Failed bus calls propagate.
  void Configure(const ConfigGroup& group) override;
  bool IsConfigured() const override { return true; }
  void StartListening() override;
  void StopListening() override;
  std::string GetName() const override { return "EventSource{Alarm}"; }

  void HandleStateChange(const tavik::interfaces::IAlarmV3Provider::StateChangeEventArgs& args);

  std::string GetBankName() const;
  unsigned GetIndex() const;

 private:
  tavik::core::Logger* logger_;
  tavik::interfaces::IAlarmV3Provider* provider_;
  std::string name_;
  mutable std::mutex watched_mutex_;
  std::string bank_name_;  // Guarded by watched_mutex_.
  unsigned index_ = 0;     // Guarded by watched_mutex_.
};

}  // namespace tavik::hadrel::source
