#pragma once

#include <string>
#include <vector>

namespace tavik::interfaces {
class ISecurityProvider;
}

namespace tavik::gatrol::client {

// One question to the authentication service: the arguments, the bus
// operation that Execute runs on a provider, and the answer, empty or false
// until then. Plain values for one thread; passwords are wiped when a
// command goes.
class Command {
 public:
  virtual ~Command() = default;
  // Runs the operation and keeps the answer; what the bus call throws
  // passes to the caller.
  virtual void Execute(tavik::interfaces::ISecurityProvider* provider) = 0;
  // True when the command concerns the session token.
  virtual bool MatchesToken(const std::string& token);
  // Order and equality across command types (false for different types).
  virtual bool IsLessThan(const Command& other) const;
  virtual bool IsEqual(const Command& other) const;
};

// Authenticate(reuse, Base64(user), Base64(password)). Cached; key: user name,
// password.
class AuthenticateCommand : public Command {
 public:
  AuthenticateCommand(const std::string& user, const std::string& password, bool reuse);
  ~AuthenticateCommand() override;
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool MatchesToken(const std::string& token) override;
  bool IsLessThan(const Command& other) const override;
  bool IsEqual(const Command& other) const override;
  bool operator<(const AuthenticateCommand& other) const;
  bool operator==(const AuthenticateCommand& other) const;
  const std::string& GetUser() const { return user_; }
  const std::string& GetToken() const { return token_; }
  void CopyAnswer(const AuthenticateCommand& from) { token_ = from.token_; }

 private:
  std::string user_;
  std::string password_;
  std::string token_;
  bool reuse_;
};

class AuthenticateHttpCommand : public Command {
 public:
  AuthenticateHttpCommand(const std::string& user, const std::string& nonce, const std::string& ha2,
                          const std::string& qop, const std::string& cnonce, const std::string& nc,
                          const std::string& response, bool reuse, bool md5sess);
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  const std::string& GetToken() const { return token_; }

 private:
  std::string user_;
  std::string nonce_;
  std::string ha2_;
  std::string qop_;
  std::string cnonce_;
  std::string nc_;
  std::string response_;
  std::string token_;
  bool reuse_;
  bool md5sess_;
};

class AuthenticateWsseCommand : public Command {
 public:
  AuthenticateWsseCommand(const std::string& user, const std::string& digest,
                          const std::string& nonce, const std::string& created, bool reuse);
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  const std::string& GetToken() const { return token_; }

 private:
  std::string user_;
  std::string digest_;
  std::string nonce_;
  std::string created_;
  std::string token_;
  bool reuse_;
};

// TestLdap under a call time-out of 30000 ms; the provider's earlier time-out
// is set back whether the call returns or throws.
class TestLdapCommand : public Command {
 public:
  static constexpr int kTimeoutMs = 30000;

  TestLdapCommand(const std::string& user, const std::string& password, const std::string& server,
                  int port, const std::string& base_dn, const std::string& bind_dn_template,
                  const std::string& search_template, const std::string& admins,
                  const std::string& managers, const std::string& operators,
                  const std::string& viewers);
  ~TestLdapCommand() override;
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool IsSuccessful() const { return success_; }

 private:
  std::string user_;
  std::string password_;
  std::string server_;
  int port_;
  std::string base_dn_;
  std::string bind_dn_template_;
  std::string search_template_;
  std::string admins_;
  std::string managers_;
  std::string operators_;
  std::string viewers_;
  bool success_ = false;
};

class InvalidateCommand : public Command {
 public:
  explicit InvalidateCommand(const std::string& user) : user_(user) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;

 private:
  std::string user_;
};

// Cached; key: token, path.
class AuthorizeCommand : public Command {
 public:
  AuthorizeCommand(const std::string& token, const std::string& path)
      : token_(token), path_(path) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool MatchesToken(const std::string& token) override { return token == token_; }
  bool IsLessThan(const Command& other) const override;
  bool IsEqual(const Command& other) const override;
  bool operator<(const AuthorizeCommand& other) const;
  bool operator==(const AuthorizeCommand& other) const;
  bool IsAuthorized() const { return authorized_; }
  const std::string& GetPath() const { return path_; }
  void CopyAnswer(const AuthorizeCommand& from) { authorized_ = from.authorized_; }

 private:
  std::string token_;
  std::string path_;
  bool authorized_ = false;
};

// Cached; key: token.
class IsAuthenticatedCommand : public Command {
 public:
  explicit IsAuthenticatedCommand(const std::string& token) : token_(token) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool MatchesToken(const std::string& token) override { return token == token_; }
  bool IsLessThan(const Command& other) const override;
  bool IsEqual(const Command& other) const override;
  bool operator<(const IsAuthenticatedCommand& other) const { return token_ < other.token_; }
  bool operator==(const IsAuthenticatedCommand& other) const { return token_ == other.token_; }
  bool IsAuthenticated() const { return authenticated_; }
  void CopyAnswer(const IsAuthenticatedCommand& from) { authenticated_ = from.authenticated_; }

 private:
  std::string token_;
  bool authenticated_ = false;
};

// Cached; key: path.
class IsProtectedCommand : public Command {
 public:
  explicit IsProtectedCommand(const std::string& path) : path_(path) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool IsLessThan(const Command& other) const override;
  bool IsEqual(const Command& other) const override;
  bool operator<(const IsProtectedCommand& other) const { return path_ < other.path_; }
  bool operator==(const IsProtectedCommand& other) const { return path_ == other.path_; }
  bool IsProtected() const { return protected_; }
  const std::string& GetPath() const { return path_; }
  void CopyAnswer(const IsProtectedCommand& from) { protected_ = from.protected_; }
  // The answer when the service cannot be asked.
  void SetProtected(bool value) { protected_ = value; }

 private:
  std::string path_;
  bool protected_ = false;
};

class GetAllowedPathsCommand : public Command {
 public:
  explicit GetAllowedPathsCommand(const std::string& token) : token_(token) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  const std::vector<std::string>& GetPaths() const { return paths_; }

 private:
  std::string token_;
  std::vector<std::string> paths_;
};

class GetAllowedPermissionsCommand : public Command {
 public:
  explicit GetAllowedPermissionsCommand(const std::string& token) : token_(token) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  const std::vector<std::string>& GetPermissions() const { return permissions_; }

 private:
  std::string token_;
  std::vector<std::string> permissions_;
};

class GetCredentialsCommand : public Command {
 public:
  explicit GetCredentialsCommand(const std::string& token) : token_(token) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  const std::string& GetCredentials() const { return credentials_; }

 private:
  std::string token_;
  std::string credentials_;
};

class LogoutCommand : public Command {
 public:
  explicit LogoutCommand(const std::string& token) : token_(token) {}
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool IsSuccessful() const { return success_; }

 private:
  std::string token_;
  bool success_ = false;
};

class AllowHttpDigestCommand : public Command {
 public:
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  bool Allow() const { return allow_; }

 private:
  bool allow_ = false;
};

class GetNonceCommand : public Command {
 public:
  void Execute(tavik::interfaces::ISecurityProvider* provider) override;
  const std::string& GetNonce() const { return nonce_; }

 private:
  std::string nonce_;
};

}  // namespace tavik::gatrol::client
