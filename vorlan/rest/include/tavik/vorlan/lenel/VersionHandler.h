#pragma once

#include <string>

#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::core {
class IniFile;
}  // namespace tavik::core

namespace tavik::vorlan::lenel {

// The prefix of every resource of the access-control system's text CGI.
inline constexpr const char* kCgiPrefix = "/ostrevin-electric/cgi/v1/";

// GET "version": "Version=" and the firmware version as year.month.day of a
// build stamp or the first three numbers of a dotted version, "0.0.0"
// otherwise, as "text/plain".
class VersionHandler : public rest::IRestHttpHandler {
 public:
  explicit VersionHandler(const ConstructorArgs& args);

  // A missing "FirmwareVersion" fails after the content type is set, so the
  // answer is 500 with an empty body.
  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;

  // The version text of "[Device/ReadOnly]FirmwareVersion" in `settings`;
  // throws what IniFile::GetValue throws when the key is missing.
  std::string GetVersion(const core::IniFile& settings) const;
};

}  // namespace tavik::vorlan::lenel
