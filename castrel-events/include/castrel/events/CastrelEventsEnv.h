#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "castrel/events/DeviceBasicInfo.h"
#include "castrel/events/ICastrelEventsCommander.h"
#include "castrel/events/ISystemLog.h"
#include "tavik/settings/IChangeCallback.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::msgbus {
class IMsgBus;
}

namespace tavik::interfaces {
class INetworkingV2Provider;
class IRestartProvider;
class IVantrelServicesProvider;
}  // namespace tavik::interfaces

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::castrel_events {
class AlarmBankCollection;
}

namespace castrel::events {

// What every object of the library shares: the private bus connection and
// the bus clients used by several objects, the device's identity, the alarm
// banks, and the one-byte command channel back to the host ("n" restart
// signal, "r" reload, "p" reload of video settings, "s" announce again).
//
// Built by the host with a settings client and the write end of its command
// pipe (neither owned); the host deletes every other object of the library
// before it. Restart and address signals arrive on the bus's dispatch thread,
// OnChange on the settings client's notification thread; one command is one
// write of one byte, so commands from different threads never mix. The
// accessors return members fixed at construction.
class CastrelEventsEnv : public ICastrelEventsCommander, public tavik::settings::IChangeCallback {
 public:
  static constexpr const char* kCastrelEventsGroup = "Applications/castrel-events";
  static constexpr const char* kCastrelEventsUpnpGroup = "Applications/castrel-events/upnp";

  // Throws the std::string of DeviceBasicInfo without a settings client, and
  // what the bus connection, the alarm banks or the bus clients throw.
  CastrelEventsEnv(tavik::settings::TavikSettingsClient* settings, int command_pipe);
  ~CastrelEventsEnv() override;
  CastrelEventsEnv(const CastrelEventsEnv&) = delete;
  CastrelEventsEnv& operator=(const CastrelEventsEnv&) = delete;

  // Writes "s".
  void Readvertise() override;
  // Writes "p" when a changed group begins with "Video", else "r".
  void OnChange(const std::set<std::string>& changed_groups,
                const tavik::core::IniFile& new_values) override;
  // Writes "n".
  void HandleRestartEvent(int value);
  void HandleAddressChange(const std::string& address);
  // Whether an address signal came since the last call; clears the flag.
  bool IpAddressChanged();

  // "http://<the current IPv4 address>:80/Device.xml", or the URL with host
  // "0.0.0.0" when the address cannot be found.
  static std::string GetDeviceUrl();
  // The URL with the current IPv4 address as host and port 80 when it has
  // none; the URL unchanged (and an ERROR line) when the address cannot be
  // found or is reported empty, or the URL does not parse.
  static std::string GetDeviceUrl(const std::string& url);

  tavik::interfaces::INetworkingV2Provider* GetNetworkingProvider() const;
  tavik::settings::TavikSettingsClient* GetTavikSettingsClient() const { return settings_; }
  tavik::interfaces::IVantrelServicesProvider* GetServicesProvider() const;
  const DeviceBasicInfo* GetDeviceBasicInfo() const { return basic_info_.get(); }
  tavik::msgbus::IMsgBus* GetMsgBus() const { return bus_.get(); }
  tavik::castrel_events::AlarmBankCollection* GetAlarmBankCollection() const {
    return alarm_banks_.get();
  }
  ISystemLog* GetSystemLog() const { return system_log_.load(); }
  void SetSystemLog(ISystemLog* log) { system_log_.store(log); }

 private:
  // One write of one byte; a failure is logged with `format`'s wording.
  void WriteCommand(char command, bool errno_form);

  int command_pipe_;
  std::unique_ptr<DeviceBasicInfo> basic_info_;
  tavik::core::Logger* logger_;
  tavik::settings::TavikSettingsClient* settings_;
  std::unique_ptr<tavik::msgbus::IMsgBus> bus_;
  std::unique_ptr<tavik::castrel_events::AlarmBankCollection> alarm_banks_;
  std::unique_ptr<tavik::interfaces::IRestartProvider> restart_;
  std::unique_ptr<tavik::interfaces::IVantrelServicesProvider> services_;
  std::unique_ptr<tavik::interfaces::INetworkingV2Provider> networking_;
  std::atomic<ISystemLog*> system_log_{nullptr};
  std::atomic<bool> address_changed_{false};
};

}  // namespace castrel::events
