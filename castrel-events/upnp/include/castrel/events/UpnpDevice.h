#pragma once

#include <list>
#include <string>

namespace castrel::events {

class SimpleXml;

// One service of a device, named after the description's elements.
class UpnpService {
 public:
  virtual ~UpnpService() = default;

  // "service" with its five elements, each written even when empty.
  void SerializeTo(SimpleXml& xml) const;
  // Whether the text occurs in one of the five fields.
  bool Contains(const std::string& text) const;

  std::string serviceType;
  std::string serviceId;
  std::string SCPDURL;
  std::string controlURL;
  std::string eventSubURL;
};

// One device of the description, with its embedded devices and services
// (owned, copied deeply).
class UpnpDevice {
 public:
  virtual ~UpnpDevice() = default;

  void SerializeTo(SimpleXml& xml) const;
  // Whether the text occurs in one of the element fields, the description
  // URL or one of the device's own services.
  bool Contains(const std::string& text) const;

  std::string deviceType;
  std::string friendlyName;
  // The friendly name as the description file has it, with its placeholders.
  std::string friendlyNameTemplate;
  std::string manufacturer;
  std::string manufacturerURL;
  std::string modelDescription;
  std::string modelName;
  std::string modelNumber;
  std::string modelURL;
  std::string serialNumber;
  std::string productSerial;
  std::string numberStream;
  std::string location;
  std::string serialized;
  std::string MAC;
  std::string UPC;
  std::string UDN;
  std::list<UpnpDevice> devices;
  std::list<UpnpService> services;
  std::string descriptionUrl;
};

}  // namespace castrel::events
