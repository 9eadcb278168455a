#pragma once

#include <list>
#include <memory>
#include <ostream>
#include <string>

#include "castrel/events/UpnpDevice.h"

namespace tavik::osa {
class Mutex;
}

namespace tavik::interfaces {
class IVantrelServicesProvider;
}

namespace castrel::events {

// The camera's UPnP root device: generated once from a description document,
// changed in place by the description handlers, written back as a
// description whose MD5 tells whether anything changed.
//
// Thread-safe under one recursive lock (GetLock): the SSDP, GENA,
// description handler and registration threads share it. Pointers handed out
// stay valid only while the caller holds the lock and nobody changes the
// lists.
class UpnpRootDevice {
 public:
  // `services` (not owned, may be null) gives each device its services.
  explicit UpnpRootDevice(tavik::interfaces::IVantrelServicesProvider* services);
  virtual ~UpnpRootDevice();
  UpnpRootDevice(const UpnpRootDevice&) = delete;
  UpnpRootDevice& operator=(const UpnpRootDevice&) = delete;

  // Builds the model from the first element "device" of the UPnP device
  // namespace and its embedded devices; a model is generated once, later
  // calls change nothing. Throws tavik::osa::Exception ("Failed to parse
  // <url>", "Root device empty", ...) and what the services registry throws.
  void GenerateFromXml(const std::string& url, const std::string& document);
  // Writes the description to `path` when its checksum changed since the
  // last successful write: into a temporary file beside it, renamed over it,
  // so no half file is ever served. A failed write is logged at ERROR and
  // keeps the old checksum, so the next call tries again.
  void SerializeToXml(const std::string& path) const;
  std::string GetLastSerializedChecksum() const;
  std::string GetUrl() const;
  tavik::osa::Mutex& GetLock() const;
  // Throws "Error GetRootDevice: Not initialized, UpnpRootDevice = <url>".
  const UpnpDevice& GetRootDevice() const;
  // The first device, depth-first, that contains the text; null when none.
  const UpnpDevice* GetDevice(const std::string& text) const;
  UpnpDevice* GetDevice(const std::string& text);
  // Throws "Error GetService: Not initialized, UpnpRootDevice = <url>".
  const UpnpService* GetService(const std::string& text) const;
  // Every device, depth-first pre-order. Hold GetLock while using it.
  void GetDeviceList(std::list<const UpnpDevice*>& out) const;
  void GetDeviceList(std::list<UpnpDevice*>& out);

  friend std::ostream& operator<<(std::ostream& out, const UpnpRootDevice& root);

  class UpnpRootDeviceImpl;

 private:
  std::unique_ptr<UpnpRootDeviceImpl> impl_;
};

}  // namespace castrel::events
