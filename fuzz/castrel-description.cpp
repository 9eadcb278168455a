// Reads arbitrary bytes as a device description document, with a services
// registry that answers every device type with the same small text. A
// generated model must serialise to a document that generates the same
// model again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "castrel/events/SimpleXml.h"
#include "castrel/events/UpnpDevice.h"
#include "castrel/events/UpnpRootDevice.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"

namespace {

class Registry : public tavik::interfaces::IVantrelServicesProvider {
 public:
  std::string GetServicesByDeviceType(const std::string& /*type*/) const override {
    return R"({"services":[{"enabled":true,"serviceId":"s","url":"/c","eventUrl":"/e",)"
           R"("scpdUrl":"/d","ns":"urn:x"}]})";
  }
};

std::size_t Count(const castrel::events::UpnpDevice& device) {
  std::size_t n = 1;
  for (const auto& child : device.devices) {
    n += Count(child);
  }
  return n;
}

bool Ascii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Registry registry;
  const std::string document(reinterpret_cast<const char*>(data), size);
  castrel::events::UpnpRootDevice root(&registry);
  try {
    root.GenerateFromXml("http://fuzz/Device.xml", document);
  } catch (const std::exception&) {
    return 0;
  }
  // The writer's own output must read back to the same model.
  castrel::events::SimpleXml xml;
  xml.Start("root", std::pair<std::string, std::string>("xmlns", "urn:schemas-upnp-org:device-1-0"));
  root.GetRootDevice().SerializeTo(xml);
  xml.End();
  castrel::events::UpnpRootDevice again(&registry);
  try {
    again.GenerateFromXml("http://fuzz/Device.xml", xml.GetXml());
  } catch (const std::exception&) {
    std::abort();
  }
  // The same tree; a text of ASCII comes back unchanged (bytes from 128 are
  // written one reference each, which reads back as other characters).
  const auto& a = root.GetRootDevice();
  const auto& b = again.GetRootDevice();
  if (Count(a) != Count(b) || (Ascii(a.UDN) && a.UDN != b.UDN)) {
    std::abort();
  }
  return 0;
}
