#include "tavik/vorlan/lenel/VersionHandler.h"

#include <pcrecpp.h>

#include "tavik/core/IniFile.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/rest/HttpRegistry.h"

namespace tavik::vorlan::lenel {

VersionHandler::VersionHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-VersionHandler", std::string(kCgiPrefix) + "version") {}

std::string VersionHandler::GetVersion(const core::IniFile& settings) const {
  const std::string& firmware = settings.GetValue("Device/ReadOnly", "FirmwareVersion");
  // A build stamp (date and time, then at least one more character), else a
  // dotted version with at least one character after its third number: with
  // backtracking "2.1.45" gives 2.1.4 and "1.2.3" alone does not match.
  static const pcrecpp::RE stamp("(\\d{4})(\\d{2})(\\d{2})(\\d{2}\\d{2}\\d{2})(.)+");
  static const pcrecpp::RE dotted("(\\d+)\\.(\\d+)\\.(\\d+)(.)+");
  std::string first, second, third;
  if (stamp.FullMatch(firmware, &first, &second, &third) ||
      dotted.FullMatch(firmware, &first, &second, &third))
    return first + "." + second + "." + third;
  return "0.0.0";
}

void VersionHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse& response) {
  core::IniFile settings;
  GetEnv()->GetTavikSettingsClient()->GetSettings("Device/ReadOnly", settings);
  response.SetHeader("Content-Type", "text/plain");
  response.SetBody("Version=" + GetVersion(settings));
}

namespace {
const rest::RestHandlerRegistration<VersionHandler> kRegistration;
}  // namespace

}  // namespace tavik::vorlan::lenel
