#include "castrel/events/UpnpDevice.h"

#include "castrel/events/SimpleXml.h"

namespace castrel::events {

void UpnpService::SerializeTo(SimpleXml& xml) const {
  xml.Start("service");
  xml.Write("serviceType", serviceType);
  xml.Write("serviceId", serviceId);
  xml.Write("SCPDURL", SCPDURL);
  xml.Write("controlURL", controlURL);
  xml.Write("eventSubURL", eventSubURL);
  xml.End();
}

bool UpnpService::Contains(const std::string& text) const {
  for (const std::string* field : {&serviceType, &serviceId, &SCPDURL, &controlURL, &eventSubURL}) {
    if (field->find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void UpnpDevice::SerializeTo(SimpleXml& xml) const {
  xml.Start("device");
  xml.Write("deviceType", deviceType);
  xml.Write("friendlyName", friendlyName);
  xml.WriteOptional("manufacturer", manufacturer);
  xml.WriteOptional("manufacturerURL", manufacturerURL);
  xml.WriteOptional("modelDescription", modelDescription);
  xml.WriteOptional("modelName", modelName);
  xml.WriteOptional("modelNumber", modelNumber);
  xml.WriteOptional("modelURL", modelURL);
  xml.WriteOptional("serialNumber", serialNumber);
  xml.WriteOptional("productSerial", productSerial);
  xml.WriteOptional("numberStream", numberStream);
  xml.WriteOptional("location", location);
  xml.WriteOptional("serialized", serialized);
  xml.WriteOptional("MAC", MAC);
  xml.Write("UDN", UDN);
  xml.WriteOptional("UPC", UPC);
  if (!services.empty()) {
    xml.Start("serviceList");
    for (const UpnpService& service : services) {
      service.SerializeTo(xml);
    }
    xml.End();
  }
  if (!devices.empty()) {
    xml.Start("deviceList");
    for (const UpnpDevice& device : devices) {
      device.SerializeTo(xml);
    }
    xml.End();
  }
  xml.End();
}

bool UpnpDevice::Contains(const std::string& text) const {
  for (const std::string* field :
       {&deviceType, &friendlyName, &manufacturer, &manufacturerURL, &modelDescription,
        &modelName, &modelNumber, &modelURL, &serialNumber, &productSerial, &numberStream,
        &location, &serialized, &MAC, &UPC, &UDN, &descriptionUrl}) {
    if (field->find(text) != std::string::npos) {
      return true;
    }
  }
  for (const UpnpService& service : services) {
    if (service.Contains(text)) {
      return true;
    }
  }
  return false;
}

}  // namespace castrel::events
