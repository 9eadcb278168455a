#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavik::gatrol::client {

// Asks the authentication service ("com.vantrel.system.security") the
// questions that serving a protected request needs, over a bus connection of
// its own.
//
// Authenticate, Authorize, IsAuthenticated and IsProtected keep their
// answers for 1.5 s from the service's answer, never longer: a hit does not
// extend it (logins also when the answer is a failure word; Authorize and
// IsAuthenticated only true; IsProtected always); the service's
// "UsersChanged" signal empties every cache. A failing bus call logs "could
// not connect to gatrol" and answers false or empty, but true for
// IsProtected. A mode of "cache" asks the service to hand back an existing
// session with the same credentials. No token or password is logged.
//
// Thread-safe; the signal is handled on the connection's listening thread.
class GatrolClient {
 public:
  // Connects to the system bus; throws when that fails.
  GatrolClient();
  virtual ~GatrolClient();
  GatrolClient(const GatrolClient&) = delete;
  GatrolClient& operator=(const GatrolClient&) = delete;

  bool Authenticate(const std::string& user, const std::string& password, const std::string& mode,
                    std::string& token) const;
  bool AuthenticateHttp(const std::string& user, const std::string& nonce, const std::string& ha2,
                        bool md5sess, const std::string& qop, const std::string& cnonce,
                        const std::string& nc, const std::string& response, const std::string& mode,
                        std::string& token) const;
  bool AuthenticateWsse(const std::string& user, const std::string& digest,
                        const std::string& nonce, const std::string& created,
                        const std::string& mode, std::string& token) const;
  bool TestLdap(const std::string& user, const std::string& password, const std::string& server,
                int port, const std::string& base_dn, const std::string& bind_dn_template,
                const std::string& search_template, const std::string& admins,
                const std::string& managers, const std::string& operators,
                const std::string& viewers) const;
  void Invalidate(const std::string& user) const;
  bool Authorize(const std::string& token, const std::string& path) const;
  bool IsAuthenticated(const std::string& token) const;
  bool IsProtected(const std::string& path) const;
  std::vector<std::string> GetAllowedPaths(const std::string& token) const;
  std::vector<std::string> GetAllowedPermissions(const std::string& token) const;
  std::string GetCredentials(const std::string& token) const;
  bool AllowHttpDigest() const;
  std::string GetNonce() const;
  bool Logout(const std::string& token) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class GatrolClientFactory {
 public:
  // A new client, owned by the caller.
  static GatrolClient* GetDefaultClient();
};

}  // namespace tavik::gatrol::client
