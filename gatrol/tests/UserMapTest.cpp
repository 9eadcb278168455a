#include "tavik/gatrol/server/UserMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Provisioning.h"
#include "tavik/core/Base64.h"
#include "tavik/core/IniFile.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/server/ManualTimeSource.h"
#include "tavik/gatrol/server/PasswordKey.h"
#include "tavik/gatrol/server/SecurityProvider.h"
#include "tavik/gatrol/server/ServerEnv.h"
#include "tavik/gatrol/server/SessionManager.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::gatrol::server {
namespace {

using model::Group;
using model::User;

constexpr unsigned kStart = 1700000000;  // the test clock's start
constexpr const char* kBobPassword = "Bob-Password-123";
constexpr const char* kInitial = testing::ProvisioningDir::kAdminPassword;

class UserMapTest : public ::testing::Test {
 protected:
  UserMapTest() : key_(PasswordKey::FromPem(testing::TestKeyPem(), "test key")) {}

  // A seed with bob (group 4, password set at the clock's start).
  tavik::core::IniFile Seed(bool strict) {
    tavik::core::IniFile seed;
    if (strict)
      seed.SetValue("Security/PasswordRules", "Mode", "Strict");
    seed.SetValue("Security/User#bob", "Password", key_->Encrypt(kBobPassword));
    seed.SetValue("Security/User#bob", "Groups", "4");
    seed.SetValue("Security/User#bob", "PasswordTimeEpoch", std::to_string(kStart));
    return seed;
  }
  void Start(const tavik::core::IniFile& seed) {
    env_ = std::make_unique<ServerEnv>(seed, provisioning_.path());
  }
  UserMap& Map() { return env_->GetSecurityProvider()->GetUserMap(); }
  ManualTimeSource& Clock() { return *dynamic_cast<ManualTimeSource*>(env_->GetTimeSource()); }
  std::string Stored(const std::string& name, const std::string& key) {
    return env_->GetTavikSettingsClient()->GetValue("[Security/User#" + name + "]" + key);
  }
  std::string Decrypt(const std::string& stored) {
    std::string plain;
    return key_->Decrypt(stored, plain) ? plain : "<undecryptable>";
  }
  int Login(const std::string& name, const std::string& password) {
    Group group = model::kGroupNone;
    return Map().ValidateUser(name, password, group);
  }
  int Change(const std::string& name, const std::string& password, unsigned group) {
    UserMap changes(nullptr);
    changes.Set(name, password, static_cast<Group>(group));
    return Map().Merge(changes) ? 1 : 0;
  }

  testing::ProvisioningDir provisioning_;
  std::unique_ptr<PasswordKey> key_;
  std::unique_ptr<ServerEnv> env_;
};

TEST_F(UserMapTest, CreatesBuiltInAccountsWithTheProvisionedPassword) {
  Start(tavik::core::IniFile());
  const std::string stored = Stored("admin", "Password");
  EXPECT_EQ(stored.size(), 172u);
  EXPECT_EQ(Decrypt(stored), kInitial);
  EXPECT_EQ(Stored("nobody", "Groups"), "8");
  EXPECT_EQ(Map().GetAllJson(),
            "{ \"Users\" : [ { \"Name\" : \"admin\" , \"Group\" : 1 }, "
            "{ \"Name\" : \"nobody\" , \"Group\" : 8 } ] }");
  Group group = model::kGroupNone;
  EXPECT_EQ(Map().ValidateUser("admin", kInitial, group), 0);
  EXPECT_EQ(static_cast<unsigned>(group), 1u);
}

TEST_F(UserMapTest, NoKeyNoService) {
  testing::ProvisioningDir no_key(kInitial, "");
  EXPECT_THROW(ServerEnv(tavik::core::IniFile(), no_key.path()), tavik::osa::Exception);
  testing::ProvisioningDir bad_key(kInitial, "-----BEGIN PRIVATE KEY-----\nxx\n");
  EXPECT_THROW(ServerEnv(tavik::core::IniFile(), bad_key.path()), tavik::osa::Exception);
}

TEST_F(UserMapTest, ConvertsOlderPasswordForms) {
  tavik::core::IniFile seed;
  seed.SetValue("Security/User#admin", "Password", User::MD5sum(kInitial));
  seed.SetValue("Security/User#admin", "Groups", "1");
  seed.SetValue("Security/User#old", "LegacyPassword", tavik::core::Base64::Encode("old-pw"));
  seed.SetValue("Security/User#old", "Groups", "8");
  seed.SetValue("Security/User#carol", "Password", User::MD5sum("carol-pw"));
  seed.SetValue("Security/User#damaged", "LegacyPassword", "%%%%");
  Start(seed);
  // A damaged older password never becomes the empty password.
  EXPECT_EQ(Stored("damaged", "LegacyPassword"), "%%%%");
  EXPECT_EQ(Stored("damaged", "Password"), "");
  EXPECT_EQ(Login("damaged", ""), 18);
  EXPECT_EQ(Decrypt(Stored("admin", "Password")), kInitial);
  EXPECT_EQ(Decrypt(Stored("old", "Password")), "old-pw");
  EXPECT_EQ(Stored("old", "LegacyPassword"), "");
  // A digest of another password stays until its owner logs in.
  std::string ha1;
  EXPECT_EQ(Map().GetHA1("carol", ha1), 5);
  EXPECT_EQ(Map().ValidateWsseDigest("carol", "x", "y", "z", ha1), 5);
  EXPECT_EQ(Login("carol", "wrong"), 18);
  EXPECT_EQ(Stored("carol", "Password"), User::MD5sum("carol-pw"));
  EXPECT_EQ(Login("carol", "carol-pw"), 0);
  EXPECT_EQ(Decrypt(Stored("carol", "Password")), "carol-pw");
  EXPECT_EQ(Map().GetHA1("carol", ha1), 0);
  EXPECT_EQ(ha1, User::MD5sum("carol:Frelan:carol-pw"));
}

TEST_F(UserMapTest, RegularRulesNeverLockOrExpire) {
  Start(Seed(false));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Login("bob", "wrong"), 18);
  EXPECT_EQ(Login("bob", kBobPassword), 0);
  EXPECT_EQ(Login("nobody", ""), 10);
  EXPECT_EQ(Login("nosuch", "x"), 10);
  Clock().AdvanceSeconds(400LL * 86400);
  EXPECT_FALSE(Map().IsAccountExpired("bob"));
  std::string date = "x";
  EXPECT_EQ(Map().AccountExpires("bob", date), UserMap::kNeverExpires);
  EXPECT_EQ(date, "");
  std::string ha1;
  EXPECT_EQ(Map().GetHA1("nobody", ha1), 3);
}

TEST_F(UserMapTest, StrictRulesLockAfterThreeQuickFailures) {
  Start(Seed(true));
  // A failure more than 4 s after the first of a run starts a new run.
  EXPECT_EQ(Login("bob", "wrong"), 18);
  Clock().AdvanceSeconds(5);
  EXPECT_EQ(Login("bob", "wrong"), 18);
  Clock().AdvanceSeconds(2);
  EXPECT_EQ(Login("bob", "wrong"), 18);
  Clock().AdvanceSeconds(1);
  EXPECT_EQ(Login("bob", "wrong"), 16);
  EXPECT_EQ(Stored("bob", "DisabledTimeEpoch"), std::to_string(kStart + 8));
  EXPECT_EQ(Login("bob", kBobPassword), 16);
  Clock().AdvanceSeconds(86400);
  EXPECT_TRUE(Map().IsAccountDisabled("bob"));
  // Only a password change unlocks it.
  EXPECT_EQ(Map().ValidatePassword("bob", "", "New-Password-456"), 0);
  EXPECT_EQ(Change("bob", "New-Password-456", 4), 1);
  EXPECT_EQ(Login("bob", "New-Password-456"), 0);
}

TEST_F(UserMapTest, LockedAdminUnlocksItselfAfter900Seconds) {
  Start(Seed(true));
  for (int i = 0; i < 3; ++i)
    Login("admin", "wrong");
  EXPECT_EQ(Login("admin", kInitial), 16);
  Clock().AdvanceSeconds(899);
  EXPECT_EQ(Login("admin", kInitial), 16);
  Clock().AdvanceSeconds(1);
  EXPECT_EQ(Login("admin", kInitial), 0);
  EXPECT_EQ(Stored("admin", "DisabledTimeEpoch"), "0");
}

TEST_F(UserMapTest, AdminLockedAtStartIsUnlockedWithOneFailureLeft) {
  auto seed = Seed(true);
  seed.SetValue("Security/User#admin", "DisabledTimeEpoch", std::to_string(kStart - 10));
  seed.SetValue("Security/User#admin", "Password", key_->Encrypt(kInitial));
  Start(seed);
  EXPECT_FALSE(Map().IsAccountDisabled("admin"));
  EXPECT_EQ(Stored("admin", "NumFailedLoginAttempts"), "2");
  EXPECT_EQ(Stored("admin", "BadPasswordTimeEpoch"), std::to_string(kStart));
  Clock().AdvanceSeconds(3);
  EXPECT_EQ(Login("admin", "wrong"), 16);
}

TEST_F(UserMapTest, StrictPasswordsExpire) {
  auto seed = Seed(true);
  seed.SetValue("Security/User#must", "Password", key_->Encrypt(kBobPassword));
  seed.SetValue("Security/User#must", "PasswordTimeEpoch", "1");
  // Too simple for the strict rules: expired from the load on.
  seed.SetValue("Security/User#weak", "Password", key_->Encrypt("weak"));
  seed.SetValue("Security/User#weak", "PasswordTimeEpoch", std::to_string(kStart));
  Start(seed);
  EXPECT_EQ(Login("must", kBobPassword), 17);
  EXPECT_EQ(Login("weak", "weak"), 17);
  EXPECT_EQ(Stored("weak", "PasswordTimeEpoch"), "1");
  std::string date;
  EXPECT_EQ(Map().AccountExpires("bob", date), -60);
  EXPECT_EQ(date, "2024-01-13T22:13:20Z");  // kStart + 60 days
  Clock().AdvanceSeconds(60LL * 86400);
  EXPECT_EQ(Login("bob", kBobPassword), 0);
  Clock().AdvanceSeconds(1);
  EXPECT_EQ(Login("bob", kBobPassword), 17);
  std::string ha1;
  EXPECT_EQ(Map().GetHA1("bob", ha1), 17);
  EXPECT_EQ(Map().AccountExpires("bob", date), 0);
  EXPECT_EQ(Map().AccountExpires("nobody", date), UserMap::kNeverExpires);
}

TEST_F(UserMapTest, ValidatePasswordChecksInOrder) {
  Start(Seed(true));
  Clock().AdvanceSeconds(2 * 86400);
  EXPECT_EQ(Change("bob", "Second-Password-1", 4), 1);
  const struct {
    const char* name;
    const char* old_password;
    const char* new_password;
    int code;
  } kCases[] = {
      {"nobody", "", "Good-Password-123", 8},
      {"bob", "wrong", "Good-Password-123", 18},
      {"bob", "", "short", 5},  // also lacks digits: length comes first
      {"bob", "", "Aa1-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 6},
      {"bob", "", "no-upper-case-123", 13},
      {"bob", "", kBobPassword, 14},
      {"bob", "Second-Password-1", "Good-Password-123", 15},  // changed just now
      {"", "", "Good-Password-123", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.new_password);
    EXPECT_EQ(Map().ValidatePassword(c.name, c.old_password, c.new_password), c.code);
  }
  Clock().AdvanceSeconds(86400);
  EXPECT_EQ(Map().ValidatePassword("bob", "Second-Password-1", "Good-Password-123"), 0);
}

TEST_F(UserMapTest, HistoryKeepsTheConfiguredNumberOfPasswords) {
  for (const unsigned kept : {0u, 2u}) {
    SCOPED_TRACE(kept);
    auto seed = Seed(true);
    seed.SetValue("Security/PasswordRules/Strict", "NumOldPasswordsKept", std::to_string(kept));
    seed.SetValue("Security/PasswordRules/Strict", "MinDaysPasswordUnchangeable", "0");
    Start(seed);
    const char* kPasswords[] = {"First-Password-1", "Second-Password-2", "Third-Password-3"};
    for (const char* password : kPasswords)
      ASSERT_EQ(Change("bob", password, 4), 1);
    const std::string history = Stored("bob", "OldPasswords");
    if (kept == 0) {
      EXPECT_EQ(history, "");
      EXPECT_EQ(Map().ValidatePassword("bob", "", kBobPassword), 0);
    } else {
      ASSERT_EQ(history.size(), 2 * 172u + 1);
      EXPECT_EQ(Decrypt(history.substr(0, 172)), "First-Password-1");
      EXPECT_EQ(Decrypt(history.substr(173)), "Second-Password-2");
      EXPECT_EQ(Map().ValidatePassword("bob", "", "Second-Password-2"), 14);
      EXPECT_EQ(Map().ValidatePassword("bob", "", kBobPassword), 0);
    }
  }
}

TEST_F(UserMapTest, HistoryIsRecordedUnderRegularRulesAndDamagedPiecesNeverMatch) {
  auto seed = Seed(false);
  seed.SetValue("Security/User#bob", "OldPasswords", User::MD5sum("x") + " !!garbage!!");
  Start(seed);
  EXPECT_EQ(Change("bob", "next-one", 4), 1);
  EXPECT_EQ(Decrypt(Stored("bob", "OldPasswords").substr(32 + 1 + 11 + 1)), kBobPassword);
  EXPECT_EQ(Map().ValidatePassword("bob", "", "x"), 5);
}

TEST_F(UserMapTest, MergeChangesOnlyWhatDiffersAndEndsSessions) {
  Start(Seed(false));
  auto* sessions = env_->GetSessionManager();
  const std::string token = sessions->Enroll(new User("bob", "", model::kGroupOperators, {}));
  EXPECT_EQ(Change("bob", "", 4), 0);
  EXPECT_TRUE(sessions->Refresh(token));
  EXPECT_EQ(Change("bob", kBobPassword, 4), 0);
  EXPECT_TRUE(sessions->Refresh(token));
  EXPECT_EQ(Change("bob", "", 8), 1);
  EXPECT_FALSE(sessions->Refresh(token));
  EXPECT_EQ(Stored("bob", "Groups"), "8");
  EXPECT_EQ(Login("bob", kBobPassword), 0);
  EXPECT_EQ(Change("nobody", "", 4), 1);
  EXPECT_EQ(static_cast<unsigned>(Map().GetNobody()->GetGroup()), 4u);
  EXPECT_EQ(Stored("nobody", "Groups"), "4");
  // A new account.
  EXPECT_EQ(Change("dave", "dave-pw", 2), 1);
  EXPECT_EQ(Decrypt(Stored("dave", "Password")), "dave-pw");
  EXPECT_EQ(Stored("dave", "PasswordTimeEpoch"), std::to_string(kStart));
  // Delete of a name without an account still erases its group.
  env_->GetTavikSettingsClient()->SetValue("[Security/User#ghost]Groups", "8");
  UserMap gone(nullptr);
  gone.Set("dave", "", model::kGroupNoAccount);
  gone.Set("ghost", "", model::kGroupNoAccount);
  Map().Delete(gone);
  EXPECT_FALSE(Map().Exists("dave"));
  EXPECT_EQ(Stored("dave", "Groups"), "");
  EXPECT_EQ(Stored("ghost", "Groups"), "");
}

TEST_F(UserMapTest, MisuseThrowsWithItsMessage) {
  Start(Seed(false));
  UserMap changes(nullptr);
  UserMap other(nullptr);
  const auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const tavik::osa::Exception& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message([&] { Map().Set("x", "y", model::kGroupViewers); }),
            "Use Merge() rather than Set()");
  EXPECT_EQ(message([&] { changes.Merge(other); }), "Use Set() rather than Merge()");
  EXPECT_EQ(message([&] { changes.Delete(other); }), "Use Set() rather than Delete()");
  EXPECT_EQ(message([&] { Map().Merge(Map()); }), "Can't merge UserMap into itself");
  EXPECT_EQ(message([&] { Map().Delete(Map()); }), "Can't merge UserMap into itself");
}

TEST_F(UserMapTest, RuleValuesBoundWhatIsAccepted) {
  auto seed = Seed(false);
  // Not Base64: no new password matches.
  seed.SetValue("Security/PasswordRules/Regular", "Complexity", "!!not base64!!");
  Start(seed);
  EXPECT_EQ(Map().ValidatePassword("", "", "anything-at-all"), 13);

  auto seed2 = Seed(false);
  seed2.SetValue("Security/PasswordRules/Regular", "MaxLen", "200");
  seed2.SetValue("Security/PasswordRules/Regular", "Complexity",
                 tavik::core::Base64::Encode("^.{4,200}$"));
  env_.reset();
  Start(seed2);
  // The key holds at most 117 bytes.
  EXPECT_EQ(Map().ValidatePassword("", "", std::string(117, 'a')), 0);
  EXPECT_EQ(Map().ValidatePassword("", "", std::string(118, 'a')), 6);
}

TEST_F(UserMapTest, WsseDigestChecks) {
  Start(Seed(true));
  const std::string nonce_bytes = "0123456789abcdef";
  const std::string nonce = tavik::core::Base64::Encode(nonce_bytes);
  const std::string created = "2023-11-14T22:13:20Z";
  const auto digest = [&](const std::string& password) {
    unsigned char sha1[20];
    unsigned len = 0;
    const std::string text = nonce_bytes + created + password;
    EVP_Digest(text.data(), text.size(), sha1, &len, EVP_sha1(), nullptr);
    return tavik::core::Base64::Encode(sha1, 20);
  };
  std::string ha1;
  EXPECT_EQ(Map().ValidateWsseDigest("bob", digest(kBobPassword), nonce, created, ha1), 0);
  EXPECT_EQ(ha1, User::MD5sum(std::string("bob:Frelan:") + kBobPassword));
  const struct {
    std::string digest;
    std::string nonce;
    int code;
  } kCases[] = {
      {tavik::core::Base64::Encode(std::string(19, 'x')), nonce, 1},
      {tavik::core::Base64::Encode(std::string(21, 'x')), nonce, 1},
      {digest(kBobPassword), "%%%%", 2},
      {digest("wrong"), nonce, 18},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    Clock().AdvanceSeconds(5);  // each failure starts a new run
    EXPECT_EQ(Map().ValidateWsseDigest("bob", c.digest, c.nonce, created, ha1), c.code);
    EXPECT_EQ(ha1, "");
  }
  EXPECT_EQ(Map().ValidateWsseDigest("nobody", digest(""), nonce, created, ha1), 10);
  EXPECT_EQ(Map().ValidateWsseDigest("nosuch", digest(""), nonce, created, ha1), 10);
}

TEST_F(UserMapTest, DamagedStoredPasswordIsNoMatch) {
  auto seed = Seed(false);
  seed.SetValue("Security/User#bad", "Password", "AAAA" + std::string(168, '='));
  seed.SetValue("Security/User#empty", "Groups", "8");
  Start(seed);
  EXPECT_EQ(Login("bad", "x"), 18);
  EXPECT_EQ(Login("empty", ""), 18);
  std::string ha1;
  EXPECT_NE(Map().GetHA1("bad", ha1), 0);
  // A damaged password counts as different: the change is stored.
  EXPECT_EQ(Change("bad", "new-pw", 8), 1);
  EXPECT_EQ(Login("bad", "new-pw"), 0);
}

}  // namespace
}  // namespace tavik::gatrol::server
