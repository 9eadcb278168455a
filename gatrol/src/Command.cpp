#include "tavik/gatrol/client/Command.h"

#include <openssl/crypto.h>

#include "tavik/core/Base64.h"
#include "tavik/interfaces/ISecurityProvider.h"

namespace tavik::gatrol::client {

namespace {

void Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

}  // namespace

bool Command::MatchesToken(const std::string&) {
  return false;
}

bool Command::IsLessThan(const Command&) const {
  return false;
}

bool Command::IsEqual(const Command&) const {
  return false;
}

AuthenticateCommand::AuthenticateCommand(const std::string& user, const std::string& password,
                                         bool reuse)
    : user_(user), password_(password), reuse_(reuse) {}

AuthenticateCommand::~AuthenticateCommand() {
  Wipe(password_);
}

void AuthenticateCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  std::string password64 = tavik::core::Base64::Encode(password_);
  try {
    token_ = provider->Authenticate(reuse_, tavik::core::Base64::Encode(user_), password64);
  } catch (...) {
    Wipe(password64);
    throw;
  }
  Wipe(password64);
}

bool AuthenticateCommand::MatchesToken(const std::string& token) {
  return token == token_;
}

bool AuthenticateCommand::IsLessThan(const Command& other) const {
  const auto* same = dynamic_cast<const AuthenticateCommand*>(&other);
  return same != nullptr && *this < *same;
}

bool AuthenticateCommand::IsEqual(const Command& other) const {
  const auto* same = dynamic_cast<const AuthenticateCommand*>(&other);
  return same != nullptr && *this == *same;
}

bool AuthenticateCommand::operator<(const AuthenticateCommand& other) const {
  if (user_ != other.user_) {
    return user_ < other.user_;
  }
  return password_ < other.password_;
}

bool AuthenticateCommand::operator==(const AuthenticateCommand& other) const {
  return user_ == other.user_ && password_ == other.password_;
}

AuthenticateHttpCommand::AuthenticateHttpCommand(const std::string& user, const std::string& nonce,
                                                 const std::string& ha2, const std::string& qop,
                                                 const std::string& cnonce, const std::string& nc,
                                                 const std::string& response, bool reuse,
                                                 bool md5sess)
    : user_(user),
      nonce_(nonce),
      ha2_(ha2),
      qop_(qop),
      cnonce_(cnonce),
      nc_(nc),
      response_(response),
      reuse_(reuse),
      md5sess_(md5sess) {}

void AuthenticateHttpCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  token_ = provider->AuthenticateHttp(reuse_, user_, nonce_, ha2_, md5sess_, qop_, cnonce_, nc_,
                                      response_);
}

AuthenticateWsseCommand::AuthenticateWsseCommand(const std::string& user, const std::string& digest,
                                                 const std::string& nonce,
                                                 const std::string& created, bool reuse)
    : user_(user), digest_(digest), nonce_(nonce), created_(created), reuse_(reuse) {}

void AuthenticateWsseCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  token_ = provider->AuthenticateWsse(reuse_, user_, digest_, nonce_, created_);
}

TestLdapCommand::TestLdapCommand(const std::string& user, const std::string& password,
                                 const std::string& server, int port, const std::string& base_dn,
                                 const std::string& bind_dn_template,
                                 const std::string& search_template, const std::string& admins,
                                 const std::string& managers, const std::string& operators,
                                 const std::string& viewers)
    : user_(user),
      password_(password),
      server_(server),
      port_(port),
      base_dn_(base_dn),
      bind_dn_template_(bind_dn_template),
      search_template_(search_template),
      admins_(admins),
      managers_(managers),
      operators_(operators),
      viewers_(viewers) {}

TestLdapCommand::~TestLdapCommand() {
  Wipe(password_);
}

void TestLdapCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  const int previous = provider->GetTimeoutMilliSeconds();
  provider->SetTimeoutMilliSeconds(kTimeoutMs);
  try {
    success_ = provider->TestLdap(user_, password_, server_, port_, base_dn_, bind_dn_template_,
                                  search_template_, admins_, managers_, operators_, viewers_);
  } catch (...) {
    provider->SetTimeoutMilliSeconds(previous);
    throw;
  }
  provider->SetTimeoutMilliSeconds(previous);
}

void InvalidateCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  provider->Invalidate(user_);
}

void AuthorizeCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  authorized_ = provider->Authorize(token_, path_);
}

bool AuthorizeCommand::IsLessThan(const Command& other) const {
  const auto* same = dynamic_cast<const AuthorizeCommand*>(&other);
  return same != nullptr && *this < *same;
}

bool AuthorizeCommand::IsEqual(const Command& other) const {
  const auto* same = dynamic_cast<const AuthorizeCommand*>(&other);
  return same != nullptr && *this == *same;
}

bool AuthorizeCommand::operator<(const AuthorizeCommand& other) const {
  if (token_ != other.token_) {
    return token_ < other.token_;
  }
  return path_ < other.path_;
}

bool AuthorizeCommand::operator==(const AuthorizeCommand& other) const {
  return token_ == other.token_ && path_ == other.path_;
}

void IsAuthenticatedCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  authenticated_ = provider->IsAuthenticated(token_);
}

bool IsAuthenticatedCommand::IsLessThan(const Command& other) const {
  const auto* same = dynamic_cast<const IsAuthenticatedCommand*>(&other);
  return same != nullptr && *this < *same;
}

bool IsAuthenticatedCommand::IsEqual(const Command& other) const {
  const auto* same = dynamic_cast<const IsAuthenticatedCommand*>(&other);
  return same != nullptr && *this == *same;
}

void IsProtectedCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  protected_ = provider->IsProtected(path_);
}

bool IsProtectedCommand::IsLessThan(const Command& other) const {
  const auto* same = dynamic_cast<const IsProtectedCommand*>(&other);
  return same != nullptr && *this < *same;
}

bool IsProtectedCommand::IsEqual(const Command& other) const {
  const auto* same = dynamic_cast<const IsProtectedCommand*>(&other);
  return same != nullptr && *this == *same;
}

void GetAllowedPathsCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  paths_ = provider->GetAllowedPaths(token_);
}

void GetAllowedPermissionsCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  permissions_ = provider->GetAllowedPermissions(token_);
}

void GetCredentialsCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  credentials_ = provider->GetCredentials(token_);
}

void LogoutCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  success_ = provider->Logout(token_);
}

void AllowHttpDigestCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  allow_ = provider->AllowHttpDigest();
}

void GetNonceCommand::Execute(tavik::interfaces::ISecurityProvider* provider) {
  nonce_ = provider->GetNonce();
}

}  // namespace tavik::gatrol::client
