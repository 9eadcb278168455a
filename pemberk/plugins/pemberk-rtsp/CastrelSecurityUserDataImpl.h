#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavik::core {
class Logger;
}
namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::pemberk {

class IPluginConfiguration;

// Signs H.264 NAL units for the VMS: loads the camera's VMS private key and
// UDN from the settings and builds the security token block ("VNTS") of a
// NAL unit and its coded user data. The signature is the raw RSA private-key
// operation (no padding) on the SHA-1 digest, m^d mod n in as many bytes as
// the modulus, in base64: deterministic, and what the VMS verifies.
//
// Settings: "Applications/castrel-events/Keys" "PrivateKey" (hex of the key
// in its protected storage form), "Device/ReadOnly/Udn" "Camera", and the
// identifier that unlocks the key, "Device/ReadOnly" "DeviceId" or, when
// absent, "Applications/castrel-events/Keys" "DefaultDeviceId". Key material
// and the identifier are never logged.
//
// One owner: the injector's sending thread.
class CastrelSecurityUserDataImpl {
 public:
  // Without "PrivateKey" the object holds no key (HasKey false). Throws
  // tavik::osa::Exception "Camera Udn not found." when a key is configured
  // without a UDN, the crypto facade's exceptions for a key that does not
  // decrypt, and settings failures.
  CastrelSecurityUserDataImpl(const IPluginConfiguration& config,
                              const settings::TavikSettingsClient& settings, core::Logger* logger);
  virtual ~CastrelSecurityUserDataImpl();

  bool HasKey() const;

  // `block` becomes the token block signing the NAL unit followed by the
  // coded user data. Without a key it is left empty.
  void CreateSecurityTokenSection(const unsigned char* nal, unsigned int nalLength,
                                  const unsigned char* userData, unsigned int userDataLength,
                                  std::vector<unsigned char>& block);
  // The signature text of data1 followed by data2 (SHA-1 whatever hashName
  // says), with one "=" appended when the base64 does not end with "=".
  std::string& GenerateSignature(const std::string& hashName, const unsigned char* data1,
                                 unsigned int length1, const unsigned char* data2,
                                 unsigned int length2, std::string& signature);

  const std::string& cameraUdn() const { return camera_udn_; }

 private:
  class Key;
  core::Logger* logger_;
  std::string camera_udn_;
  std::unique_ptr<Key> key_;
};

}  // namespace tavik::pemberk
