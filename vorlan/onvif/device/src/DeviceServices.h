#pragma once

// The services of the device as GetServices lists them, for the device
// capabilities, which report the same addresses and the device service's
// version.

namespace tavik::vorlan::onvif {

// The path below "/onvif/" of the listed service with dispatch key `prefix`
// (such as "media_service" for "Media"). Throws std::invalid_argument for a
// service that is not listed.
const char* ServicePath(const char* prefix);

// The listed service's version.
struct ServiceVersion {
  int major;
  int minor;
};
ServiceVersion VersionOfService(const char* prefix);

}  // namespace tavik::vorlan::onvif
