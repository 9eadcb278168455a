#include "tavik/vorlan/veradin/VeradinHandler.h"

#include <cstring>
#include <exception>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "json/elements.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "tavik/vorlan/rest/HttpRegistry.h"

namespace tavik::vorlan::veradin {

namespace {

const std::string kPrefixText = VeradinHandler::kPrefix;
const std::string kVersion10 = "1.0/";
const std::string kVersion11 = "1.1/";

constexpr const char* kDevicesType = "application/vnd.vantrel.devices+json";
constexpr const char* kDeviceType = "application/vnd.vantrel.device+json";
constexpr const char* kUserType = "application/vnd.vantrel.user+json";
constexpr const char* kMultiEditType = "application/vnd.vantrel.multiedit+json";
constexpr std::size_t kMaxEdits = 32;

std::string Link(const std::string& href, const char* method, const char* rel, const char* type) {
  return "{\"href\":" + VeradinBase::Quote(href) + ",\"method\":" + VeradinBase::Quote(method) +
         ",\"rel\":" + VeradinBase::Quote(rel) + ",\"type\":" + VeradinBase::Quote(type) + "}";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path after the prefix is a version segment followed by `name`.
bool IsResource(const std::string& rest, const std::string& name) {
  return rest == kVersion10 + name || rest == kVersion11 + name;
}

// Refuses the rest of a multi-edit.
struct MultiEditFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

VeradinHandler::VeradinHandler(const ConstructorArgs& args)
    : VeradinBase(args, "veradin-VeradinHandler", kPrefixText + "*",
                  static_cast<std::uint32_t>(kPrefixText.size())) {
  const struct {
    const char* name;
    bool only_11;
    const char* method;
    const char* type;
  } rows[] = {
      {"devices", false, "GET", kDevicesType},
      {"devices/0", false, "GET", kDeviceType},
      {"devices/0/edit", false, "PATCH", kDeviceType},
      {"multiedit", true, "POST", kMultiEditType},
      {"user", false, "GET", kUserType},
  };
  for (const auto& row : rows) {
    if (!row.only_11)
      AddValid(kPrefixText + kVersion10 + row.name, row.method, row.type);
    AddValid(kPrefixText + kVersion11 + row.name, row.method, row.type);
  }
}

void VeradinHandler::HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) {
  if (Validate(request, response)) {
    // The status comes with the finished document: a settings failure
    // leaves the framework's error, never an empty success.
    response.SetCode(kCodeNotSet);
    const std::string rest = request.GetPath().substr(kPrefixText.size());
    const char* type = nullptr;
    std::string body;
    if (IsResource(rest, "devices")) {
      type = kDevicesType;
      body = GenerateDevice(request);
    } else if (IsResource(rest, "devices/0")) {
      type = kDeviceType;
      body = GenerateDevice(request);
    } else if (IsResource(rest, "user")) {
      type = kUserType;
      body = GenerateUser(request);
    }
    if (type != nullptr) {
      response.SetHeader("Content-Type", type);
      response.SetBody(body);
      response.SetCode(200);
    }
  }
  FinishResponse(response);
}

std::string VeradinHandler::GenerateDevice(const inet::HttpRequest& request) const {
  core::IniFile ini;
  GetEnv()->GetTavikSettingsClient()->GetSettings("Device*", ini);
  const std::string firmware = ini.GetValueOrDefault("Device/ReadOnly", "FirmwareVersion");
  const std::string family = ini.GetValueOrDefault("Device/ReadOnly", "HardwareFamily");
  std::string id = ini.GetValueOrDefault("Device/ReadOnly/Udn", "Basic");
  const std::string model = ini.GetValueOrDefault("Device/ReadOnly", "ModelName");
  const std::string name = ini.GetValueOrDefault("Device", "FriendlyName");
  const std::string serial = ini.GetValueOrDefault("Device/ReadOnly", "SerialNumber");

  // "2.1.0-fam" of the family "fam" is based on "2.1.0"; a family at the
  // very start leaves the version whole.
  std::string base_version = firmware;
  if (!family.empty()) {
    const std::size_t at = firmware.find(family);
    if (at != std::string::npos && at >= 1)
      base_version = firmware.substr(0, at - 1);
  }
  if (id.compare(0, 5, "uuid:") == 0)
    id = id.substr(id.find(':') + 1);

  const std::string path = request.GetPath();
  const std::string segment =
      path.compare(0, kPrefixText.size() + kVersion11.size(), kPrefixText + kVersion11) == 0
          ? kVersion11
          : kVersion10;
  const std::string base = kPrefixText + segment;
  const std::string device =
      "{\"base_version\":" + Quote(base_version) + ",\"id\":" + Quote(id) + ",\"links\":[" +
      Link(base + "devices/0", "GET", "self", kDeviceType) + "," +
      Link(base + "devices/0/edit", "PATCH", "edit", kDeviceType) + "],\"model\":" + Quote(model) +
      ",\"name\":" + Quote(name) + ",\"serial\":" + Quote(serial) +
      ",\"state\":\"online\",\"type\":\"camera\",\"version\":" + Quote(firmware) + "}";
  if (!EndsWith(path, "devices"))
    return device;

  const std::pair<const char*, std::string> fields[] = {
      {"id", id}, {"model", model}, {"name", name}, {"state", "online"}, {"type", "camera"}};
  bool matches = true;
  for (const auto& [parameter, value] : fields) {
    const char* wanted = request.GetQueryParameter(parameter);
    if (wanted != nullptr && value != wanted) {
      matches = false;
      break;
    }
  }
  const char* start = request.GetQueryParameter("start");
  const char* count = request.GetQueryParameter("count");
  const bool listed = matches && (count == nullptr || std::strcmp(count, "0") != 0) &&
                      (start == nullptr || std::strcmp(start, "0") == 0);
  std::string header;
  if (start != nullptr && std::strcmp(start, "0") != 0) {
    int index = 0;
    core::StringUtil::TryParse(std::string(start), index);
    header = "\"start_index\":" + std::to_string(index) + ",";
  }
  header += "\"total_items\":" + std::string(matches ? "1" : "0");
  return "{\"devices\":[" + (listed ? device : std::string()) + "],\"collection_header\":{" +
         header + "}}";
}

std::string VeradinHandler::GenerateUser(const inet::HttpRequest& request) const {
  std::string expiration;
  try {
    GetEnv()
        ->SummonImpAs<imp::ProviderImp<interfaces::ISecurityProvider>>()
        .GetProvider()
        ->GetExpiration("admin", expiration);
  } catch (const std::exception&) {
    GetLogger()->Error("Can't connect to com.vantrel.system.security");
    expiration.clear();
  }
  std::string document = "{\"links\":[" + Link(request.GetPath(), "GET", "self", kUserType) + "]";
  if (!expiration.empty())
    document += ",\"password_expiration\":" + Quote(expiration);
  return document + "}";
}

void VeradinHandler::HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) {
  if (Validate(request, response))
    HandleEditDevice(request, response);
  FinishResponse(response);
}

void VeradinHandler::HandleEditDevice(const inet::HttpRequest& request,
                                      inet::HttpResponse& response) {
  json::Object body;
  try {
    std::istringstream in(std::string(request.GetBody(), request.GetBodyLength()));
    json::Reader::Read(body, in);
  } catch (const json::Exception&) {
    response.SetCode(400);
    return;
  }
  static const std::set<std::string> kReadOnly = {"base_version", "id",    "links", "model",
                                                  "serial",       "state", "type",  "version"};
  bool named = false;
  std::string name;
  for (const json::Object::Member& member : body) {
    if (member.name == "name") {
      if (named || member.element.GetKind() != json::UnknownElement::Kind::kString) {
        response.SetCode(400);
        return;
      }
      name = static_cast<const json::String&>(member.element).Value();
      named = true;
    } else if (kReadOnly.count(member.name) != 0) {
      response.SetHeader("Content-Type", "application/vnd.vantrel.error+json");
      response.SetBody("{\"code\":\"ReadOnlyField\",\"field\":" + Quote(member.name) + "}");
      response.SetCode(403);
      return;
    }
  }
  // 204 only once the name is stored: a settings failure reaches the
  // framework as an error.
  if (named) {
    response.SetCode(kCodeNotSet);
    GetEnv()->GetTavikSettingsClient()->SetValue("[Device]FriendlyName", name);
  }
  response.SetCode(204);
}

void VeradinHandler::HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) {
  if (Validate(request, response) &&
      request.GetPath().compare(kPrefixText.size(), std::string::npos, kVersion11 + "multiedit") ==
          0)
    HandleMultiEdit(request, response);
  FinishResponse(response);
}

void VeradinHandler::HandleDelete(const inet::HttpRequest& request, inet::HttpResponse& response) {
  Validate(request, response);
  FinishResponse(response);
}

void VeradinHandler::HandleMultiEdit(const inet::HttpRequest& request,
                                     inet::HttpResponse& response) {
  try {
    json::Object document;
    std::istringstream in(std::string(request.GetBody(), request.GetBodyLength()));
    json::Reader::Read(document, in);
    const json::UnknownElement* edits = nullptr;
    for (const json::Object::Member& member : document) {
      if (member.name == "edits") {
        edits = &member.element;
        break;
      }
    }
    if (edits == nullptr)
      throw MultiEditFault("no edits");
    const json::Array& list = *edits;
    if (list.Size() > kMaxEdits)
      throw MultiEditFault("more than 32 edits");

    std::string results;
    for (const json::UnknownElement& element : list) {
      const json::Object& edit = element;
      inet::HttpRequest internal;
      inet::HttpResponse internal_response;
      for (const json::Object::Member& member : edit) {
        if (member.name == "href") {
          if (!internal.GetPath().empty())
            throw MultiEditFault("href repeated");
          internal.SetPath(static_cast<const json::String&>(member.element).Value());
        } else if (member.name == "type") {
          if (internal.GetHeader("Content-Type") != nullptr)
            throw MultiEditFault("type repeated");
          internal.SetHeader("Content-Type",
                             static_cast<const json::String&>(member.element).Value());
        } else if (member.name == "resource") {
          if (internal.GetBodyLength() != 0)
            throw MultiEditFault("resource repeated");
          internal.SetBody(json::Writer::ToOneLineString(member.element));
        }
      }
      if (internal.GetPath().empty() || internal.GetHeader("Content-Type") == nullptr ||
          internal.GetBodyLength() == 0)
        throw MultiEditFault("incomplete edit");
      internal.SetMethod(inet::HttpRequest::kPatch);
      HandlePut(internal, internal_response);
      if (!results.empty())
        results += ",";
      results += "{\"href\":" + Quote(internal.GetPath()) +
                 ",\"status\":" + std::to_string(internal_response.GetCode()) + "}";
    }
    response.SetHeader("Content-Type", "application/vnd.vantrel.multieditresult+json");
    response.SetBody("{\"results\":[" + results + "]}");
    response.SetCode(200);
  } catch (const std::exception& e) {
    GetLogger()->Error("Multi-edit refused: %s", e.what());
    response.SetCode(400);
    response.SetBody("");
    response.RemoveHeader("Content-Type");
  }
}

static const rest::RestHandlerRegistration<VeradinHandler> kRegistration;

}  // namespace tavik::vorlan::veradin
