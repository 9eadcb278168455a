#include "castrel/events/CastrelServiceProxy.h"

namespace castrel::events {

CastrelServiceProxy::CastrelServiceProxy(const tavik::settings::TavikSettingsClient& settings,
                                         const std::string& udn)
    : locator_(udn), key_manager_(settings), registry_(std::make_shared<DeviceRegistryApi>()) {
  registry_->SetMyUcn(udn);
}

CastrelServiceProxy::~CastrelServiceProxy() = default;

_ipaddr_t CastrelServiceProxy::GetSmLocation(const std::string& locator_url) const {
  return locator_.GetLocation(locator_url);
}

void CastrelServiceProxy::PerformKeyRegRequest(const UpnpRootDevice& root,
                                               const _ipaddr_t& sm_address) const {
  key_manager_.PerformKeyRegRequest(root, sm_address);
}

std::shared_ptr<IDeviceRegistryProxy> CastrelServiceProxy::GetDeviceRegistryProxy(
    const std::string& url, bool forced) const {
  registry_->SetSystemManagerUrl(url, forced);
  return registry_;
}

}  // namespace castrel::events
