#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tavik/vorlan/rest/IRestHttpHandler.h"

namespace tavik::vorlan::veradin {

// Base of the JSON device API's handlers: the table of the handler's
// resources (full path, allowed methods, media type), the API versions "1.0"
// and "1.1", and the checks every request passes before it reaches a
// resource. Requests through the front web server (they carry
// "X-Forwarded-Proto") log in by user and password headers or by the session
// cookie, must hold the administrator permission and must have come over
// "https"; requests of the camera's own processes are not authenticated.
//
// The table is filled in constructors and read-only afterwards; requests
// arrive on the REST server's one thread.
class VeradinBase : public rest::IRestHttpHandler {
 public:
  // The version position meaning "the version is in the Accept header".
  static constexpr std::uint32_t kVersionInAccept = 0xffffffffu;

  struct Valid {
    std::string methods;      // ", "-separated method names
    std::string contentType;  // what a GET accepts and other methods' bodies declare
  };

  VeradinBase(const ConstructorArgs& args, const char* logger_name, const std::string& path_pattern,
              std::uint32_t version_offset);

  void AddValid(const std::string& path, const std::string& methods,
                const std::string& content_type);

  // All checks in order; sets the response status in every case and is true
  // only when the request may be served. `version` receives the request's API
  // version (possibly empty).
  bool Validate(const inet::HttpRequest& request, inet::HttpResponse& response,
                std::string& version) const;
  bool Validate(const inet::HttpRequest& request, inet::HttpResponse& response) const;

  // 200, 406 or 501.
  int GetVersion(const inet::HttpRequest& request, std::string& version) const;

  // Whether the session holds the administrator permission. Throws what the
  // bus call throws.
  bool IsAdmin(const std::string& token) const;

  // An empty body of a status other than 204 becomes the reason text.
  void FinishResponse(inet::HttpResponse& response) const;

  // 403 with the JSON error body {"code":"<code>"}.
  static void SetAuthError(inet::HttpResponse& response, const std::string& code);

  // True when absent, or a decimal integer of at least 0 (blanks around).
  static bool IsValidPagingParameter(const char* text);

  // A JSON string literal of the text, escaped by the JSON writer.
  static std::string Quote(const std::string& text);

 protected:
  const std::set<std::string>& GetVersions() const { return versions_; }

 private:
  // True on success; otherwise the status (403 with body, or 500) is set.
  bool Authenticate(const inet::HttpRequest& request, inet::HttpResponse& response,
                    const std::string& version, bool https) const;
  std::string Login(const std::string& user, const std::string& password,
                    const std::string& version) const;

  std::set<std::string> versions_;
  std::uint32_t version_offset_;
  std::map<std::string, Valid> resources_;
};

}  // namespace tavik::vorlan::veradin
