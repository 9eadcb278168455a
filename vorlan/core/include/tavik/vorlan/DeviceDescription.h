#pragma once

#include <memory>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class SoapContext;
class VorlanEnv;

// The values by which the maker's VMS identifies the camera: hardware family,
// model name and number, the camera's UPnP unique device name and the address
// of its UPnP device description. Each settings group is fetched from the
// settings server the first time one of its keys is read and kept for the
// object's life (or until ClearCache): later changes are not seen, a group
// empty at first stays so.
//
// Called on the SOAP connection thread only; the cache has no lock.
class DeviceDescription : public IVorlanService {
 public:
  explicit DeviceDescription(VorlanEnv* env);
  ~DeviceDescription() override;
  DeviceDescription(const DeviceDescription&) = delete;
  DeviceDescription& operator=(const DeviceDescription&) = delete;

  // The key's value, empty when missing; throws what the settings client
  // throws when the group cannot be fetched.
  std::string getValue(const std::string& group, const std::string& key) const;

  std::string getHardwareFamily() const;  // [Device/ReadOnly]HardwareFamily
  std::string getModelName() const;       // [Device/ReadOnly]ModelName
  std::string getModelNumber() const;     // [Device/ReadOnly]ModelNumber
  std::string getCameraUdn() const;       // [Device/ReadOnly/Udn]Camera
  // The request's scheme and host followed by the path of
  // [Networking/Discovery/Upnp]DeviceUrl; the stored scheme, host and port
  // are not used. Throws std::invalid_argument "Invalid uri: ..." when the
  // setting holds no URL.
  std::string getDeviceUrl(const SoapContext* context) const;

  // Forgets every group read so far: the next read of a key fetches its
  // group anew (after the settings behind it were changed).
  void ClearCache();

 private:
  core::Logger* logger_;
  std::unique_ptr<core::IniFile> cache_;
  VorlanEnv* env_;
};

}  // namespace tavik::vorlan
