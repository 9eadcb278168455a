#pragma once

#include <map>
#include <memory>
#include <string>

#include "castrel/events/ICastrelServiceProxy.h"
#include "castrel/events/RegistrationMessage.h"
#include "tavik/inet/IpAddr.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeSpan.h"
#include "tavik/osa/TimeStruct.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

class CastrelEventsEnv;
class TimeManager;
class UpnpRootDevice;

// Gets the camera into the VMS system manager's registry and keeps it there.
class IRegistrationStateMachine : public IMessageHandler<RegistrationMessage> {
 public:
  // On the environment's settings and the monotonic clock, with a time
  // manager and the real VMS clients. The caller owns the result.
  static IRegistrationStateMachine* Create(CastrelEventsEnv* env, UpnpRootDevice* root);
  // The same on substitutes of the clock, the time manager (may be empty)
  // and the VMS services.
  static IRegistrationStateMachine* Create(
      tavik::settings::TavikSettingsClient* settings, UpnpRootDevice* root,
      const std::shared_ptr<tavik::osa::ITimeSource>& time_source,
      const std::shared_ptr<TimeManager>& time_manager,
      const std::shared_ptr<ICastrelServiceProxy>& services);
};

// The registration state machine: passive, driven by one message thread
// that hands it messages and time-outs and waits for the time it returns.
// Persistent flags live in "Applications/castrel-events/SystemManager".
//
// Confined to the message thread; takes no lock of its own.
class RegistrationStateMachine : public IRegistrationStateMachine {
 public:
  static constexpr const char* kGroup = "Applications/castrel-events/SystemManager";

  class State {
   public:
    enum StateName { Idle, GetSmLocation, RegisteringKeys, InitialAlive, Registered, Shutdown };
    explicit State(tavik::osa::ITimeSource* time_source);
    StateName CurrentState() const { return state_; }
    tavik::osa::TimeStruct WakeTime() const { return wake_; }
    // Wakes at once.
    void ChangeState(StateName next);
    // Wakes after `delay`, or never when it is not positive.
    void ChangeState(StateName next, const tavik::osa::TimeSpan& delay);
    void WaitFor(const tavik::osa::TimeSpan& delay);
    static const char* ToCString(StateName state);

   private:
    tavik::core::Logger* logger_;
    tavik::osa::ITimeSource* time_source_;
    StateName state_ = Idle;
    tavik::osa::TimeStruct wake_;
  };

  // Throws tavik::osa::Exception "Parameter pRootDevice was NULL" and
  // "Parameter pCastrelServices was NULL".
  RegistrationStateMachine(tavik::settings::TavikSettingsClient* settings, UpnpRootDevice* root,
                           const std::shared_ptr<tavik::osa::ITimeSource>& time_source,
                           const std::shared_ptr<TimeManager>& time_manager,
                           const std::shared_ptr<ICastrelServiceProxy>& services);
  ~RegistrationStateMachine() override;

  tavik::osa::TimeSpan Handle(const RegistrationMessage* message) override;
  // Says good-bye to the manager: system log message 1 and the bye-bye.
  void ShutDown() override;

  State::StateName CurrentState() const { return state_.CurrentState(); }
  int GetToldRenewalTime() const { return told_renewal_; }

 private:
  void LoadConfiguration();
  void CheckSyncedDeviceDescriptionChecksum(const tavik::core::IniFile& ini);
  void SetDeviceDescriptionChecksum(const std::string& checksum);
  void HandleMsg(const RegistrationMessage& message, State& state);
  void HandleLogMsg(const RegistrationMessage& message, State& state);
  void HandleTimeout(State& state);
  tavik::osa::TimeSpan GetWaitTime(const tavik::osa::TimeStruct& wake) const;
  std::string RegisterKeysIfNecessary();
  void SendLog(SystemLogApi::MessageId id);
  int DeviceAlive2(int flags, tavik::osa::TimeSpan& renewal);
  void HandleSYS_CFG_UPnPRenewal(const std::string& value, tavik::osa::TimeSpan& renewal);
  tavik::osa::TimeSpan ScheduleKeepAlive(tavik::osa::TimeSpan renewal);
  void MergeFlags(const std::map<std::string, std::string>& keys);

  tavik::core::Logger* logger_;
  std::shared_ptr<tavik::osa::ITimeSource> time_source_;
  tavik::settings::TavikSettingsClient* settings_;
  UpnpRootDevice* root_;
  std::shared_ptr<TimeManager> time_manager_;
  std::string checksum_;
  std::shared_ptr<ICastrelServiceProxy> services_;
  std::shared_ptr<IDeviceRegistryProxy> registry_;
  bool ignore_renewal_ = false;
  State state_;
  std::string locator_url_;
  _ipaddr_t sm_address_;
  int told_renewal_ = 1800;
  bool forced_ = false;
  bool synced_ = false;
  bool registered_ = false;
};

}  // namespace castrel::events
