// Requests of outside clients to the JSON device API's handlers: the first
// byte picks what the rest of the input becomes (an Accept header of the
// entry resource, the session cookie, the user and password headers, an edit
// body or a multi-edit body). The security service answers from a table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/TypeInfo.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/veradin/SystemHandler.h"
#include "tavik/vorlan/veradin/VeradinHandler.h"

namespace {

using namespace tavik;

constexpr const char* kToken = "ABCDEF01";

class Security : public interfaces::ISecurityProvider {
 public:
  std::string Authenticate(bool, const std::string& user, const std::string&) override {
    if (user == "YWRtaW4=")  // admin
      return kToken;
    return user.size() % 3 == 0 ? "DISABLED" : user.size() % 3 == 1 ? "_EXPIRED" : "NO_TOKEN";
  }
  bool IsAuthenticated(const std::string& token) override { return token == kToken; }
  std::vector<std::string> GetAllowedPermissions(const std::string& token) override {
    if (token == kToken)
      return {"{f520d9af-ab36-440b-a536-94cae3c0c2ff}"};
    return {};
  }
  int GetExpiration(const std::string&, std::string& expiry) override {
    expiry = "2030-01-01";
    return 30;
  }
};

struct Handlers {
  vorlan::veradin::SystemHandler* system;
  vorlan::veradin::VeradinHandler* api;
};

Handlers Setup() {
  core::IniFile settings;
  settings.SetValue("Device/ReadOnly", "FirmwareVersion", "2.1.0-fam");
  settings.SetValue("Device/ReadOnly", "HardwareFamily", "fam");
  settings.SetValue("Device", "FriendlyName", "Lobby");
  auto* env = new vorlan::VorlanEnv(settings, nullptr);
  env->AddImp(vorlan::TypeInfo::Of<vorlan::imp::ProviderImp<interfaces::ISecurityProvider>>(),
              new vorlan::imp::ProviderImp<interfaces::ISecurityProvider>(new Security()));
  vorlan::rest::IRestHttpHandler::ConstructorArgs args;
  args.env = env;
  return {new vorlan::veradin::SystemHandler(args), new vorlan::veradin::VeradinHandler(args)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Handlers handlers = Setup();
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string prefix = vorlan::veradin::VeradinHandler::kPrefix;
  inet::HttpRequest request;
  inet::HttpResponse response;
  vorlan::rest::IRestHttpHandler* handler = handlers.api;
  request.SetMethod(inet::HttpRequest::kGet);
  request.SetHeader("X-Forwarded-Proto", "https");
  try {
    switch (data[0] % 5) {
      case 0:
        request.SetPath("/system");
        request.SetHeader("Accept", text);
        request.SetHeader("Cookie", std::string("auth_token=") + kToken);
        handler = handlers.system;
        break;
      case 1:
        request.SetPath(prefix + "1.1/devices");
        request.SetHeader("Cookie", "auth_token=" + text);
        break;
      case 2: {
        const std::size_t split = text.find('\n');
        request.SetPath(prefix + (data[0] & 0x80 ? "1.0/user" : "1.1/devices/0"));
        request.SetHeader("X-Veradin-User", text.substr(0, split));
        if (split != std::string::npos)
          request.SetHeader("X-Veradin-Password", text.substr(split + 1));
        break;
      }
      case 3:
        request.SetPath(prefix + "1.1/devices/0/edit");
        request.SetMethod(inet::HttpRequest::kPatch);
        request.RemoveHeader("X-Forwarded-Proto");
        request.SetHeader("Content-Type", "application/vnd.vantrel.device+json");
        request.SetBody(text);
        break;
      default:
        request.SetPath(prefix + "1.1/multiedit");
        request.SetMethod(inet::HttpRequest::kPost);
        request.RemoveHeader("X-Forwarded-Proto");
        request.SetHeader("Content-Type", "application/vnd.vantrel.multiedit+json");
        request.SetBody(text);
        break;
    }
  } catch (const std::exception&) {
    return 0;  // a header text the message model refuses
  }
  handler->HandleHttpRequest(request, response);
  return 0;
}
