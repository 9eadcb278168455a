// Reads arbitrary bytes as a services text of the services registry: either
// a clean failure or a list of services, whose fields, written as a service
// element, escape to plain text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "castrel/events/SimpleXml.h"
#include "castrel/events/VantrelServicesHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  castrel::events::VantrelServicesHelper helper(nullptr);
  std::list<castrel::events::UpnpService> services;
  try {
    helper.GetServicesFromString(text, services);
  } catch (const std::exception&) {
    // Refused; what was read before stays.
  }
  for (const auto& service : services) {
    castrel::events::SimpleXml xml;
    service.SerializeTo(xml);
    for (char c : xml.GetXml().substr(22)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x80) {
        std::abort();
      }
    }
  }
  return 0;
}
