#include "castrel/events/SystemManagerLocatorApi.h"

#include "VmsSoap.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace castrel::events {

SystemManagerLocatorApi::SystemManagerLocatorApi(const std::string& udn)
    : logger_(tavik::core::Logger::GetLogger("SystemManagerLocatorApi")), udn_(udn) {}

_ipaddr_t SystemManagerLocatorApi::GetLocation(const std::string& locator_url) const {
  const auto slash = locator_url.rfind('/');
  const std::string control =
      (slash == std::string::npos ? locator_url : locator_url.substr(0, slash)) +
      "/control/SystemManagerLocator-1";
  logger_->Trace("Calling GetLocation on SystemManagerLocator at %s", control.c_str());
  Vms::SystemManagerLocatorProxy proxy;
  vms::PrepareContext(proxy.soap);
  vms::EvHeader header(vms::EvHeader::kSystemManagerLocator, udn_);
  header.Attach(proxy.soap);
  std::string request;
  Vms::_SystemManagerLocator__GetLocationResponse response;
  if (proxy.GetLocation(control.c_str(), nullptr, &request, response) != SOAP_OK) {
    const std::string fault = vms::FaultText(proxy.soap);
    logger_->Error("SystemManagerLocator__GetLocation(): SOAP error: %s", fault.c_str());
    throw tavik::osa::Exception("SystemManagerLocator__GetLocation(): SOAP error: %s",
                                fault.c_str());
  }
  _ipaddr_t address(response.address.c_str());
  address.SetPort(static_cast<uint16_t>(static_cast<unsigned>(response.port) % 65536U));
  return address;
}

}  // namespace castrel::events
