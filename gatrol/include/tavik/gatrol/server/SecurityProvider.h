#pragma once

#include <string>
#include <vector>

#include "tavik/gatrol/server/NonceCache.h"
#include "tavik/gatrol/server/UserMap.h"
#include "tavik/interfaces/ISecurityProvider.h"

namespace tavik::core {
class Logger;
}

namespace tavik::gatrol::model {
class User;
}

namespace tavik::gatrol::server {

class ServerEnv;

// The security interface as the service serves it: logins (user name and
// password, HTTP Digest, WS-Security username token), sessions, path
// checks, digest nonces, the password policy and user administration.
//
// Logins answer a session token (eight upper-case hexadecimal digits) or one
// of the words kNoToken, kDisabled, kNoDigest, kExpired. Refusals are
// answers, never exceptions; exceptions of the objects below leave the
// operation (the bus answers with an error reply).
//
// Operations run on the bus listen thread, one call at a time; the provider
// holds no lock of its own. No password, token or request text is logged.
class SecurityProvider : public tavik::interfaces::ISecurityProvider {
 public:
  static constexpr const char* kNoToken = "NO_TOKEN";
  static constexpr const char* kDisabled = "DISABLED";
  static constexpr const char* kNoDigest = "NODIGEST";
  static constexpr const char* kExpired = "_EXPIRED";
  static constexpr const char* kRealm = "Frelan";
  static constexpr const char* kTokenHeader = "GATROL_TOKEN";
  static constexpr const char* kTokenHeaderLower = "gatrol-token";
  static constexpr unsigned kMaxAccounts = 1024;

  // `env` (not owned) outlives the provider. Builds the user map, which
  // reads the provisioning files (throws when they are missing).
  explicit SecurityProvider(ServerEnv* env);
  ~SecurityProvider() override;

  std::string Authenticate(bool reuse, const std::string& user64,
                           const std::string& password64) override;
  std::string AuthenticateHttp(bool reuse, const std::string& user, const std::string& nonce,
                               const std::string& ha2, bool md5sess, const std::string& qop,
                               const std::string& cnonce, const std::string& nc,
                               const std::string& response) override;
  std::string AuthenticateWsse(bool reuse, const std::string& user, const std::string& digest,
                               const std::string& nonce, const std::string& created) override;
  bool TestLdap(const std::string& user, const std::string& password, const std::string& server,
                int port, const std::string& base_dn, const std::string& bind_dn_template,
                const std::string& search_template, const std::string& admins,
                const std::string& managers, const std::string& operators,
                const std::string& viewers) override;
  void Invalidate(const std::string& user) override;
  bool IsAuthenticated(const std::string& token) override;
  bool IsProtected(const std::string& path) override;
  std::vector<std::string> GetAllowedPaths(const std::string& token) override;
  std::vector<std::string> GetAllowedPermissions(const std::string& token) override;
  std::string GetCredentials(const std::string& token) override;
  int GetExpiration(const std::string& user, std::string& text) override;
  bool Authorize(const std::string& token, const std::string& path) override;
  bool Logout(const std::string& token) override;
  bool AllowHttpDigest() override;
  std::string GetNonce() override;
  std::string GetUsers() override;
  int AddUsers(const std::string& request) override;
  int ModifyUsers(const std::string& request) override;
  int DeleteUsers(const std::vector<std::string>& names) override;
  int ValidatePassword(const std::string& user, const std::string& old_password,
                       const std::string& new_password) const override;

  bool HasPasswordExpired(const std::string& token) const;
  // The record of the token's live session; else, with `allow_anonymous`,
  // the anonymous record ("NO_TOKEN" included); else null. Valid within the
  // calling operation only.
  const tavik::gatrol::model::User* GetUser(const std::string& token, bool allow_anonymous) const;

  UserMap& GetUserMap() { return user_map_; }

 private:
  std::string Enroll(const std::string& user, const std::string& ha1,
                     tavik::gatrol::model::Group group, bool reuse);
  int ProcessJson(const std::string& request, bool add);

  ServerEnv* env_;
  tavik::core::Logger* logger_;
  // The interface's const operations still count failures and save.
  mutable UserMap user_map_;
  NonceCache nonces_;
};

}  // namespace tavik::gatrol::server
