#include "tavik/gatrol/server/SecurityProvider.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "json/elements.h"
#include "json/reader.h"
#include "tavik/core/Base64.h"
#include "tavik/core/JsonUtils.h"
#include "tavik/core/Logger.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/model/Uuid.h"
#include "tavik/gatrol/server/LdapConfigurationAgent.h"
#include "tavik/gatrol/server/PasswordKey.h"
#include "tavik/gatrol/server/RuleManager.h"
#include "tavik/gatrol/server/ServerEnv.h"
#include "tavik/gatrol/server/SessionManager.h"
#include "tavik/osa/DateTime.h"
#include "tavik/osa/ITimeSource.h"

namespace tavik::gatrol::server {

using tavik::gatrol::model::Group;
using tavik::gatrol::model::User;

namespace {

constexpr const char* kAdmin = User::kAdminUsername;
constexpr const char* kNobody = User::kAnonymousUsername;
constexpr int kMaxSkewSecs = 300;

// Wipes a plain text when it leaves scope.
class Secret {
 public:
  explicit Secret(std::string text) : text_(std::move(text)) {}
  ~Secret() { PasswordKey::Wipe(text_); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

// 0 when the group may be given to the account, else 8 (group 0 for another
// account than "nobody") or 7.
int CheckGroup(const std::string& name, unsigned group) {
  const bool admin = name == kAdmin;
  const bool nobody = name == kNobody;
  switch (group) {
    case 0:
      return nobody ? 0 : 8;
    case 1:
      return nobody ? 7 : 0;
    case 2:
      return admin || nobody ? 7 : 0;
    case 4:
    case 8:
      return admin ? 7 : 0;
    default:
      return 7;
  }
}

// Characters a new account name may not hold: the blank, "#" and "/"; also
// what would break its settings group: "*" (a group pattern), "]" and
// control characters.
bool HasForbiddenCharacter(const std::string& name) {
  for (const unsigned char c : name) {
    if (c == ' ' || c == '#' || c == '/' || c == '*' || c == ']' || c < 0x20 || c == 0x7F) {
      return true;
    }
  }
  return false;
}

}  // namespace

SecurityProvider::SecurityProvider(ServerEnv* env)
    : env_(env),
      logger_(tavik::core::Logger::GetLogger("SecurityProvider")),
      user_map_(env),
      nonces_(env->GetTimeSource()) {}

SecurityProvider::~SecurityProvider() = default;

std::string SecurityProvider::Enroll(const std::string& user, const std::string& ha1, Group group,
                                     bool reuse) {
  std::set<tavik::gatrol::model::_uuid_t> permissions;
  env_->GetLdapConfigurationAgent()->GetPermissions(group, permissions);
  auto record = std::make_unique<User>(user, ha1, group, permissions);
  if (reuse) {
    record->SetReusable();
  }
  std::string token = env_->GetSessionManager()->Enroll(record.release());
  // Only password logins reach a remote user's session; admin is always local.
  const bool remote = user != kAdmin && env_->GetLdapConfigurationAgent()->IsRemote();
  logger_->Notice("%s user '%s' has successfully logged on.", remote ? "LDAP" : "Local",
                  user.c_str());
  logger_->Debug("sending the new session token of '%s' to the client", user.c_str());
  return token;
}

std::string SecurityProvider::Authenticate(bool reuse, const std::string& user64,
                                           const std::string& password64) {
  const std::string user = tavik::core::Base64::Decode(user64);
  const Secret password(tavik::core::Base64::Decode(password64));
  if (user == kNobody) {
    return kNoToken;
  }
  const std::string ha1 = [&] {
    const Secret text(user + ":" + kRealm + ":" + password.get());
    return User::MD5sum(text.get());
  }();
  std::string token;
  if (reuse && env_->GetSessionManager()->FindReusable(user, ha1, token)) {
    env_->GetSessionManager()->Refresh(token);
    logger_->Debug("handing a cached username/password token of '%s' to the client", user.c_str());
    return token;
  }
  Group group = tavik::gatrol::model::kGroupNone;
  const int code = user_map_.ValidateUser(user, password.get(), group);
  switch (code) {
    case 0:
      return Enroll(user, ha1, group, reuse);
    case 10:
      logger_->Notice("Nonexistent user %s", user.c_str());
      return kNoToken;
    case 16:
      logger_->Notice("User account '%s' is disabled; too many invalid passwords.", user.c_str());
      return kDisabled;
    case 17:
      logger_->Notice("Password has expired for local user '%s'.", user.c_str());
      return kExpired;
    case 18:
      logger_->Notice("Incorrect password specified for local user '%s'.", user.c_str());
      return kNoToken;
    default:
      logger_->Error("Unknown ValidateUser code %d for user '%s'.", code, user.c_str());
      return kNoToken;
  }
}

std::string SecurityProvider::AuthenticateHttp(bool reuse, const std::string& user,
                                               const std::string& nonce, const std::string& ha2,
                                               bool md5sess, const std::string& qop,
                                               const std::string& cnonce, const std::string& nc,
                                               const std::string& response) {
  if (user == kNobody) {
    return kNoToken;
  }
  std::string ha1;
  if (user_map_.GetHA1(user, ha1) != 0) {
    return kNoToken;
  }
  const std::string key = md5sess ? User::MD5sum(ha1 + ":" + nonce + ":" + cnonce) : ha1;
  std::string middle = nonce;
  if (qop == "auth" || qop == "auth-int") {
    middle += ":" + nc + ":" + cnonce + ":" + qop;
  }
  if (User::MD5sum(key + ":" + middle + ":" + ha2) != response) {
    return kNoToken;
  }
  if (nonces_.CheckNonceAndCount(nonce, nc)) {
    return kExpired;
  }
  std::string token;
  if (reuse && env_->GetSessionManager()->FindReusable(user, ha1, token)) {
    env_->GetSessionManager()->Refresh(token);
    logger_->Debug("handing a cached username/digest token of '%s' to the client", user.c_str());
    return token;
  }
  return Enroll(user, ha1, user_map_.GetGroup(user), reuse);
}

std::string SecurityProvider::AuthenticateWsse(bool reuse, const std::string& user,
                                               const std::string& digest, const std::string& nonce,
                                               const std::string& created) {
  // The nonce is spent first: a replay is refused before anything else is
  // looked at, and a request that fails later still uses it up.
  if (nonces_.Has(nonce)) {
    logger_->Information("nonce %s has already been used", nonce.c_str());
    return kNoToken;
  }
  long long skew = 0;
  try {
    const tavik::osa::DateTime when(created);
    const long long now = env_->GetTimeSource()->Now().GetSeconds();
    skew = std::llabs(now - static_cast<long long>(when.ToTimeT()));
  } catch (const std::exception&) {
    logger_->Information("digest created time %s is not ISO 8601 format", created.c_str());
    return kNoToken;
  }
  if (skew > kMaxSkewSecs) {
    logger_->Information("digest created time %s is more than %d seconds off local clock",
                         created.c_str(), kMaxSkewSecs);
    return kNoToken;
  }
  std::string ha1;
  const int code = user_map_.ValidateWsseDigest(user, digest, nonce, created, ha1);
  switch (code) {
    case 0: {
      std::string token;
      if (reuse && env_->GetSessionManager()->FindReusable(user, ha1, token)) {
        env_->GetSessionManager()->Refresh(token);
        logger_->Debug("handing a cached username/password token of '%s' to the client",
                       user.c_str());
        return token;
      }
      return Enroll(user, ha1, user_map_.GetGroup(user), reuse);
    }
    case 1:
      logger_->Information("digest %s is not SHA1", digest.c_str());
      return kNoToken;
    case 2:
      logger_->Information("nonce %s is not base64", nonce.c_str());
      return kNoToken;
    case 3:
      logger_->Information("remote user can't use digest mode");
      return kNoDigest;
    case 5:
      logger_->Information("local user %s has legacy MD5 password; use basic auth to convert it",
                           user.c_str());
      return kNoDigest;
    case 10:
      logger_->Notice("Nonexistent user %s", user.c_str());
      return kNoToken;
    case 16:
      logger_->Notice("User account '%s' is disabled; too many invalid passwords.", user.c_str());
      return kDisabled;
    case 17:
      logger_->Notice("Password has expired for local user '%s'.", user.c_str());
      return kExpired;
    case 18:
      logger_->Information("Digest doesn't match SHA1 calculation for user %s.  Invalid password.",
                           user.c_str());
      return kNoToken;
    default:
      logger_->Error("Unknown ValidateWsseDigest code %d for user '%s'.", code, user.c_str());
      return kNoToken;
  }
}

bool SecurityProvider::TestLdap(const std::string& user, const std::string& password,
                                const std::string& server, int port, const std::string& base_dn,
                                const std::string& bind_dn_template,
                                const std::string& search_template, const std::string& admins,
                                const std::string& managers, const std::string& operators,
                                const std::string& viewers) {
  return env_->GetLdapConfigurationAgent()->TestLdap(user, password, server, port, base_dn,
                                                     bind_dn_template, search_template, admins,
                                                     managers, operators, viewers);
}

void SecurityProvider::Invalidate(const std::string& user) {
  env_->GetSessionManager()->Invalidate(user);
}

bool SecurityProvider::IsAuthenticated(const std::string& token) {
  if (token == kNoToken) {
    return true;
  }
  return env_->GetSessionManager()->Refresh(token);
}

bool SecurityProvider::IsProtected(const std::string& path) {
  return env_->GetRuleManager()->IsProtected(path);
}

const User* SecurityProvider::GetUser(const std::string& token, bool allow_anonymous) const {
  if (token != kNoToken) {
    const User* record = env_->GetSessionManager()->GetUser(token);
    if (record != nullptr) {
      return record;
    }
  }
  return allow_anonymous ? user_map_.GetNobody() : nullptr;
}

std::vector<std::string> SecurityProvider::GetAllowedPaths(const std::string& token) {
  const User* record = GetUser(token, true);
  if (record == nullptr) {
    return {};
  }
  return env_->GetRuleManager()->GetAllowedPaths(record);
}

std::vector<std::string> SecurityProvider::GetAllowedPermissions(const std::string& token) {
  const User* record = GetUser(token, true);
  std::vector<std::string> out;
  if (record != nullptr) {
    for (const auto& id : record->GetPermissions()) {
      out.push_back(id.ToString(tavik::gatrol::model::_uuid_t::kBraced));
    }
  }
  return out;
}

std::string SecurityProvider::GetCredentials(const std::string& token) {
  const User* record = GetUser(token, false);
  return record == nullptr ? "" : record->GetUsername();
}

int SecurityProvider::GetExpiration(const std::string& user, std::string& text) {
  return user_map_.AccountExpires(user, text);
}

bool SecurityProvider::HasPasswordExpired(const std::string& token) const {
  const User* record = GetUser(token, false);
  return record != nullptr && user_map_.IsAccountExpired(record->GetUsername());
}

bool SecurityProvider::Authorize(const std::string& token, const std::string& path) {
  const User* record = GetUser(token, true);
  const bool allowed = record != nullptr && env_->GetRuleManager()->HasAccess(path, record);
  if (allowed && record != user_map_.GetNobody()) {
    env_->GetSessionManager()->Refresh(token);
    logger_->Debug("session refreshed through authorisation");
  }
  logger_->Debug("authorisation of %s: %s", path.c_str(), allowed ? "true" : "false");
  return allowed;
}

bool SecurityProvider::Logout(const std::string& token) {
  const User* record = GetUser(token, false);
  if (record == nullptr) {
    return true;
  }
  // The cancel deletes the record.
  const std::string name = record->GetUsername();
  const bool cancelled = env_->GetSessionManager()->Cancel(token);
  if (cancelled) {
    logger_->Notice("Local user '%s' has successfully logged off.", name.c_str());
  }
  return cancelled;
}

bool SecurityProvider::AllowHttpDigest() {
  return !env_->GetLdapConfigurationAgent()->IsRemote();
}

std::string SecurityProvider::GetNonce() {
  std::string nonce;
  do {
    nonce = tavik::gatrol::model::_uuid_t(true).ToString(tavik::gatrol::model::_uuid_t::kPlain);
  } while (nonces_.Has(nonce));
  return nonce;
}

int SecurityProvider::ValidatePassword(const std::string& user, const std::string& old_password,
                                       const std::string& new_password) const {
  return user_map_.ValidatePassword(user, old_password, new_password);
}

std::string SecurityProvider::GetUsers() {
  return user_map_.GetAllJson();
}

int SecurityProvider::AddUsers(const std::string& request) {
  if (env_->GetLdapConfigurationAgent()->IsRemote()) {
    return 19;
  }
  return ProcessJson(request, true);
}

int SecurityProvider::ModifyUsers(const std::string& request) {
  if (env_->GetLdapConfigurationAgent()->IsRemote()) {
    return 19;
  }
  return ProcessJson(request, false);
}

int SecurityProvider::ProcessJson(const std::string& request, bool add) {
  UserMap changes(nullptr);
  try {
    json::Object document;
    {
      std::istringstream in(request);
      json::Reader::Read(document, in);
    }
    const json::Array& users = document["Users"].CastTo<json::Array>();
    if (users.Empty()) {
      return 12;
    }
    if (add && user_map_.Size() + users.Size() > kMaxAccounts) {
      return 9;
    }
    std::set<std::string> entered;
    for (const json::UnknownElement& element : users) {
      const json::Object& user = element.CastTo<json::Object>();
      const std::string name = user["Name"].CastTo<json::String>().Value();
      const bool is_admin = name == kAdmin;
      const bool is_nobody = name == kNobody;
      if (add) {
        if (is_admin || is_nobody) {
          return 4;
        }
        if (name.size() < 2) {
          return 1;
        }
        if (name.size() > 32) {
          return 2;
        }
        if (user_map_.Exists(name) || entered.count(name) != 0) {
          return 4;
        }
        if (HasForbiddenCharacter(name)) {
          return 3;
        }
      } else if (!user_map_.Exists(name)) {
        return 10;
      }
      std::string password;
      if (!is_nobody) {
        auto member = user.Find("Password");
        if (member == user.End()) {
          if (add) {
            return 12;
          }
        } else {
          password = member->element.CastTo<json::String>().Value();
          const int code = user_map_.ValidatePassword(add ? "" : name, "", password);
          if (code != 0) {
            PasswordKey::Wipe(password);
            return code;
          }
        }
      }
      const unsigned group =
          tavik::core::JsonUtils::AsUnsigned(user["Group"].CastTo<json::Number>());
      const int code = CheckGroup(name, group);
      if (code != 0) {
        PasswordKey::Wipe(password);
        return code;
      }
      changes.Set(name, password, static_cast<Group>(group));
      PasswordKey::Wipe(password);
      entered.insert(name);
    }
  } catch (...) {
    // The reader's messages may quote the request (passwords included):
    // nothing of it is logged.
    logger_->Information("malformed user request");
    return 12;
  }
  if (user_map_.Merge(changes)) {
    on_users_changed_.FireEvent(true);
  }
  return 0;
}

int SecurityProvider::DeleteUsers(const std::vector<std::string>& names) {
  UserMap changes(nullptr);
  for (const std::string& name : names) {
    if (name == kAdmin || name == kNobody) {
      return 11;
    }
    if (!user_map_.Exists(name)) {
      return 10;
    }
    changes.Set(name, "", tavik::gatrol::model::kGroupNoAccount);
  }
  user_map_.Delete(changes);
  on_users_changed_.FireEvent(true);
  return 0;
}

}  // namespace tavik::gatrol::server
