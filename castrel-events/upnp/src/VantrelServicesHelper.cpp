#include "castrel/events/VantrelServicesHelper.h"

#include <sstream>

#include "json/elements.h"
#include "json/reader.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/stl/CheckNull.h"

namespace castrel::events {

VantrelServicesHelper::VantrelServicesHelper(tavik::interfaces::IVantrelServicesProvider* provider)
    : logger_(tavik::core::Logger::GetLogger("VantrelServicesHelper")), provider_(provider) {}

std::string VantrelServicesHelper::GetServicesAsString(const std::string& device_type) const {
  return tavik::stl::CheckNull("provider", provider_)->GetServicesByDeviceType(device_type);
}

void VantrelServicesHelper::GetServicesFromString(const std::string& text,
                                                  std::list<UpnpService>& out) const {
  json::Object parsed;
  std::istringstream in(text);
  json::Reader::Read(parsed, in);
  // Read through const references: a missing member or a wrong kind throws
  // instead of being made up.
  const json::Object& root = parsed;
  const json::Array& services = root["services"];
  for (const json::UnknownElement& element : services) {
    const json::Object& entry = element;
    const json::Boolean& enabled = entry["enabled"];
    if (!enabled.Value()) {
      continue;
    }
    UpnpService service;
    service.serviceId = static_cast<const json::String&>(entry["serviceId"]).Value();
    service.controlURL = static_cast<const json::String&>(entry["url"]).Value();
    service.eventSubURL = static_cast<const json::String&>(entry["eventUrl"]).Value();
    service.SCPDURL = static_cast<const json::String&>(entry["scpdUrl"]).Value();
    service.serviceType = static_cast<const json::String&>(entry["ns"]).Value();
    logger_->Trace("Registering Service: %s", service.serviceId.c_str());
    out.push_back(service);
  }
}

void VantrelServicesHelper::GetServiceByDeviceType(const std::string& device_type,
                                                   std::list<UpnpService>& out) const {
  GetServicesFromString(GetServicesAsString(device_type), out);
}

}  // namespace castrel::events
