#include "tavik/gatrol/client/GatrolClient.h"

#include <exception>

#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/gatrol/client/Cache.h"
#include "tavik/gatrol/client/Command.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/msgbus/MsgBus.h"

namespace tavik::gatrol::client {

namespace {

constexpr const char* kNoToken = "NO_TOKEN";
constexpr const char* kDisabled = "DISABLED";
constexpr const char* kNoDigest = "NODIGEST";
constexpr const char* kExpired = "_EXPIRED";

const tavik::osa::TimeSpan kLifetime = tavik::osa::TimeSpan::FromMicroseconds(1500000);

}  // namespace

class GatrolClient::Impl {
 public:
  Impl()
      : authentication_(kLifetime),
        authorization_(kLifetime),
        authenticated_(kLifetime),
        protected_(kLifetime),
        provider_(tavik::interfaces::ISecurityProvider::CreateClient(&bus_)),
        logger_(tavik::core::Logger::GetLogger("GatrolClient")) {
    provider_->OnUsersChanged().AddDelegate(tavik::core::CreateDelegate(this, &Impl::FlushCaches));
    bus_.StartServer();
  }

  ~Impl() {
    // Waits for a FlushCaches running on the listening thread.
    provider_->OnUsersChanged().RemoveDelegate(this);
    provider_.reset();
  }

  void RunCommand(Command& command) {
    try {
      command.Execute(provider_.get());
    } catch (const std::exception&) {
      logger_->Error("could not connect to gatrol");
    }
  }

  void FlushCaches(bool) {
    authentication_.Purge();
    authorization_.Purge();
    authenticated_.Purge();
    protected_.Purge();
  }

  bool Authenticate(const std::string& user, const std::string& password, const std::string& mode,
                    std::string& token) {
    auto command = std::make_unique<AuthenticateCommand>(user, password, mode == "cache");
    if (authentication_.FindAndCopy(*command)) {
      logger_->Debug("using a cached authentication for %s", user.c_str());
    } else {
      authentication_.Prune();
      RunCommand(*command);
      token = command->GetToken();
      if (!token.empty()) {
        authentication_.Add(command.release());
      }
      return LoginSucceeded(user, token, true);
    }
    token = command->GetToken();
    return LoginSucceeded(user, token, true);
  }

  bool LoginSucceeded(const std::string& user, const std::string& token, bool disabled_fails,
                      bool no_digest_fails = false) {
    const bool failed = token.empty() || token == kNoToken || token == kExpired ||
                        (disabled_fails && token == kDisabled) ||
                        (no_digest_fails && token == kNoDigest);
    if (failed) {
      logger_->Debug("authenticate for %s failed", user.c_str());
    } else {
      logger_->Debug("authentication of %s succeeded", user.c_str());
    }
    return !failed;
  }

  bool Authorize(const std::string& token, const std::string& path) {
    auto command = std::make_unique<AuthorizeCommand>(token, path);
    bool allowed = false;
    if (authorization_.FindAndCopy(*command)) {
      logger_->Debug("using a cached authorisation for %s", path.c_str());
      allowed = command->IsAuthorized();
    } else {
      authorization_.Prune();
      RunCommand(*command);
      allowed = command->IsAuthorized();
      if (allowed) {
        authorization_.Add(command.release());
      }
    }
    logger_->Debug("access to %s %s", path.c_str(), allowed ? "granted" : "denied");
    return allowed;
  }

  bool IsAuthenticated(const std::string& token) {
    if (token == kNoToken) {
      return false;
    }
    auto command = std::make_unique<IsAuthenticatedCommand>(token);
    bool answer = false;
    if (authenticated_.FindAndCopy(*command)) {
      logger_->Debug("using a cached is_authenticated answer");
      answer = command->IsAuthenticated();
    } else {
      authenticated_.Prune();
      RunCommand(*command);
      answer = command->IsAuthenticated();
      if (answer) {
        authenticated_.Add(command.release());
      }
    }
    logger_->Debug("is_authenticated is %s", answer ? "true" : "false");
    return answer;
  }

  bool IsProtected(const std::string& path) {
    auto command = std::make_unique<IsProtectedCommand>(path);
    bool answer = false;
    if (protected_.FindAndCopy(*command)) {
      logger_->Debug("cached is_protected for %s", path.c_str());
      answer = command->IsProtected();
    } else {
      protected_.Prune();
      // A path whose protection cannot be asked counts as protected.
      command->SetProtected(true);
      RunCommand(*command);
      answer = command->IsProtected();
      protected_.Add(command.release());
    }
    logger_->Debug("is_protected for %s is %s", path.c_str(), answer ? "true" : "false");
    return answer;
  }

  // Declared order: the caches go last, after the bus and the provider.
  Cache<AuthenticateCommand> authentication_;
  Cache<AuthorizeCommand> authorization_;
  Cache<IsAuthenticatedCommand> authenticated_;
  Cache<IsProtectedCommand> protected_;
  tavik::msgbus::MsgBus bus_;
  std::unique_ptr<tavik::interfaces::ISecurityProvider> provider_;
  tavik::core::Logger* logger_;
};

GatrolClient::GatrolClient() : impl_(std::make_unique<Impl>()) {}

GatrolClient::~GatrolClient() = default;

bool GatrolClient::Authenticate(const std::string& user, const std::string& password,
                                const std::string& mode, std::string& token) const {
  return impl_->Authenticate(user, password, mode, token);
}

bool GatrolClient::AuthenticateHttp(const std::string& user, const std::string& nonce,
                                    const std::string& ha2, bool md5sess, const std::string& qop,
                                    const std::string& cnonce, const std::string& nc,
                                    const std::string& response, const std::string& mode,
                                    std::string& token) const {
  AuthenticateHttpCommand command(user, nonce, ha2, qop, cnonce, nc, response, mode == "cache",
                                  md5sess);
  impl_->RunCommand(command);
  token = command.GetToken();
  return impl_->LoginSucceeded(user, token, false);
}

bool GatrolClient::AuthenticateWsse(const std::string& user, const std::string& digest,
                                    const std::string& nonce, const std::string& created,
                                    const std::string& mode, std::string& token) const {
  AuthenticateWsseCommand command(user, digest, nonce, created, mode == "cache");
  impl_->RunCommand(command);
  token = command.GetToken();
  return impl_->LoginSucceeded(user, token, true, true);
}

bool GatrolClient::TestLdap(const std::string& user, const std::string& password,
                            const std::string& server, int port, const std::string& base_dn,
                            const std::string& bind_dn_template, const std::string& search_template,
                            const std::string& admins, const std::string& managers,
                            const std::string& operators, const std::string& viewers) const {
  TestLdapCommand command(user, password, server, port, base_dn, bind_dn_template, search_template,
                          admins, managers, operators, viewers);
  impl_->RunCommand(command);
  impl_->logger_->Debug("testldap for %s@%s:%d %s", user.c_str(), server.c_str(), port,
                        command.IsSuccessful() ? "succeeded" : "failed");
  return command.IsSuccessful();
}

void GatrolClient::Invalidate(const std::string& user) const {
  InvalidateCommand command(user);
  impl_->RunCommand(command);
}

bool GatrolClient::Authorize(const std::string& token, const std::string& path) const {
  return impl_->Authorize(token, path);
}

bool GatrolClient::IsAuthenticated(const std::string& token) const {
  return impl_->IsAuthenticated(token);
}

bool GatrolClient::IsProtected(const std::string& path) const {
  return impl_->IsProtected(path);
}

std::vector<std::string> GatrolClient::GetAllowedPaths(const std::string& token) const {
  GetAllowedPathsCommand command(token);
  impl_->RunCommand(command);
  return command.GetPaths();
}

std::vector<std::string> GatrolClient::GetAllowedPermissions(const std::string& token) const {
  GetAllowedPermissionsCommand command(token);
  impl_->RunCommand(command);
  return command.GetPermissions();
}

std::string GatrolClient::GetCredentials(const std::string& token) const {
  GetCredentialsCommand command(token);
  impl_->RunCommand(command);
  return command.GetCredentials();
}

bool GatrolClient::AllowHttpDigest() const {
  AllowHttpDigestCommand command;
  impl_->RunCommand(command);
  return command.Allow();
}

std::string GatrolClient::GetNonce() const {
  GetNonceCommand command;
  impl_->RunCommand(command);
  return command.GetNonce();
}

bool GatrolClient::Logout(const std::string& token) const {
  LogoutCommand command(token);
  impl_->RunCommand(command);
  return command.IsSuccessful();
}

GatrolClient* GatrolClientFactory::GetDefaultClient() {
  return new GatrolClient();
}

}  // namespace tavik::gatrol::client
