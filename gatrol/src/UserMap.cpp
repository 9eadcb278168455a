#include "tavik/gatrol/server/UserMap.h"

#include <openssl/evp.h>
#include <pcrecpp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/gatrol/server/LdapConfigurationAgent.h"
#include "tavik/gatrol/server/PasswordKey.h"
#include "tavik/gatrol/server/ServerEnv.h"
#include "tavik/gatrol/server/SessionManager.h"
#include "tavik/osa/DateTime.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/Mutex.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/settings/SettingLocator.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::gatrol::server {

using tavik::gatrol::model::Group;
using tavik::gatrol::model::User;

namespace {

constexpr const char* kAdmin = User::kAdminUsername;
constexpr const char* kNobody = User::kAnonymousUsername;
constexpr const char* kRealm = "Frelan";
constexpr std::uint32_t kDay = 86400;
// The group preset that marks an old-password check.
constexpr Group kOldPasswordCheck = tavik::gatrol::model::kGroupNoAccount;

// Minimum length, maximum length and complexity expression of a rule set.
// The expression is Base64 until the rules are loaded.
class Complexity {
 public:
  Complexity(unsigned min_len, unsigned max_len, std::string expression)
      : min_len(min_len), max_len(max_len), expression(std::move(expression)) {}
  virtual ~Complexity() = default;
  Complexity(const Complexity&) = default;
  Complexity& operator=(const Complexity&) = default;

  unsigned min_len;
  unsigned max_len;
  std::string expression;
};

const Complexity kRegularComplexity(4, 64, "Xi57NCw2NH0k");
const Complexity kStrictComplexity(
    14, 64,
    "Xi4qKD89LnsxNCw2NH0pKD89LipcZCkoPz0uKlthLXpdKSg/PS4qW0EtWl0pKD89LipbISMkJSYoKSorLC0uLzo7PD0+"
    "P0BbXF1eX2B7fH0gflwnIl0pLiok");

// Wipes a plain text when it leaves scope.
class PlainText {
 public:
  PlainText() = default;
  explicit PlainText(std::string text) : text_(std::move(text)) {}
  ~PlainText() { PasswordKey::Wipe(text_); }
  PlainText(const PlainText&) = delete;
  PlainText& operator=(const PlainText&) = delete;
  std::string& get() { return text_; }
  const std::string& get() const { return text_; }

 private:
  std::string text_;
};

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  std::string piece;
  while (in >> piece) {
    pieces.push_back(piece);
  }
  return pieces;
}

bool ReadUnsigned(const tavik::core::IniFile::Group& group, const char* key, unsigned& value) {
  std::string text;
  if (!tavik::core::IniFile::TryGetValueFromGroup(text, group, key)) {
    return false;
  }
  return tavik::core::StringUtil::TryParse(text, value);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw tavik::osa::Exception("cannot read %s: %s", path.c_str(), std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

class UserMap::Impl {
 public:
  class MyUser {
   public:
    MyUser() = default;
    virtual ~MyUser() { PasswordKey::Wipe(password); }
    MyUser(const MyUser&) = default;
    MyUser& operator=(const MyUser&) = default;

    std::string password;
    std::string ha1;
    Group group = tavik::gatrol::model::kGroupNone;
    std::uint32_t disabled_time = 0;
    std::uint32_t failed_logons = 0;
    std::uint32_t bad_password_time = 0;
    std::uint32_t password_time = 0;
  };

  explicit Impl(ServerEnv* env)
      : env_(env),
        logger_(tavik::core::Logger::GetLogger("UserMap")),
        mutex_("UserMap"),
        initialised_(env == nullptr),
        complexity_(kRegularComplexity) {
    if (env_ != nullptr) {
      const std::string dir = env_->GetProvisioningDir();
      key_ = PasswordKey::Load(dir + "/" + ServerEnv::kPasswordKeyFile);
      ConvertLegacy(dir + "/" + ServerEnv::kAdminPasswordFile);
    }
  }

  ~Impl() = default;

  // ---- initialisation ----

  void EnsureInitialised() {
    tavik::osa::MutexAutoLock lock(&mutex_);
    InitialiseLocked();
  }

  // Caller holds the lock.
  void InitialiseLocked() {
    if (initialised_) {
      return;
    }
    accounts_.clear();
    nobody_.reset();
    auto& settings = *env_->GetTavikSettingsClient();
    strict_ = settings.GetValue(tavik::settings::SettingLocator(kRulesGroup, "Mode")) == "Strict";
    if (strict_ && logger_->GetLevel() < tavik::core::Logger::kNotice) {
      logger_->SetLevel(tavik::core::Logger::kNotice);
    }
    LoadRules();
    LoadAccounts();
    BuildNobody();
    initialised_ = true;
  }

  void LoadRules() {
    Complexity complexity = strict_ ? kStrictComplexity : kRegularComplexity;
    const std::string group = std::string(kRulesGroup) + (strict_ ? "/Strict" : "/Regular");
    tavik::core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings(group, ini);
    static const tavik::core::IniFile::Group kEmpty;
    const auto& rules = ini.HasGroup(group) ? ini[group] : kEmpty;
    ReadUnsigned(rules, "MinLen", complexity.min_len);
    ReadUnsigned(rules, "MaxLen", complexity.max_len);
    tavik::core::IniFile::TryGetValueFromGroup(complexity.expression, rules, "Complexity");
    // Text that is not Base64 gives the empty expression: no new password
    // matches it.
    complexity.expression = PasswordKey::DecodeBase64(complexity.expression);
    complexity_ = complexity;
    if (strict_) {
      ReadUnsigned(rules, "MinDaysPasswordUnchangeable", min_days_unchangeable_);
      ReadUnsigned(rules, "MaxDaysPasswordValid", max_days_valid_);
      ReadUnsigned(rules, "MaxFailedLoginAttempts", max_failed_logons_);
      ReadUnsigned(rules, "NumSecsWaitAfterBadPassword", wait_after_bad_password_);
      ReadUnsigned(rules, "MaxSecsBetweenBadPasswords", max_secs_between_bad_);
      ReadUnsigned(rules, "NumSecsAdminAccountReEnabled", admin_reenabled_secs_);
      ReadUnsigned(rules, "NumOldPasswordsKept", old_passwords_kept_);
    }
  }

  void LoadAccounts() {
    tavik::core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings(
        tavik::settings::GroupNameCollection{std::string(kUserGroupPrefix) + "*"}, ini);
    const std::uint32_t now = Now();
    const std::string prefix = kUserGroupPrefix;
    for (const auto& [group_name, values] : ini) {
      if (group_name.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      const std::string name = group_name.substr(prefix.size());
      MyUser entry;
      tavik::core::IniFile::TryGetValueFromGroup(entry.password, values, "Password");
      unsigned number = 8;
      ReadUnsigned(values, "Groups", number);
      entry.group = static_cast<Group>(number);
      number = 0;
      entry.disabled_time = ReadUnsigned(values, "DisabledTimeEpoch", number) ? number : 0;
      entry.failed_logons = ReadUnsigned(values, "NumFailedLoginAttempts", number) ? number : 0;
      entry.bad_password_time = ReadUnsigned(values, "BadPasswordTimeEpoch", number) ? number : 0;
      entry.password_time = ReadUnsigned(values, "PasswordTimeEpoch", number) ? number : now;
      if (name == kAdmin) {
        entry.group = tavik::gatrol::model::kGroupAdmins;
      } else if (name == kNobody && entry.group != 0 && entry.group != 4 && entry.group != 8) {
        entry.group = tavik::gatrol::model::kGroupViewers;
      }
      if (strict_) {
        if (name == kAdmin && entry.disabled_time != 0) {
          // The administrator is unlocked at every start; one more failure
          // soon after locks it again.
          entry.disabled_time = 0;
          entry.failed_logons = max_failed_logons_ > 0 ? max_failed_logons_ - 1 : 0;
          entry.bad_password_time = now;
        }
        if (IsLegacy(entry.password)) {
          entry.password_time = 1;
        } else {
          PlainText plain;
          if (key_->Decrypt(entry.password, plain.get()) && CheckNewPassword(plain.get()) != 0) {
            entry.password_time = 1;
          }
        }
      }
      auto& stored = accounts_[name];
      stored = entry;
      Save(name, stored);
    }
    if (strict_) {
      auto it = accounts_.find(kNobody);
      if (it != accounts_.end()) {
        it->second.group = tavik::gatrol::model::kGroupAnonymous;
      }
    }
  }

  // The constructor's work: built-in accounts and older password forms.
  void ConvertLegacy(const std::string& admin_password_path) {
    PlainText initial(ReadFile(admin_password_path));
    std::string& text = initial.get();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    if (text.empty()) {
      throw tavik::osa::Exception("the initial administrator password in %s is empty",
                                  admin_password_path.c_str());
    }
    const std::string initial_digest = User::MD5sum(text);
    const std::string prefix = kUserGroupPrefix;
    const tavik::settings::GroupNameCollection users{prefix + "*"};
    auto& settings = *env_->GetTavikSettingsClient();
    tavik::core::IniFile ini;
    settings.GetSettings(users, ini);
    bool changed = false;
    if (!ini.HasGroup(prefix + kAdmin)) {
      ini.SetValue(prefix + kAdmin, "Groups", "1");
      ini.SetValue(prefix + kAdmin, "Password", key_->Encrypt(text));
      changed = true;
    }
    if (!ini.HasGroup(prefix + kNobody)) {
      ini.SetValue(prefix + kNobody, "Groups", "8");
      changed = true;
    }
    for (auto& [group_name, values] : ini) {
      if (group_name.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      auto legacy = values.find("LegacyPassword");
      if (legacy != values.end()) {
        PlainText plain(PasswordKey::DecodeBase64(legacy->second));
        // Text that is not Base64 decodes to nothing: converting it would
        // make the empty text the account's password.
        if (plain.get().empty()) {
          logger_->Warning("the older password of %s is not Base64; it is kept",
                           group_name.c_str());
          continue;
        }
        try {
          values["Password"] = key_->Encrypt(plain.get());
          values.erase("LegacyPassword");
          changed = true;
        } catch (const tavik::osa::Exception&) {
          logger_->Warning("the older password of %s cannot be converted; it is kept",
                           group_name.c_str());
        }
      } else if (group_name == prefix + kAdmin) {
        auto password = values.find("Password");
        if (password != values.end() && password->second == initial_digest) {
          password->second = key_->Encrypt(text);
          changed = true;
        }
      }
    }
    if (changed) {
      settings.OverwriteSettings(users, ini);
    }
  }

  void BuildNobody() {
    auto it = accounts_.find(kNobody);
    if (it == accounts_.end()) {
      it = accounts_.emplace(kNobody, MyUser()).first;
    }
    if (nobody_ && it->second.group == tavik::gatrol::model::kGroupAnonymous) {
      return;
    }
    std::set<tavik::gatrol::model::_uuid_t> permissions;
    env_->GetLdapConfigurationAgent()->GetPermissions(it->second.group, permissions);
    nobody_ = std::make_unique<User>(kNobody, "", it->second.group, permissions);
  }

  // ---- helpers ----

  std::uint32_t Now() const {
    return static_cast<std::uint32_t>(env_->GetTimeSource()->Now().GetSeconds());
  }

  static bool IsLegacy(const std::string& stored) { return stored.size() == 32; }

  MyUser* Find(const std::string& name) {
    auto it = accounts_.find(name);
    return it == accounts_.end() ? nullptr : &it->second;
  }

  bool IsRemote() const { return env_->GetLdapConfigurationAgent()->IsRemote(); }

  // Writes only the values that differ from the stored ones.
  void Save(const std::string& name, const MyUser& entry) {
    auto& settings = *env_->GetTavikSettingsClient();
    const std::string group = kUserGroupPrefix + name;
    tavik::core::IniFile stored;
    settings.GetSettings(group, stored);
    const bool is_new = !stored.HasGroup(group);
    tavik::core::IniFile changes;
    auto put = [&](const char* key, const std::string& value) {
      if (is_new || stored.GetValueOrDefault(group, key, "\n") != value) {
        changes.SetValue(group, key, value);
      }
    };
    if (!entry.password.empty()) {
      put("Password", entry.password);
    }
    put("Groups", std::to_string(static_cast<unsigned>(entry.group)));
    put("DisabledTimeEpoch", std::to_string(entry.disabled_time));
    put("NumFailedLoginAttempts", std::to_string(entry.failed_logons));
    put("BadPasswordTimeEpoch", std::to_string(entry.bad_password_time));
    put("PasswordTimeEpoch", std::to_string(entry.password_time));
    if (changes.HasGroup(group)) {
      settings.MergeSettings(changes);
    }
  }

  bool IsLocked(const std::string& name, MyUser& entry) {
    if (!strict_ || entry.disabled_time == 0 || name == kNobody) {
      return false;
    }
    if (name == kAdmin &&
        static_cast<std::uint64_t>(entry.disabled_time) + admin_reenabled_secs_ <= Now()) {
      entry.disabled_time = 0;
      entry.failed_logons = 0;
      entry.bad_password_time = 0;
      Save(name, entry);
      return false;
    }
    return true;
  }

  // Counts a failed logon; true when it locked the account.
  bool CountFailure(const std::string& name, MyUser& entry) {
    if (!strict_) {
      return false;
    }
    const std::uint32_t now = Now();
    if (entry.bad_password_time != 0 &&
        static_cast<std::uint64_t>(entry.bad_password_time) + max_secs_between_bad_ < now) {
      entry.failed_logons = 0;
      entry.bad_password_time = 0;
    }
    ++entry.failed_logons;
    if (entry.bad_password_time == 0) {
      entry.bad_password_time = now;
    }
    bool locked = false;
    if (entry.failed_logons >= max_failed_logons_) {
      entry.disabled_time = now;
      locked = true;
    }
    Save(name, entry);
    return locked;
  }

  void ResetCounters(const std::string& name, MyUser& entry) {
    if (!strict_) {
      return;
    }
    entry.disabled_time = 0;
    entry.failed_logons = 0;
    entry.bad_password_time = 0;
    Save(name, entry);
  }

  bool IsExpired(const std::string& name, const MyUser& entry) const {
    if (!strict_ || name == kNobody || entry.password_time == 0) {
      return false;
    }
    return entry.password_time == 1 || static_cast<std::uint64_t>(entry.password_time) +
                                               static_cast<std::uint64_t>(max_days_valid_) * kDay <
                                           Now();
  }

  // The length and complexity tests of a new password: 0, 5, 6 or 13.
  int CheckNewPassword(const std::string& password) const {
    // A longer password could not be stored under the key.
    const std::size_t max_len =
        std::min<std::size_t>(complexity_.max_len, PasswordKey::kMaxPlainLength);
    if (password.size() < complexity_.min_len) {
      return 5;
    }
    if (password.size() > max_len) {
      return 6;
    }
    pcrecpp::RE expression(complexity_.expression);
    if (!expression.error().empty() || !expression.FullMatch(pcrecpp::StringPiece(
                                           password.data(), static_cast<int>(password.size())))) {
      return 13;
    }
    return 0;
  }

  bool InHistory(const std::string& name, const std::string& password) {
    const std::string history = env_->GetTavikSettingsClient()->GetValue(
        tavik::settings::SettingLocator(kUserGroupPrefix + name, "OldPasswords"));
    for (auto& piece : SplitAtBlanks(history)) {
      PlainText plain;
      const bool equal = key_->Decrypt(piece, plain.get()) && plain.get() == password;
      if (equal) {
        return true;
      }
    }
    return false;
  }

  void RecordHistory(const std::string& name, const std::string& current) {
    auto& settings = *env_->GetTavikSettingsClient();
    const tavik::settings::SettingLocator locator(kUserGroupPrefix + name, "OldPasswords");
    const std::string history = settings.GetValue(locator);
    std::vector<std::string> pieces = SplitAtBlanks(history);
    if (old_passwords_kept_ == 0) {
      // No history is kept.
      if (!history.empty()) {
        settings.SetValue(locator, "");
      }
      return;
    }
    while (!pieces.empty() && pieces.size() >= old_passwords_kept_) {
      pieces.erase(pieces.begin());
    }
    if (!current.empty()) {
      pieces.push_back(current);
    }
    std::string joined;
    for (const auto& piece : pieces) {
      if (!joined.empty())
        joined += ' ';
      joined += piece;
    }
    settings.SetValue(locator, joined);
  }

  // ---- operations ----

  int ValidateUserInner(const std::string& name, const std::string& password, Group& group) {
    const bool old_check = group == kOldPasswordCheck;
    if (name == kNobody) {
      return 10;
    }
    if (name != kAdmin && IsRemote()) {
      if (old_check) {
        return 19;
      }
      group = env_->GetLdapConfigurationAgent()->QueryLdap(name, password);
      if (group != 0) {
        logger_->Notice("LDAP user '%s' has successfully logged on.", name.c_str());
        return 0;
      }
      logger_->Notice("Authentication Failed: Nonexistent remote user %s", name.c_str());
      return 10;
    }
    MyUser* entry = Find(name);
    if (entry == nullptr) {
      logger_->Notice("Authentication Failed: Nonexistent local user %s", name.c_str());
      return 10;
    }
    if (!old_check && IsLocked(name, *entry)) {
      logger_->Notice(
          "Authentication Failed: User account '%s' has been disabled.  Too many invalid "
          "passwords.",
          name.c_str());
      return 16;
    }
    const bool legacy = IsLegacy(entry->password);
    bool match = false;
    if (legacy) {
      match = User::MD5sum(password) == entry->password;
    } else {
      PlainText plain;
      match = key_->Decrypt(entry->password, plain.get()) && plain.get() == password;
    }
    if (!match) {
      if (CountFailure(name, *entry)) {
        logger_->Notice(
            "Authentication Failed: User account '%s' has been disabled.  Too many invalid "
            "passwords.",
            name.c_str());
        return 16;
      }
      logger_->Notice("Authentication Failed: Incorrect password specified for local user '%s'.",
                      name.c_str());
      return 18;
    }
    if (legacy) {
      entry->password = key_->Encrypt(password);
      entry->ha1.clear();
      Save(name, *entry);
    }
    ResetCounters(name, *entry);
    if (!old_check && IsExpired(name, *entry)) {
      logger_->Notice("Password has expired for local user '%s'.", name.c_str());
      return 17;
    }
    group = entry->group;
    logger_->Notice("Local user '%s' has successfully logged on.", name.c_str());
    return 0;
  }

  int FailedDigest(const std::string& name, MyUser& entry, int code) {
    return CountFailure(name, entry) ? 16 : code;
  }

  int ValidateWsseDigest(const std::string& name, const std::string& digest,
                         const std::string& nonce, const std::string& created, std::string& ha1) {
    ha1.clear();
    if (name == kNobody) {
      return 10;
    }
    if (name != kAdmin && IsRemote()) {
      return 3;
    }
    MyUser* entry = Find(name);
    if (entry == nullptr) {
      return 10;
    }
    if (IsLocked(name, *entry)) {
      return 16;
    }
    if (IsLegacy(entry->password)) {
      return 5;
    }
    const std::string expected = PasswordKey::DecodeBase64(digest);
    if (expected.size() != 20) {
      return FailedDigest(name, *entry, 1);
    }
    const std::string nonce_bytes = PasswordKey::DecodeBase64(nonce);
    if (nonce_bytes.empty()) {
      return FailedDigest(name, *entry, 2);
    }
    PlainText plain;
    if (!key_->Decrypt(entry->password, plain.get())) {
      return FailedDigest(name, *entry, 18);
    }
    unsigned char sha1[EVP_MAX_MD_SIZE];
    unsigned sha1_len = 0;
    {
      PlainText check(nonce_bytes + created + plain.get());
      PlainText ha1_text(name + ":" + kRealm + ":" + plain.get());
      ha1 = User::MD5sum(ha1_text.get());
      PasswordKey::Wipe(plain.get());
      if (EVP_Digest(check.get().data(), check.get().size(), sha1, &sha1_len, EVP_sha1(),
                     nullptr) != 1) {
        sha1_len = 0;
      }
    }
    if (sha1_len != 20 || std::memcmp(sha1, expected.data(), 20) != 0) {
      ha1.clear();
      return FailedDigest(name, *entry, 18);
    }
    ResetCounters(name, *entry);
    if (IsExpired(name, *entry)) {
      ha1.clear();
      return 17;
    }
    return 0;
  }

  int GetHA1(const std::string& name, std::string& ha1) {
    if (name == kNobody || (name != kAdmin && IsRemote())) {
      return 3;
    }
    MyUser* entry = Find(name);
    if (entry == nullptr) {
      return 10;
    }
    if (IsLocked(name, *entry)) {
      return 16;
    }
    if (IsExpired(name, *entry)) {
      return 17;
    }
    if (IsLegacy(entry->password)) {
      return 5;
    }
    if (entry->ha1.empty()) {
      PlainText plain;
      if (!key_->Decrypt(entry->password, plain.get())) {
        // A damaged stored password: no digest can match it.
        return 18;
      }
      PlainText ha1_text(name + ":" + kRealm + ":" + plain.get());
      entry->ha1 = User::MD5sum(ha1_text.get());
    }
    ha1 = entry->ha1;
    return 0;
  }

  int ValidatePassword(const std::string& name, const std::string& old_password,
                       const std::string& new_password) {
    if (name == kNobody) {
      return 8;
    }
    if (!old_password.empty()) {
      Group group = kOldPasswordCheck;
      const int code = ValidateUserInner(name, old_password, group);
      if (code != 0) {
        return code;
      }
    }
    const int code = CheckNewPassword(new_password);
    if (code != 0) {
      return code;
    }
    if (strict_ && !name.empty()) {
      MyUser* entry = Find(name);
      if (entry != nullptr) {
        if (InHistory(name, new_password)) {
          return 14;
        }
        if (IsLocked(name, *entry) || IsExpired(name, *entry)) {
          return 0;
        }
        if (static_cast<std::uint64_t>(entry->password_time) +
                static_cast<std::uint64_t>(min_days_unchangeable_) * kDay >
            Now()) {
          return 15;
        }
      }
    }
    return 0;
  }

  bool Merge(Impl& changes) {
    tavik::osa::MutexAutoLock lock(&mutex_);
    InitialiseLocked();
    const std::uint32_t now = Now();
    bool changed = false;
    for (const auto& [name, change] : changes.accounts_) {
      auto it = accounts_.find(name);
      if (it == accounts_.end()) {
        MyUser entry;
        entry.password = key_->Encrypt(change.password);
        entry.group = change.group;
        entry.password_time = now;
        it = accounts_.emplace(name, entry).first;
        changed = true;
      } else {
        MyUser& entry = it->second;
        bool password_changed = false;
        if (!change.password.empty()) {
          PlainText plain;
          password_changed =
              !key_->Decrypt(entry.password, plain.get()) || plain.get() != change.password;
        }
        if (password_changed) {
          RecordHistory(name, entry.password);
          entry.password = key_->Encrypt(change.password);
          entry.ha1.clear();
          entry.group = change.group;
          entry.disabled_time = 0;
          entry.failed_logons = 0;
          entry.bad_password_time = 0;
          entry.password_time = now;
          env_->GetSessionManager()->Invalidate(name);
          changed = true;
        } else if (change.group != entry.group) {
          entry.group = change.group;
          env_->GetSessionManager()->Invalidate(name);
          changed = true;
        }
      }
      Save(name, it->second);
      if (name == kNobody && (!nobody_ || nobody_->GetGroup() != change.group)) {
        BuildNobody();
      }
    }
    return changed;
  }

  void Delete(Impl& changes) {
    tavik::osa::MutexAutoLock lock(&mutex_);
    InitialiseLocked();
    tavik::settings::GroupNameCollection groups;
    for (const auto& [name, change] : changes.accounts_) {
      env_->GetSessionManager()->Invalidate(name);
      accounts_.erase(name);
      groups.insert(kUserGroupPrefix + name);
    }
    if (!groups.empty()) {
      env_->GetTavikSettingsClient()->EraseGroups(groups);
    }
  }

  std::string GetAllJson() const {
    std::string out = "{ \"Users\" : [ ";
    bool first = true;
    for (const auto& [name, entry] : accounts_) {
      if (!first)
        out += ", ";
      first = false;
      out += "{ \"Name\" : \"";
      for (const unsigned char c : name) {
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          default:
            if (c < 0x20) {
              char escaped[8];
              std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
              out += escaped;
            } else {
              out += static_cast<char>(c);
            }
        }
      }
      out += "\" , \"Group\" : ";
      out += std::to_string(static_cast<unsigned>(entry.group));
      out += " }";
    }
    out += " ] }";
    return out;
  }

  int AccountExpires(const std::string& name, std::string& date) {
    date.clear();
    const MyUser* entry = Find(name);
    if (!strict_ || entry == nullptr || name == kNobody || entry->password_time == 0) {
      return kNeverExpires;
    }
    const std::int64_t expiry = static_cast<std::int64_t>(entry->password_time) +
                                static_cast<std::int64_t>(max_days_valid_) * kDay;
    date = tavik::osa::DateTime(static_cast<long>(expiry)).ToString();
    return static_cast<int>((static_cast<std::int64_t>(Now()) - expiry) / kDay);
  }

  ServerEnv* env_;
  tavik::core::Logger* logger_;
  tavik::osa::Mutex mutex_;
  bool initialised_;
  std::unique_ptr<PasswordKey> key_;
  std::map<std::string, MyUser> accounts_;
  std::unique_ptr<User> nobody_;
  bool strict_ = false;
  Complexity complexity_;
  unsigned admin_reenabled_secs_ = 900;
  unsigned max_secs_between_bad_ = 4;
  unsigned wait_after_bad_password_ = 3600;
  unsigned max_failed_logons_ = 3;
  unsigned min_days_unchangeable_ = 1;
  unsigned max_days_valid_ = 60;
  unsigned old_passwords_kept_ = 5;
};

UserMap::UserMap(ServerEnv* env) : impl_(std::make_unique<Impl>(env)) {}

UserMap::~UserMap() = default;

unsigned UserMap::Size() {
  impl_->EnsureInitialised();
  return static_cast<unsigned>(impl_->accounts_.size());
}

bool UserMap::Exists(const std::string& name) {
  impl_->EnsureInitialised();
  return impl_->Find(name) != nullptr;
}

std::string UserMap::GetAllJson() {
  impl_->EnsureInitialised();
  return impl_->GetAllJson();
}

void UserMap::Set(const std::string& name, const std::string& password, Group group) {
  impl_->EnsureInitialised();
  if (impl_->env_ != nullptr) {
    throw tavik::osa::Exception("Use Merge() rather than Set()");
  }
  Impl::MyUser entry;
  entry.password = password;
  entry.group = group;
  impl_->accounts_[name] = entry;
}

bool UserMap::Merge(UserMap& changes) {
  if (&changes == this) {
    throw tavik::osa::Exception("Can't merge UserMap into itself");
  }
  if (impl_->env_ == nullptr) {
    throw tavik::osa::Exception("Use Set() rather than Merge()");
  }
  return impl_->Merge(*changes.impl_);
}

void UserMap::Delete(UserMap& changes) {
  if (&changes == this) {
    throw tavik::osa::Exception("Can't merge UserMap into itself");
  }
  if (impl_->env_ == nullptr) {
    throw tavik::osa::Exception("Use Set() rather than Delete()");
  }
  impl_->Delete(*changes.impl_);
}

const User* UserMap::GetNobody() {
  impl_->EnsureInitialised();
  return impl_->nobody_.get();
}

Group UserMap::GetGroup(const std::string& name) {
  impl_->EnsureInitialised();
  const Impl::MyUser* entry = impl_->Find(name);
  return entry == nullptr ? tavik::gatrol::model::kGroupNoAccount : entry->group;
}

int UserMap::GetHA1(const std::string& name, std::string& ha1) {
  impl_->EnsureInitialised();
  return impl_->GetHA1(name, ha1);
}

int UserMap::ValidateUser(const std::string& name, const std::string& password, Group& group) {
  impl_->EnsureInitialised();
  group = tavik::gatrol::model::kGroupNone;
  return impl_->ValidateUserInner(name, password, group);
}

int UserMap::ValidateWsseDigest(const std::string& name, const std::string& digest,
                                const std::string& nonce, const std::string& created,
                                std::string& ha1) {
  impl_->EnsureInitialised();
  return impl_->ValidateWsseDigest(name, digest, nonce, created, ha1);
}

int UserMap::ValidatePassword(const std::string& name, const std::string& old_password,
                              const std::string& new_password) {
  impl_->EnsureInitialised();
  return impl_->ValidatePassword(name, old_password, new_password);
}

bool UserMap::IsAccountDisabled(const std::string& name) {
  impl_->EnsureInitialised();
  Impl::MyUser* entry = impl_->Find(name);
  return entry != nullptr && impl_->IsLocked(name, *entry);
}

bool UserMap::IsAccountExpired(const std::string& name) {
  impl_->EnsureInitialised();
  const Impl::MyUser* entry = impl_->Find(name);
  return entry != nullptr && impl_->IsExpired(name, *entry);
}

int UserMap::AccountExpires(const std::string& name, std::string& date) {
  impl_->EnsureInitialised();
  return impl_->AccountExpires(name, date);
}

}  // namespace tavik::gatrol::server
