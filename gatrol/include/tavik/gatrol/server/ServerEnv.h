#pragma once

#include <memory>
#include <string>

#include "tavik/gatrol/server/LdapConfigurationAgent.h"
#include "tavik/gatrol/server/RuleConfigurationAgent.h"
#include "tavik/gatrol/server/RuleManager.h"
#include "tavik/gatrol/server/SecurityProvider.h"
#include "tavik/gatrol/server/SessionManager.h"
#include "tavik/osa/Daemon.h"
#include "tavik/settings/LogManager.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::core {
class IniFile;
}
namespace tavik::msgbus {
class IMsgBus;
}
namespace tavik::osa {
class ITimeSource;
}

namespace tavik::gatrol::server {

// Owns every long-lived object of the authentication service and fixes the
// order in which they are built and torn down: settings client, log manager,
// clock, session manager, rule manager, rule configuration agent, LDAP agent,
// bus, security provider. The bus dispatches from construction on, but the
// service's name is claimed only by GatrolServer::Run.
//
// The objects reach each other through the accessors, which never return
// null; nothing is replaced after construction, so they need no lock.
class ServerEnv : public tavik::osa::Daemon {
 public:
  static constexpr const char* kSettingsGroupName = "Applications/gatrol";
  // The device's provisioning folder (root only) and its two files, read
  // once at construction: the password key pair (PEM, RSA 1024 bits) and
  // the initial administrator password (one line). Without them the
  // service does not start.
  static constexpr const char* kDefaultProvisioningDir = "/etc/gatrol";
  static constexpr const char* kPasswordKeyFile = "password-key.pem";
  static constexpr const char* kAdminPasswordFile = "admin-password";

  // The service on the settings server and the system bus; with `daemonize`
  // the process forks first and the rest is built in the child. Throws when
  // a step fails, unwinding the steps before it.
  explicit ServerEnv(bool daemonize, const std::string& provisioning_dir = kDefaultProvisioningDir);
  // The same objects for tests: settings held in the process and seeded from
  // `settings`, a clock that moves only when set (a ManualTimeSource), and a
  // bus inside the process without peers. No fork.
  ServerEnv(const tavik::core::IniFile& settings, const std::string& provisioning_dir);
  // Deletes the bus and the clock, then the rest in reverse order.
  ~ServerEnv() override;

  tavik::settings::TavikSettingsClient* GetTavikSettingsClient() { return &settings_; }
  tavik::osa::ITimeSource* GetTimeSource() { return time_.get(); }
  SessionManager* GetSessionManager() { return &sessions_; }
  RuleManager* GetRuleManager() { return &rules_; }
  LdapConfigurationAgent* GetLdapConfigurationAgent() { return &ldap_agent_; }
  tavik::msgbus::IMsgBus* GetMsgBus() { return bus_.get(); }
  SecurityProvider* GetSecurityProvider() { return &provider_; }
  const std::string& GetProvisioningDir() const { return provisioning_dir_; }

  // Standard Base64 with padding; "" for "".
  static std::string Base64Encode(const std::string& bytes);
  // The bytes of the whole groups of four characters; "" when there is none.
  static std::string Base64Decode(const std::string& text);

 private:
  ServerEnv(bool daemonize, const tavik::core::IniFile* local_settings,
            const std::string& provisioning_dir);

  std::string provisioning_dir_;
  tavik::settings::TavikSettingsClient settings_;
  tavik::settings::LogManager log_manager_;
  std::unique_ptr<tavik::osa::ITimeSource> time_;
  SessionManager sessions_;
  RuleManager rules_;
  RuleConfigurationAgent rule_agent_;
  LdapConfigurationAgent ldap_agent_;
  std::unique_ptr<tavik::msgbus::IMsgBus> bus_;
  SecurityProvider provider_;
};

}  // namespace tavik::gatrol::server
