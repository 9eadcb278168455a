#pragma once

#include <map>
#include <memory>
#include <string>

#include "castrel/events/SystemLogApi.h"
#include "tavik/inet/IpAddr.h"

namespace castrel::events {

class UpnpRootDevice;

// The system manager's device registry and system log as the registration
// state machine uses them.
class IDeviceRegistryProxy {
 public:
  virtual ~IDeviceRegistryProxy() = default;
  virtual std::string GetUrl() const = 0;
  virtual void SendDeviceByeBye() const = 0;
  // Returns the manager's result (1 is success); fills `sys_cfg` from its
  // answer. Throws tavik::osa::Exception on a failed call.
  virtual int SendDeviceAlive2(int flags, int renewal_timeout,
                               std::map<std::string, std::string>& sys_cfg) const = 0;
  virtual void SendSystemLogMsg(const UpnpRootDevice& root, SystemLogApi::MessageId id) const = 0;
};

// The VMS services the registration state machine calls: the locator, key
// registration and the device registry.
class ICastrelServiceProxy {
 public:
  virtual ~ICastrelServiceProxy() = default;
  // Throws tavik::osa::Exception on a failed call.
  virtual _ipaddr_t GetSmLocation(const std::string& locator_url) const = 0;
  // Throws what key registration throws.
  virtual void PerformKeyRegRequest(const UpnpRootDevice& root,
                                    const _ipaddr_t& sm_address) const = 0;
  virtual std::shared_ptr<IDeviceRegistryProxy> GetDeviceRegistryProxy(const std::string& url,
                                                                       bool forced) const = 0;
};

}  // namespace castrel::events
