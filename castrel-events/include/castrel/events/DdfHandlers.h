#pragma once

#include <memory>
#include <set>
#include <string>

#include "castrel/events/VantrelServicesHelper.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/IChangeCallback.h"

namespace tavik::core {
class Logger;
}

namespace tavik::interfaces {
class IAlarmV3Provider;
class IRelayV3Provider;
class IVantrelServicesProvider;
}  // namespace tavik::interfaces

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

class CastrelEventsEnv;
class ICastrelEventsCommander;
class UpnpRootDevice;
class UpnpDevice;

// Fills the identity fields, UDNs and friendly names of the description from
// the groups "Device", "Device/ReadOnly", "Device/ReadOnly/Udn" and
// "Hardware/Camera/ChannelID", follows their changes and asks for a new
// announcement after each.
//
// Built on the host's thread after the model was generated; OnChange runs on
// the settings client's notification thread. Every change of the model is
// made under the model's lock; Readvertise comes after it is released.
class DdfBasicInformationHandler : public tavik::settings::IChangeCallback {
 public:
  // Reads the groups, subscribes to them and configures the model. Throws
  // what the settings client throws.
  DdfBasicInformationHandler(ICastrelEventsCommander* commander, UpnpRootDevice* root,
                             tavik::settings::TavikSettingsClient* settings);
  ~DdfBasicInformationHandler() override;

  void OnChange(const std::set<std::string>& changed_groups,
                const tavik::core::IniFile& new_values) override;

  void ConfigureDevices();
  void ConfigureAll(const tavik::core::IniFile& values) const;
  void ConfigureBasicDevice(const tavik::core::IniFile& values) const;
  void ConfigureCameraDevice(const tavik::core::IniFile& values) const;
  // "%%friendlyName%%", "%%channelId%%" and "%%serialNumber%%" replaced.
  std::string SubstituteFriendlyName(const std::string& pattern,
                                     const tavik::core::IniFile& values) const;
  // The UDN of the "Device/ReadOnly/Udn" key named by the type's fourth
  // ":"-separated part; bank devices keep theirs.
  void SetUdnForDeviceType(std::string& udn, const std::string& device_type,
                           const tavik::core::IniFile& values) const;

 private:
  ICastrelEventsCommander* commander_;
  UpnpRootDevice* root_;
  tavik::settings::TavikSettingsClient* settings_;
  tavik::core::IniFile cache_;
};

// Replaces each alarm-array and relay-array device of the description by one
// device per bank that the alarm and relay services report (fixed banks
// first), renumbering their services. Runs once, at construction.
class DdfAlarmRelayDeviceHandler {
 public:
  // Takes the settings client of the environment and makes its own bus
  // clients on the environment's bus. Throws what the settings client and
  // the bus clients throw.
  DdfAlarmRelayDeviceHandler(ICastrelEventsCommander* commander, UpnpRootDevice* root,
                             CastrelEventsEnv* env);
  // Uses the given clients (not owned).
  DdfAlarmRelayDeviceHandler(ICastrelEventsCommander* commander, UpnpRootDevice* root,
                             tavik::settings::TavikSettingsClient* settings,
                             tavik::interfaces::IRelayV3Provider* relay,
                             tavik::interfaces::IAlarmV3Provider* alarm);
  ~DdfAlarmRelayDeviceHandler();

  // Reads "Device/ReadOnly/Udn" and expands the bank devices.
  void Update() const;
  void Update(const tavik::core::IniFile& values) const;

 private:
  tavik::core::Logger* logger_;
  ICastrelEventsCommander* commander_;
  UpnpRootDevice* root_;
  tavik::settings::TavikSettingsClient* settings_;
  std::unique_ptr<tavik::interfaces::IRelayV3Provider> owned_relay_;
  std::unique_ptr<tavik::interfaces::IAlarmV3Provider> owned_alarm_;
  tavik::interfaces::IRelayV3Provider* relay_;
  tavik::interfaces::IAlarmV3Provider* alarm_;
};

// Replaces the camera device's services when the services registry reports
// a change to the camera's services text, and asks for a new announcement.
// Changes arrive on the bus's dispatch thread.
class DdfCameraServiceHandler {
 public:
  // Throws what the registry throws.
  DdfCameraServiceHandler(ICastrelEventsCommander* commander,
                          tavik::interfaces::IVantrelServicesProvider* provider,
                          UpnpRootDevice* root);
  virtual ~DdfCameraServiceHandler();

  void OnServiceStateChange();
  void UpdateServices(const std::string& text);

 private:
  tavik::core::Logger* logger_;
  ICastrelEventsCommander* commander_;
  UpnpRootDevice* root_;
  std::string last_services_;
  tavik::interfaces::IVantrelServicesProvider* provider_;
  VantrelServicesHelper helper_;
};

}  // namespace castrel::events
