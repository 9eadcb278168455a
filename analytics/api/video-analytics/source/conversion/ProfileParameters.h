#pragma once

#include <string>

namespace profile_conversion {

// The profile-level values that travel beside a behaviour's document: what
// the maker's document carries and the ONVIF module does not. Plain value.
class ProfileParameters {
 public:
  std::string CameraPreset() const { return m_cameraPreset; }
  void CameraPreset(const std::string& preset) { m_cameraPreset = preset; }
  std::string ProfileName() const { return m_profileName; }
  void ProfileName(const std::string& name) { m_profileName = name; }
  bool Active() const { return m_active; }
  void Active(bool active) { m_active = active; }

 private:
  std::string m_cameraPreset;
  std::string m_profileName;
  bool m_active = false;
};

}  // namespace profile_conversion
