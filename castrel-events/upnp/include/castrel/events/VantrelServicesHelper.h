#pragma once

#include <list>
#include <string>

#include "castrel/events/UpnpDevice.h"

namespace tavik::core {
class Logger;
}

namespace tavik::interfaces {
class IVantrelServicesProvider;
}

namespace castrel::events {

// Reads the services of a device type from the maker's services registry:
// a JSON object whose "services" array holds, per service, "enabled",
// "serviceId", "url" (control URL), "eventUrl", "scpdUrl" and "ns" (type).
class VantrelServicesHelper {
 public:
  // `provider` is not owned; every operation but GetServicesFromString needs
  // it.
  explicit VantrelServicesHelper(tavik::interfaces::IVantrelServicesProvider* provider);
  virtual ~VantrelServicesHelper() = default;

  // The registry's text; throws what the bus client throws.
  std::string GetServicesAsString(const std::string& device_type) const;
  // Appends the enabled services of the text, in order. Throws the JSON
  // reader's exception for a text that is not such an object; the services
  // appended before stay.
  void GetServicesFromString(const std::string& text, std::list<UpnpService>& out) const;
  void GetServiceByDeviceType(const std::string& device_type, std::list<UpnpService>& out) const;

 private:
  tavik::core::Logger* logger_;
  tavik::interfaces::IVantrelServicesProvider* provider_;
};

}  // namespace castrel::events
