#pragma once

#include <memory>
#include <string>

#include "castrel/events/DeviceRegistryApi.h"
#include "castrel/events/ICastrelServiceProxy.h"
#include "castrel/events/KeyManager.h"
#include "castrel/events/SystemManagerLocatorApi.h"

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

// The VMS services behind one object: locator, key registration and the
// one device registry client. Used on the registration thread only.
class CastrelServiceProxy : public ICastrelServiceProxy {
 public:
  // `udn` is the root device's "UDN".
  CastrelServiceProxy(const tavik::settings::TavikSettingsClient& settings, const std::string& udn);
  ~CastrelServiceProxy() override;

  _ipaddr_t GetSmLocation(const std::string& locator_url) const override;
  void PerformKeyRegRequest(const UpnpRootDevice& root, const _ipaddr_t& sm_address) const override;
  // Points the registry client at `url` and returns it (the same object
  // every time).
  std::shared_ptr<IDeviceRegistryProxy> GetDeviceRegistryProxy(const std::string& url,
                                                               bool forced) const override;

 private:
  SystemManagerLocatorApi locator_;
  KeyManager key_manager_;
  std::shared_ptr<DeviceRegistryApi> registry_;
};

}  // namespace castrel::events
