#pragma once

#include <string>

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

// The device's identity, read once from the settings at construction:
// "[Device/ReadOnly]ModelName", "[Device/ReadOnly/Udn]Camera",
// "[Device/ReadOnly/Udn]Vantrel" and "[Device]FriendlyName", in that order.
// A missing key reads as "". Immutable afterwards.
class DeviceBasicInfo {
 public:
  // Throws the std::string "Can't construct DeviceBasicInfo from NULL
  // client." without a client, and what the client throws.
  explicit DeviceBasicInfo(tavik::settings::TavikSettingsClient* settings);

  std::string GetModelName() const { return model_name_; }
  std::string GetCameraUdn() const { return camera_udn_; }
  std::string GetVantrelUdn() const { return vantrel_udn_; }
  std::string GetFriendlyName() const { return friendly_name_; }

 private:
  std::string model_name_;
  std::string camera_udn_;
  std::string vantrel_udn_;
  std::string friendly_name_;
};

}  // namespace castrel::events
