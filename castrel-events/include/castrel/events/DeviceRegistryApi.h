#pragma once

#include <map>
#include <string>

#include "castrel/events/ICastrelServiceProxy.h"

namespace tavik::core {
class Logger;
}

namespace castrel::events {

// Client of the system manager's device registry ("/control/DeviceRegistry-1")
// and, through it, of its system log device.
//
// One owner: used on the registration thread only.
class DeviceRegistryApi : public IDeviceRegistryProxy {
 public:
  DeviceRegistryApi();
  ~DeviceRegistryApi() override;

  void SetMyUcn(const std::string& udn) { ucn_ = udn; }
  // The registry URL is `url` with the path "/control/DeviceRegistry-1". A
  // new URL or flag empties the system log URL cache. Throws
  // std::invalid_argument for a URL that does not parse.
  void SetSystemManagerUrl(const std::string& url, bool forced);
  std::string GetUrl() const override { return registry_url_; }
  // The description URL the registry gives for the device type, "" when
  // none or on a failed call.
  std::string TryGetDeviceUrl(const std::string& device_type) const;
  // The system log device's description URL, asked once and kept; with a
  // forced registration its host is the registry's.
  std::string TryGetSystemLogUrl() const;

  int SendDeviceAlive2(int flags, int renewal_timeout,
                       std::map<std::string, std::string>& sys_cfg) const override;
  void SendDeviceByeBye() const override;
  void SendSystemLogMsg(const UpnpRootDevice& root, SystemLogApi::MessageId id) const override;

 private:
  tavik::core::Logger* logger_;
  std::string ucn_;
  bool forced_ = false;
  std::string registry_url_;
  mutable std::string system_log_url_;
};

}  // namespace castrel::events
