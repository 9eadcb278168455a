#include "tavik/vorlan/veradin/SystemHandler.h"

#include <string>

#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/vorlan/rest/HttpRegistry.h"
#include "tavik/vorlan/veradin/VeradinHandler.h"

namespace tavik::vorlan::veradin {

namespace {

constexpr const char* kSystemType = "application/vnd.vantrel.system+json";

std::string Link(const std::string& href, const char* method, const char* rel, const char* type) {
  return "{\"href\":" + VeradinBase::Quote(href) + ",\"method\":" + VeradinBase::Quote(method) +
         ",\"rel\":" + VeradinBase::Quote(rel) + ",\"type\":" + VeradinBase::Quote(type) + "}";
}

}  // namespace

SystemHandler::SystemHandler(const ConstructorArgs& args)
    : VeradinBase(args, "veradin-SystemHandler", "/system", kVersionInAccept) {
  AddValid("/system", "GET", kSystemType);
}

void SystemHandler::HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) {
  std::string version;
  const bool ok = Validate(request, response, version);
  if (ok)
    response.SetHeader("Content-Type", std::string(kSystemType) + "; version=" + version);
  std::string document;
  if (response.GetCode() == 200) {
    const std::string base = std::string(VeradinHandler::kPrefix) + version;
    document =
        "{\"links\":[" + Link("/system", "GET", "self", kSystemType) + "," +
        Link(base + "/devices", "GET", "/vantrel/rel/devices",
             "application/vnd.vantrel.devices+json") +
        "," + Link(base + "/user", "GET", "/vantrel/rel/user", "application/vnd.vantrel.user+json");
    if (version == "1.1")
      document += "," + Link(base + "/multiedit", "POST", "/vantrel/rel/multiedit",
                             "application/vnd.vantrel.multiedit+json");
    document += "]}";
  } else if (response.GetCode() == 406) {
    response.SetHeader("Content-Type", "application/vnd.vantrel.versions+json");
    document = "{\"supported_versions\":[";
    const char* separator = "";
    for (const std::string& known : GetVersions()) {
      document += separator + Quote(known);
      separator = ",";
    }
    document += "],\"current_version\":" + Quote(*GetVersions().rbegin()) + "}";
  }
  if (!document.empty())
    response.SetBody(document);
  FinishResponse(response);
}

void SystemHandler::HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) {
  Validate(request, response);
  FinishResponse(response);
}

void SystemHandler::HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) {
  Validate(request, response);
  FinishResponse(response);
}

void SystemHandler::HandleDelete(const inet::HttpRequest& request, inet::HttpResponse& response) {
  Validate(request, response);
  FinishResponse(response);
}

static const rest::RestHandlerRegistration<SystemHandler> kRegistration;

}  // namespace tavik::vorlan::veradin
