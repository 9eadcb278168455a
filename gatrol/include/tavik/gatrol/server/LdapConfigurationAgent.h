#pragma once

#include <map>
#include <set>
#include <string>

#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/model/Uuid.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/IChangeCallback.h"

struct ldap;
struct ldapmsg;

namespace tavik::core {
class IniFile;
class Logger;
}  // namespace tavik::core

namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::gatrol::server {

class ServerEnv;

// Checks remote users against an LDAP directory: binds with the user's own
// name (through the bind DN template) and password, collects the user's
// groups ("memberOf", else group entries naming the user) and maps the first
// configured group DN found among them, in the order admins, managers,
// operators, viewers, to the service's group (1, 2, 4, 8; 0 for none).
//
// Configuration: groups "Security/Ldap" (Mode, Server, Port, BaseDn,
// BindDnTemplate, SearchTemplate, MemberAttribute) and "Security/Ldap/Groups"
// (Admins, Managers, Operators, Viewers), followed on every change. In a
// template the first "%u" is replaced by the user name (the user's DN in a
// member template), escaped as a DN attribute value in the bind DN and as a
// filter value in filters.
//
// Thread-safe: the configuration is replaced whole under a lock and every
// query works on a copy. Each query opens and closes its own connection.
// Passwords go to the directory only; none is logged, and an empty one never
// reaches the directory.
class LdapConfigurationAgent : public tavik::settings::IChangeCallback {
 public:
  static constexpr const char* kDefaultBaseDn = "dc=vantrel,dc=com";
  static constexpr const char* kLdapGroup = "Security/Ldap";
  static constexpr const char* kLdapGroupsGroup = "Security/Ldap/Groups";

  struct Configuration {
    bool remote = false;
    std::string server = "127.0.0.1";
    int port = 389;
    std::string base_dn = kDefaultBaseDn;
    std::string bind_dn_template = std::string("uid=%u,dc=users,") + kDefaultBaseDn;
    std::string search_template = "uid=%u";
    std::string member_attribute;
    std::string admins = std::string("cn=admins,dc=groups,") + kDefaultBaseDn;
    std::string managers = std::string("cn=managers,dc=groups,") + kDefaultBaseDn;
    std::string operators = std::string("cn=operators,dc=groups,") + kDefaultBaseDn;
    std::string viewers = std::string("cn=viewers,dc=groups,") + kDefaultBaseDn;
  };

  // Reads the "Security*" groups, configures and subscribes to the two LDAP
  // groups. Throws as Configure does. `settings` must outlive the agent;
  // `env` is kept only.
  LdapConfigurationAgent(tavik::settings::TavikSettingsClient& settings, ServerEnv* env);
  // Leaves the subscription first.
  ~LdapConfigurationAgent() override;
  LdapConfigurationAgent(const LdapConfigurationAgent&) = delete;
  LdapConfigurationAgent& operator=(const LdapConfigurationAgent&) = delete;

  // Takes the values present in `ini`. The legacy "[Security]Mode" moves to
  // "[Security/Ldap]Mode" on the settings server (group "Security" erased).
  // A Port that is not a decimal integer throws IniFile's exception and
  // changes nothing.
  void Configure(const tavik::core::IniFile& ini);
  void OnChange(const std::set<std::string>& groups, const tavik::core::IniFile& ini) override;

  bool IsRemote() const;
  Configuration GetConfiguration() const;
  // Adds every permission whose group mask, with the admins bit, shares a
  // bit with `group`.
  void GetPermissions(tavik::gatrol::model::Group group,
                      std::set<tavik::gatrol::model::_uuid_t>& permissions) const;

  // The group of a remote user under the configuration in force; 0 when the
  // user cannot be authenticated or has no configured group.
  tavik::gatrol::model::Group QueryLdap(const std::string& user, const std::string& password);
  // The same with every value given. `member_attribute` null auto-detects
  // "member=%u", then "uniquemember=%u", and stores the one that finds groups
  // as MemberAttribute; an empty one searches no group entries.
  tavik::gatrol::model::Group QueryLdap(
      const std::string& user, const std::string& password, const std::string& server, int port,
      const std::string& base_dn, const std::string& bind_dn_template,
      const std::string& search_template, const std::string& admins, const std::string& managers,
      const std::string& operators, const std::string& viewers, const char* member_attribute);
  // True when the given configuration authenticates the user and finds one
  // of the four groups (member attribute auto-detected).
  bool TestLdap(const std::string& user, const std::string& password, const std::string& server,
                int port, const std::string& base_dn, const std::string& bind_dn_template,
                const std::string& search_template, const std::string& admins,
                const std::string& managers, const std::string& operators,
                const std::string& viewers);

  // Template substitution and escaping, public for their tests.
  static std::string Substitute(const std::string& templ, const std::string& value);
  static std::string EscapeDnValue(const std::string& value);
  static std::string EscapeFilterValue(const std::string& value);

 private:
  ldap* OpenConnection(const std::string& bind_dn, const std::string& password,
                       const std::string& server, int port) const;
  bool Search(ldap* connection, const std::string& base_dn, const std::string& filter,
              ldapmsg** result) const;
  bool CloseConnection(ldap* connection) const;

  tavik::settings::TavikSettingsClient& settings_;
  tavik::core::Logger* logger_;
  ServerEnv* env_;
  std::map<std::string, int> permissions_;
  Configuration config_;  // Guarded by mutex_.
  mutable tavik::osa::Mutex mutex_;
};

}  // namespace tavik::gatrol::server
