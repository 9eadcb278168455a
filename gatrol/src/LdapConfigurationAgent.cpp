#include "tavik/gatrol/server/LdapConfigurationAgent.h"

#include <ldap.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/gatrol/model/GroupCollection.h"
#include "tavik/gatrol/model/Permissions.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::gatrol::server {

using tavik::gatrol::model::Group;
using tavik::gatrol::model::GroupCollection;

namespace {

constexpr const char* kLegacyGroup = "Security";

// Frees a search result on every path.
struct MessageHolder {
  LDAPMessage* message = nullptr;
  ~MessageHolder() {
    if (message != nullptr) {
      ldap_msgfree(message);
    }
  }
};

std::string HexEscape(unsigned char c) {
  char text[4];
  std::snprintf(text, sizeof text, "\\%02x", c);
  return text;
}

}  // namespace

LdapConfigurationAgent::LdapConfigurationAgent(tavik::settings::TavikSettingsClient& settings,
                                               ServerEnv* env)
    : settings_(settings),
      logger_(tavik::core::Logger::GetLogger("LdapConfigurationAgent")),
      env_(env),
      mutex_("LdapConfigurationAgent") {
  for (const auto& entry : tavik::gatrol::model::kPermissionTable) {
    permissions_[entry.id] = static_cast<int>(entry.mask);
  }
  tavik::core::IniFile ini;
  settings_.GetSettings(tavik::settings::GroupNameCollection{"Security*"}, ini);
  Configure(ini);
  settings_.Subscribe(this, tavik::settings::GroupNameCollection{kLdapGroup, kLdapGroupsGroup});
}

LdapConfigurationAgent::~LdapConfigurationAgent() {
  settings_.UnSubscribe(this);
  logger_ = nullptr;
  env_ = nullptr;
}

void LdapConfigurationAgent::Configure(const tavik::core::IniFile& ini) {
  // Everything is read and checked before anything changes, so that a bad
  // value (a Port that is not a number) leaves the configuration whole.
  std::optional<int> port;
  if (ini.HasValue(kLdapGroup, "Port")) {
    port = ini.GetInt(kLdapGroup, "Port");
  }
  std::optional<std::string> legacy_mode;
  std::optional<bool> remote;
  std::string value;
  if (ini.TryGetValue(value, kLegacyGroup, "Mode")) {
    legacy_mode = value;
    remote = value == "remote";
  } else if (ini.TryGetValue(value, kLdapGroup, "Mode")) {
    remote = value == "remote";
  }
  Configuration next = GetConfiguration();
  if (remote)
    next.remote = *remote;
  if (port)
    next.port = *port;
  const struct {
    const char* group;
    const char* key;
    std::string* member;
  } kTexts[] = {
      {kLdapGroup, "Server", &next.server},
      {kLdapGroup, "BaseDn", &next.base_dn},
      {kLdapGroup, "BindDnTemplate", &next.bind_dn_template},
      {kLdapGroup, "SearchTemplate", &next.search_template},
      {kLdapGroup, "MemberAttribute", &next.member_attribute},
      {kLdapGroupsGroup, "Admins", &next.admins},
      {kLdapGroupsGroup, "Managers", &next.managers},
      {kLdapGroupsGroup, "Operators", &next.operators},
      {kLdapGroupsGroup, "Viewers", &next.viewers},
  };
  for (const auto& t : kTexts) {
    ini.TryGetValue(*t.member, t.group, t.key);
  }
  {
    tavik::osa::MutexAutoLock lock(&mutex_);
    config_ = next;
  }
  if (legacy_mode) {
    settings_.EraseGroups(std::string(kLegacyGroup));
    settings_.SetValue(std::string("[") + kLdapGroup + "]Mode", *legacy_mode);
  }
}

void LdapConfigurationAgent::OnChange(const std::set<std::string>&,
                                      const tavik::core::IniFile& ini) {
  Configure(ini);
  const Configuration config = GetConfiguration();
  if (config.remote) {
    logger_->Debug("updated LDAP server to %s:%d", config.server.c_str(), config.port);
  } else {
    logger_->Debug("updated LDAP server to local");
  }
}

bool LdapConfigurationAgent::IsRemote() const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  return config_.remote;
}

LdapConfigurationAgent::Configuration LdapConfigurationAgent::GetConfiguration() const {
  tavik::osa::MutexAutoLock lock(&mutex_);
  return config_;
}

void LdapConfigurationAgent::GetPermissions(Group group,
                                            std::set<tavik::gatrol::model::_uuid_t>& out) const {
  for (const auto& [id, mask] : permissions_) {
    if (((static_cast<unsigned>(mask) | 1u) & static_cast<unsigned>(group)) != 0) {
      out.insert(tavik::gatrol::model::_uuid_t(id));
    }
  }
}

std::string LdapConfigurationAgent::Substitute(const std::string& templ, const std::string& value) {
  std::string out = templ;
  const std::size_t at = out.find("%u");
  if (at != std::string::npos) {
    out.replace(at, 2, value);
  }
  return out;
}

std::string LdapConfigurationAgent::EscapeDnValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' ||
                         c == ';' || c == '=' || (i == 0 && (c == '#' || c == ' ')) ||
                         (i + 1 == value.size() && c == ' ');
    if (c < 0x20 || c == 0x7F) {
      out += HexEscape(c);
    } else if (special) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string LdapConfigurationAgent::EscapeFilterValue(const std::string& value) {
  std::string out;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0) {
      out += HexEscape(c);
    } else {
      out += ch;
    }
  }
  return out;
}

ldap* LdapConfigurationAgent::OpenConnection(const std::string& bind_dn,
                                             const std::string& password, const std::string& server,
                                             int port) const {
  // An empty password would make an unauthenticated bind, which the
  // directory accepts for any name.
  if (password.empty()) {
    return nullptr;
  }
  const std::string url = "ldap://" + server + ":" + std::to_string(port > 0 ? port : 389);
  logger_->Debug("initializing connection to %s", url.c_str());
  LDAP* connection = nullptr;
  int rc = ldap_initialize(&connection, url.c_str());
  if (rc != LDAP_SUCCESS || connection == nullptr) {
    logger_->Error("could not initialize ldap: %s", ldap_err2string(rc));
    return nullptr;
  }
  int version = LDAP_VERSION3;
  ldap_set_option(connection, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(connection, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  struct timeval network_timeout {
    5, 0
  };
  ldap_set_option(connection, LDAP_OPT_NETWORK_TIMEOUT, &network_timeout);
  // The credentials point at the caller's text: no copy of the password.
  berval credentials;
  credentials.bv_val = const_cast<char*>(password.data());
  credentials.bv_len = password.size();
  rc = ldap_sasl_bind_s(connection, bind_dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                        nullptr, nullptr);
  if (rc != LDAP_SUCCESS) {
    logger_->Debug("failed to bind to ldap with dn %s, returning NULL", bind_dn.c_str());
    ldap_unbind_ext_s(connection, nullptr, nullptr);
    return nullptr;
  }
  return connection;
}

bool LdapConfigurationAgent::Search(ldap* connection, const std::string& base_dn,
                                    const std::string& filter, ldapmsg** result) const {
  logger_->Debug("searching ldap with filter: %s", filter.c_str());
  // "*" and "+": user and operational attributes, "memberOf" among them.
  char all_user[] = "*";
  char all_operational[] = "+";
  char* attributes[] = {all_user, all_operational, nullptr};
  struct timeval limit {
    30, 0
  };
  *result = nullptr;
  const int rc = ldap_search_ext_s(connection, base_dn.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                   attributes, 0, nullptr, nullptr, &limit, LDAP_NO_LIMIT, result);
  if (rc != LDAP_SUCCESS) {
    logger_->Error("error searching LDAP, %s", ldap_err2string(rc));
    if (*result != nullptr) {
      ldap_msgfree(*result);
      *result = nullptr;
    }
    return false;
  }
  return true;
}

bool LdapConfigurationAgent::CloseConnection(ldap* connection) const {
  return ldap_unbind_ext_s(connection, nullptr, nullptr) == LDAP_SUCCESS;
}

Group LdapConfigurationAgent::QueryLdap(const std::string& user, const std::string& password) {
  const Configuration c = GetConfiguration();
  return QueryLdap(user, password, c.server, c.port, c.base_dn, c.bind_dn_template,
                   c.search_template, c.admins, c.managers, c.operators, c.viewers,
                   c.member_attribute.c_str());
}

Group LdapConfigurationAgent::QueryLdap(
    const std::string& user, const std::string& password, const std::string& server, int port,
    const std::string& base_dn, const std::string& bind_dn_template,
    const std::string& search_template, const std::string& admins, const std::string& managers,
    const std::string& operators, const std::string& viewers, const char* member_attribute) {
  const std::string bind_dn = Substitute(bind_dn_template, EscapeDnValue(user));
  LDAP* connection = OpenConnection(bind_dn, password, server, port);
  if (connection == nullptr) {
    logger_->Information("Authentication failed for remote user %s", user.c_str());
    return model::kGroupNone;
  }
  const std::string filter = Substitute(search_template, EscapeFilterValue(user));
  MessageHolder found;
  if (!Search(connection, base_dn, filter, &found.message)) {
    logger_->Information("Search failed for remote user %s using filter %s", user.c_str(),
                         filter.c_str());
    CloseConnection(connection);
    return model::kGroupNone;
  }
  GroupCollection groups;
  std::string user_dn;
  bool first = true;
  for (LDAPMessage* entry = ldap_first_entry(connection, found.message); entry != nullptr;
       entry = ldap_next_entry(connection, entry)) {
    if (berval** values = ldap_get_values_len(connection, entry, "memberOf"); values != nullptr) {
      for (int i = 0; values[i] != nullptr; ++i) {
        const std::string group(values[i]->bv_val, values[i]->bv_len);
        logger_->Debug("adding %s to collection", group.c_str());
        groups.insert(group);
      }
      ldap_value_free_len(values);
    }
    if (first) {
      if (char* dn = ldap_get_dn(connection, entry); dn != nullptr) {
        user_dn = dn;
        ldap_memfree(dn);
      }
      first = false;
    }
  }
  if (groups.empty() && !user_dn.empty()) {
    std::vector<std::string> candidates;
    if (member_attribute != nullptr) {
      if (*member_attribute != '\0') {
        candidates.emplace_back(member_attribute);
      }
    } else {
      candidates = {"member=%u", "uniquemember=%u"};
    }
    for (const auto& candidate : candidates) {
      const std::string member_filter = Substitute(candidate, EscapeFilterValue(user_dn));
      MessageHolder members;
      if (Search(connection, base_dn, member_filter, &members.message)) {
        for (LDAPMessage* entry = ldap_first_entry(connection, members.message); entry != nullptr;
             entry = ldap_next_entry(connection, entry)) {
          if (char* dn = ldap_get_dn(connection, entry); dn != nullptr) {
            logger_->Debug("adding %s to collection", dn);
            groups.insert(dn);
            ldap_memfree(dn);
          }
        }
      }
      if (!groups.empty()) {
        if (member_attribute == nullptr) {
          {
            tavik::osa::MutexAutoLock lock(&mutex_);
            config_.member_attribute = candidate;
          }
          try {
            tavik::core::IniFile detected;
            detected.SetValue(kLdapGroup, "MemberAttribute", candidate);
            settings_.MergeSettings(detected);
          } catch (const std::exception& e) {
            logger_->Error("could not store the member attribute: %s", e.what());
          }
        }
        break;
      }
    }
  }
  CloseConnection(connection);
  if (groups.empty()) {
    logger_->Information("No groups found for remote user %s", user.c_str());
    return model::kGroupNone;
  }
  const struct {
    const std::string* dn;
    const char* name;
    Group group;
  } kOrder[] = {{&admins, "admins", model::kGroupAdmins},
                {&managers, "managers", model::kGroupManagers},
                {&operators, "operators", model::kGroupOperators},
                {&viewers, "viewers", model::kGroupViewers}};
  for (const auto& g : kOrder) {
    std::string wanted;
    for (char ch : *g.dn) {
      if (ch != ' ')
        wanted += ch;
    }
    tavik::core::StringUtil::ToLower(wanted);
    logger_->Debug("testing against %s group: %s", g.name, wanted.c_str());
    if (!wanted.empty() && groups.find(wanted)) {
      logger_->Debug("found %s group match", g.name);
      return g.group;
    }
  }
  logger_->Information("No group match found for remote user %s", user.c_str());
  return model::kGroupNone;
}

bool LdapConfigurationAgent::TestLdap(const std::string& user, const std::string& password,
                                      const std::string& server, int port,
                                      const std::string& base_dn,
                                      const std::string& bind_dn_template,
                                      const std::string& search_template, const std::string& admins,
                                      const std::string& managers, const std::string& operators,
                                      const std::string& viewers) {
  return QueryLdap(user, password, server, port, base_dn, bind_dn_template, search_template, admins,
                   managers, operators, viewers, nullptr) != model::kGroupNone;
}

}  // namespace tavik::gatrol::server
