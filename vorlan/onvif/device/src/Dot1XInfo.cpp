#include "tavik/vorlan/imp/Dot1XInfo.h"

#include <sys/time.h>

#include <utility>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanTime.h"

namespace tavik::vorlan::imp {
namespace {

constexpr int kNoEntry = 2;
constexpr int kExists = 17;
constexpr int kInvalidArgument = 22;
constexpr int kMaximumReached = 28;
constexpr int kNotSupported = 95;

const std::string kGroupName = Dot1XInfo::kGroup;
const std::string kChangedGroupName = Dot1XInfo::kChangedGroup;

std::string NowText() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return VorlanTime(now).ToXsd(false);
}

}  // namespace

Dot1XInfo::Dot1XInfo(settings::TavikSettingsClient* settings_client)
    : settings_client_(settings_client),
      logger_(core::Logger::GetLogger("Dot1XInfo")),
      allowed_inner_authentications_{"EAP-MSCHAPV2", "MSCHAP",  "MSCHAPV2", "EAP_GTC", "EAP_OTP",
                                     "EAP_TLS",      "CHAP",    "MD5",      "PAP"} {}

Dot1XInfo::~Dot1XInfo() = default;

std::map<std::string, Dot1XInfo::Configuration> Dot1XInfo::GetInitialSettings() const {
  core::IniFile ini;
  settings_client_->GetSettings(kGroupName, ini);
  std::map<std::string, Configuration> result;
  for (const auto& entry : ini) {
    const core::IniFile::Group& group = entry.second;
    const auto get = [&group](const char* key) {
      const auto it = group.find(key);
      return it == group.end() ? std::string() : it->second;
    };
    Configuration c;
    c.protocol = get("Protocol");
    c.inner_authentication = get("InnerAuth");
    c.user_name = get("Username");
    c.password = get("Password");
    c.anonymous_id = get("AnonymousId");
    c.path_id = get("PathID");
    c.client_cert_file = get("ClientCertFile");
    c.ca_cert_file = get("CACertFile");
    result.emplace(get("Token"), std::move(c));
  }
  return result;
}

void Dot1XInfo::CheckConfiguration(const Configuration& c) const {
  const std::string& p = c.protocol;
  bool fits;
  if (p == "EAP-MD5") {
    fits = c.inner_authentication.empty() && c.anonymous_id.empty() && c.path_id.empty();
  } else if (p == "EAP-TLS") {
    fits = c.inner_authentication.empty() && c.password.empty() && c.anonymous_id.empty() &&
           !c.client_cert_file.empty();
  } else if (p == "EAP-TTLS" || p == "EAP-PEAP") {
    if (c.inner_authentication.empty()) {
      fits = false;
    } else if (allowed_inner_authentications_.count(c.inner_authentication) == 0) {
      logger_->Warning("Inner authentication '%s' is not supported",
                       c.inner_authentication.c_str());
      throw kNotSupported;
    } else {
      fits = c.client_cert_file.empty();
    }
  } else if (p == "EAP-FAST") {
    fits = c.inner_authentication.empty() && c.path_id.empty();
  } else {
    logger_->Warning("EAP method '%s' is not supported", p.c_str());
    throw kNotSupported;
  }
  if (!fits) {
    logger_->Warning("Configuration does not fit the EAP method %s", p.c_str());
    throw kInvalidArgument;
  }
}

void Dot1XInfo::CreateOrModifyConfiguration(const std::string& token,
                                            const Configuration& configuration, bool modify) {
  if (token.empty() || configuration.user_name.empty())
    throw kInvalidArgument;
  if (!modify && !configurations_.empty())
    throw kMaximumReached;
  if (modify != (configurations_.count(token) != 0))
    throw kExists;
  CheckConfiguration(configuration);
  configurations_[token] = configuration;

  core::IniFile stored;
  settings_client_->GetSettings(kGroupName, stored);
  const std::pair<const char*, const std::string*> kKeys[] = {
      {"Token", &token},
      {"Protocol", &configuration.protocol},
      {"InnerAuth", &configuration.inner_authentication},
      {"Username", &configuration.user_name},
      {"Password", &configuration.password},
      {"AnonymousId", &configuration.anonymous_id},
      {"PathID", &configuration.path_id},
      {"CACertFile", &configuration.ca_cert_file},
      {"ClientCertFile", &configuration.client_cert_file},
      {"PrivateKeyFile", &configuration.client_cert_file},
  };
  core::IniFile changes;
  bool changed = false;
  for (const auto& [key, value] : kKeys) {
    if (stored.GetValueOrDefault(kGroupName, key) != *value) {
      changes.SetValue(kGroupName, key, *value);
      changed = true;
    }
  }
  if (!changed)
    return;
  changes.SetValue(kChangedGroupName, "when", NowText());
  settings_client_->MergeSettings(changes);
  logger_->Information("IEEE 802.1X configuration '%s' stored (%s)", token.c_str(),
                       configuration.protocol.c_str());
}

void Dot1XInfo::DeleteConfiguration(const std::string& token) {
  const auto it = configurations_.find(token);
  if (it == configurations_.end())
    throw kNoEntry;
  core::IniFile ini;
  settings_client_->GetSettings(kGroupName, ini);
  if (ini.HasGroup(kGroupName)) {
    ini.Clear();
    ini.SetValue(kChangedGroupName, "when", NowText());
    settings_client_->OverwriteSettings(kGroupName, ini);
  }
  configurations_.erase(it);
}

void Dot1XInfo::GetConfiguration(const std::string& token, Configuration& configuration) const {
  const auto it = configurations_.find(token);
  if (it == configurations_.end())
    throw kNoEntry;
  configuration = it->second;
}

std::set<std::string> Dot1XInfo::GetIds() const {
  std::set<std::string> ids;
  for (const auto& entry : configurations_)
    ids.insert(entry.first);
  return ids;
}

bool Dot1XInfo::UsesPath(const std::string& path_id) const {
  for (const auto& entry : configurations_) {
    if (entry.second.path_id == path_id)
      return true;
  }
  return false;
}

}  // namespace tavik::vorlan::imp
