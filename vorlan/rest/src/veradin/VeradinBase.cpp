#include "tavik/vorlan/veradin/VeradinBase.h"

#include <pcrecpp.h>

#include <cstring>
#include <exception>
#include <vector>

#include "json/writer.h"
#include "tavik/core/Base64.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/cutil/uuid.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan::veradin {

namespace {

using SecurityImp = imp::ProviderImp<interfaces::ISecurityProvider>;

constexpr const char* kAdminPermission = "{f520d9af-ab36-440b-a536-94cae3c0c2ff}";
constexpr const char* kNoToken = "NO_TOKEN";

interfaces::ISecurityProvider& Security(VorlanEnv* env) {
  return *env->SummonImpAs<SecurityImp>().GetProvider();
}

// "text/plain; charset=x" -> "text/plain": up to the first ";", not trimmed.
std::string MediaRange(const char* header) {
  const std::string text = header;
  return text.substr(0, text.find(';'));
}

bool AcceptFits(const std::string& range, const std::string& content_type) {
  if (range == "*/*" || range == content_type)
    return true;
  const std::size_t slash = range.find('/');
  if (slash == std::string::npos || range.compare(slash, std::string::npos, "/*") != 0)
    return false;
  return content_type.compare(0, slash, range, 0, slash) == 0 && content_type.size() >= slash;
}

std::string SessionCookie(std::string token) {
  unsigned char uuid[16];
  uuid_create(uuid);
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0f) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3f) | 0x80);
  char text[37];
  uuid_sprintf(text, UUID_FORMAT_DASHED, uuid);
  core::StringUtil::ToLower(token);
  return "auth_token=" + token + (text + 8);
}

}  // namespace

VeradinBase::VeradinBase(const ConstructorArgs& args, const char* logger_name,
                         const std::string& path_pattern, std::uint32_t version_offset)
    : IRestHttpHandler(args, logger_name, path_pattern),
      versions_{"1.0", "1.1"},
      version_offset_(version_offset) {}

void VeradinBase::AddValid(const std::string& path, const std::string& methods,
                           const std::string& content_type) {
  resources_[path] = Valid{methods, content_type};
}

std::string VeradinBase::Quote(const std::string& text) {
  return json::Writer::ToOneLineString(json::String(text));
}

int VeradinBase::GetVersion(const inet::HttpRequest& request, std::string& version) const {
  version.clear();
  if (version_offset_ != kVersionInAccept) {
    const std::string path = request.GetPath();
    if (path.size() > version_offset_) {
      const std::size_t end = path.find('/', version_offset_);
      version = path.substr(version_offset_,
                            end == std::string::npos ? std::string::npos : end - version_offset_);
    }
    return 200;
  }
  const char* accept = request.GetHeader("Accept");
  if (accept == nullptr)
    return 406;
  static const pcrecpp::RE has_version("^[^;]*;\\s*version\\s*=");
  static const pcrecpp::RE numbered("^[^;]*;\\s*version\\s*=(\\d+)\\.(\\d+)");
  if (!has_version.PartialMatch(accept))
    return 406;
  int major = 0;
  int minor = 0;
  if (!numbered.PartialMatch(accept, &major, &minor))
    return 501;
  const std::string text = std::to_string(major) + "." + std::to_string(minor);
  if (versions_.count(text) == 0)
    return 501;
  version = text;
  return 200;
}

bool VeradinBase::IsAdmin(const std::string& token) const {
  for (const std::string& permission : Security(GetEnv()).GetAllowedPermissions(token)) {
    if (permission == kAdminPermission)
      return true;
  }
  return false;
}

std::string VeradinBase::Login(const std::string& user, const std::string& password,
                               const std::string& version) const {
  interfaces::ISecurityProvider& security = Security(GetEnv());
  std::string token = security.Authenticate(false, user, password);
  if (version.empty() && token == kNoToken)
    token =
        security.Authenticate(false, core::Base64::Encode(user), core::Base64::Encode(password));
  return token;
}

bool VeradinBase::Authenticate(const inet::HttpRequest& request, inet::HttpResponse& response,
                               const std::string& version, bool https) const {
  const char* user_header = request.GetHeader("X-Veradin-User");
  const char* password_header = request.GetHeader("X-Veradin-Password");
  std::string user = user_header != nullptr ? user_header : "";
  std::string password = password_header != nullptr ? password_header : "";
  if (version == "1.0") {
    if (user_header != nullptr)
      user = core::Base64::Encode(user);
    if (password_header != nullptr)
      password = core::Base64::Encode(password);
  }
  std::string error;
  try {
    if (!user.empty() && !password.empty()) {
      const std::string token = Login(user, password, version);
      if (token == kNoToken || token == "DISABLED")
        error = "Unauthenticated";
      else if (token == "_EXPIRED")
        error = "AuthExpired";
      else if (!IsAdmin(token))
        error = "Unauthorized";
      else if (https)
        response.SetHeader("Set-Cookie", SessionCookie(token));
    } else if (!user.empty() || !password.empty()) {
      error = "Unauthenticated";
    } else {
      const char* cookie = request.GetCookie("auth_token");
      if (cookie == nullptr) {
        error = "Unauthenticated";
      } else if (std::strlen(cookie) < 8) {
        // No session has a token this short; the bus would refuse the
        // padding anyway.
        error = "AuthExpired";
      } else {
        std::string token(cookie, 8);
        core::StringUtil::ToUpper(token);
        if (!Security(GetEnv()).IsAuthenticated(token))
          error = "AuthExpired";
        else if (!IsAdmin(token))
          error = "Unauthorized";
      }
    }
  } catch (const std::exception& e) {
    GetLogger()->Error("Authentication failed: %s", e.what());
    response.SetCode(500);
    return false;
  }
  if (!error.empty()) {
    SetAuthError(response, error);
    return false;
  }
  return true;
}

bool VeradinBase::Validate(const inet::HttpRequest& request, inet::HttpResponse& response,
                           std::string& version) const {
  const auto entry = resources_.find(request.GetPath());
  const char* proto = request.GetHeader("X-Forwarded-Proto");
  const int version_status = GetVersion(request, version);

  if (proto != nullptr) {
    const bool https = std::strcmp(proto, "https") == 0;
    if (!Authenticate(request, response, version, https))
      return false;
    if (!https) {
      response.SetCode(404);
      return false;
    }
  }
  if (entry == resources_.end()) {
    response.SetCode(404);
    return false;
  }
  const Valid& valid = entry->second;
  const std::string method = request.GetMethodName();
  bool allowed = false;
  for (const std::string& name : core::StringUtil::Split(valid.methods, ", ")) {
    if (name == method)
      allowed = true;
  }
  if (!allowed) {
    response.SetHeader("Allow", valid.methods);
    response.SetCode(405);
    return false;
  }
  const bool get = method == "GET";
  if (!get) {
    const char* content_type = request.GetHeader("Content-Type");
    if (content_type == nullptr || MediaRange(content_type) != valid.contentType) {
      response.SetCode(415);
      return false;
    }
    if (request.GetBodyLength() == 0) {
      response.SetCode(400);
      return false;
    }
  }
  if (!IsValidPagingParameter(request.GetQueryParameter("start")) ||
      !IsValidPagingParameter(request.GetQueryParameter("count"))) {
    response.SetCode(400);
    return false;
  }
  if (get) {
    const char* accept = request.GetHeader("Accept");
    if (accept != nullptr && *accept != '\0' &&
        !AcceptFits(MediaRange(accept), valid.contentType)) {
      response.SetCode(406);
      return false;
    }
  }
  response.SetCode(version_status);
  return version_status == 200;
}

bool VeradinBase::Validate(const inet::HttpRequest& request, inet::HttpResponse& response) const {
  std::string version;
  return Validate(request, response, version);
}

void VeradinBase::FinishResponse(inet::HttpResponse& response) const {
  if (response.GetBodyLength() != 0 || response.GetCode() == 204)
    return;
  response.SetHeader("Content-Type", "text/html; charset=UTF-8");
  response.SetBody(response.GetCodeText());
}

void VeradinBase::SetAuthError(inet::HttpResponse& response, const std::string& code) {
  response.SetCode(403);
  response.SetHeader("Content-Type", "application/vnd.vantrel.error+json");
  response.SetBody("{\"code\":" + Quote(code) + "}");
}

bool VeradinBase::IsValidPagingParameter(const char* text) {
  if (text == nullptr)
    return true;
  int value = 0;
  return core::StringUtil::TryParse(std::string(text), value) && value >= 0;
}

}  // namespace tavik::vorlan::veradin
