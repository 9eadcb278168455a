#pragma once

#include <memory>
#include <string>

#include "tavik/vorlan/IVorlanService.h"

struct soap;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class VorlanEnv;

// The firmware update of the maker's software update service: the installed
// package version, the address of the device's manifest, the decision
// whether a package may be installed (old and foreign packages are refused,
// and on a device in strict-security mode any package older than the
// installed one), and the start of the update program.
//
// The manifest is outside input: it is parsed without entity substitution,
// DTD loading or validation, and its location (a path or a URL) is opened as
// given. The update program gets each value as one argument, never through a
// shell.
//
// Used on the SOAP connection thread, one request at a time; no lock.
class UpdateService : public IVorlanService {
 public:
  // Reads "Castrel/Compatibility/UpdateService" and asks the system policy
  // service whether the device is strict; throws when that service is
  // registered but its call fails.
  explicit UpdateService(VorlanEnv* env);
  ~UpdateService() override;
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // "[Device/ReadOnly]FirmwareVersion", kept once it reads non-empty.
  std::string GetCurrentPackageVersion();
  // The request's scheme and host followed by the configured manifest path.
  std::string GetManifestUrl(struct soap* soap);
  // Whether the package of the manifest at `manifestLocation` may be
  // installed; refusals are logged. Throws tavik::osa::Exception when the
  // manifest cannot be read, parsed or searched.
  bool CheckManifest(const std::string& modelName, const std::string& manifestLocation);
  // False when CheckManifest refuses; else runs the update program with
  // updateLocation, modelName and manifestLocation and answers whether it
  // ended with status 0 (the process runner's failure passes on).
  bool BeginUpdate(const std::string& modelName, const std::string& manifestLocation,
                   const std::string& updateLocation);

  class UpdateServiceImpl;

 private:
  core::Logger* logger_;
  std::unique_ptr<UpdateServiceImpl> impl_;
};

}  // namespace tavik::vorlan
