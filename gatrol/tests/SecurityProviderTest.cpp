#include "tavik/gatrol/server/SecurityProvider.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <set>
#include <string>

#include "Provisioning.h"
#include "Slapd.h"
#include "tavik/core/Base64.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/MemoryAppender.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/server/ManualTimeSource.h"
#include "tavik/gatrol/server/PasswordKey.h"
#include "tavik/gatrol/server/ServerEnv.h"
#include "tavik/osa/DateTime.h"

namespace tavik::gatrol::server {
namespace {

using tavik::core::Base64;

constexpr const char* kAdminPassword = testing::ProvisioningDir::kAdminPassword;

std::string WsseDigest(const std::string& nonce_bytes, const std::string& created,
                       const std::string& password) {
  unsigned char sha1[20];
  unsigned len = 0;
  const std::string text = nonce_bytes + created + password;
  EVP_Digest(text.data(), text.size(), sha1, &len, EVP_sha1(), nullptr);
  return Base64::Encode(sha1, 20);
}

class SecurityProviderTest : public ::testing::Test {
 protected:
  void Start(const tavik::core::IniFile& seed) {
    env_ = std::make_unique<ServerEnv>(seed, provisioning_.path());
  }
  SecurityProvider& Provider() { return *env_->GetSecurityProvider(); }
  ManualTimeSource& Clock() { return *dynamic_cast<ManualTimeSource*>(env_->GetTimeSource()); }
  std::string Created(long offset) {
    return tavik::osa::DateTime(static_cast<long>(Clock().Now().GetSeconds()) + offset).ToString();
  }
  std::string Wsse(const std::string& user, const std::string& password, const std::string& created,
                   const std::string& nonce_bytes) {
    return Provider().AuthenticateWsse(false, user, WsseDigest(nonce_bytes, created, password),
                                       Base64::Encode(nonce_bytes), created);
  }

  testing::ProvisioningDir provisioning_;
  std::unique_ptr<ServerEnv> env_;
};

TEST_F(SecurityProviderTest, WsseCreatedTimeMayBeOffByExactly300Seconds) {
  Start(tavik::core::IniFile());
  Clock().Advance(999999);  // the skew counts whole seconds
  const struct {
    long offset;
    bool accepted;
  } kCases[] = {{-300, true}, {-301, false}, {300, true}, {301, false}, {0, true}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset);
    const std::string answer =
        Wsse("admin", kAdminPassword, Created(c.offset), "nonce-" + std::to_string(n++));
    EXPECT_EQ(answer != "NO_TOKEN", c.accepted) << answer;
  }
  EXPECT_EQ(Wsse("admin", kAdminPassword, "yesterday", "nonce-x"), "NO_TOKEN");
  // A refused request has spent its nonce.
  EXPECT_EQ(Wsse("admin", kAdminPassword, Created(0), "nonce-x"), "NO_TOKEN");
}

TEST_F(SecurityProviderTest, StrictRulesAnswerDisabledAndExpired) {
  tavik::core::IniFile seed;
  seed.SetValue("Security/PasswordRules", "Mode", "Strict");
  Start(seed);
  const std::string user64 = Base64::Encode("admin");
  const std::string reused = Provider().Authenticate(true, user64, Base64::Encode(kAdminPassword));
  ASSERT_EQ(reused.size(), 8u);
  EXPECT_EQ(Provider().Authenticate(false, user64, Base64::Encode("wrong")), "NO_TOKEN");
  EXPECT_EQ(Provider().Authenticate(false, user64, Base64::Encode("wrong")), "NO_TOKEN");
  EXPECT_EQ(Provider().Authenticate(false, user64, Base64::Encode("wrong")), "DISABLED");
  EXPECT_EQ(Provider().Authenticate(false, user64, Base64::Encode(kAdminPassword)), "DISABLED");
  // A reusable session is still handed back: reuse skips the account checks.
  EXPECT_EQ(Provider().Authenticate(true, user64, Base64::Encode(kAdminPassword)), reused);
  Clock().AdvanceSeconds(61LL * 86400);
  EXPECT_EQ(Provider().Authenticate(false, user64, Base64::Encode(kAdminPassword)), "_EXPIRED");
  std::string date;
  EXPECT_EQ(Provider().GetExpiration("admin", date), 1);
  EXPECT_FALSE(date.empty());
  // The session idled out: the token answers as the anonymous user.
  EXPECT_FALSE(Provider().IsAuthenticated(reused));
  EXPECT_EQ(Provider().GetCredentials(reused), "");
  EXPECT_EQ(Provider().GetAllowedPermissions(reused), Provider().GetAllowedPermissions("NO_TOKEN"));
  EXPECT_TRUE(Provider().Logout(reused));
}

TEST_F(SecurityProviderTest, AccountLimitIsCheckedBeforeAnyElement) {
  Start(tavik::core::IniFile());
  UserMap many(nullptr);
  for (int i = 0; i < 1021; ++i)
    many.Set("user" + std::to_string(i), "pw-" + std::to_string(i), model::kGroupViewers);
  ASSERT_TRUE(Provider().GetUserMap().Merge(many));
  ASSERT_EQ(Provider().GetUserMap().Size(), 1023u);
  // The second element would fail anyway; the limit answers first.
  EXPECT_EQ(
      Provider().AddUsers(R"({ "Users" : [ { "Name" : "one", "Password" : "pw-1", "Group" : 4 },
                                                 { "Name" : "x", "Group" : 4 } ] })"),
      9);
  EXPECT_EQ(Provider().AddUsers(R"({"Users":[{"Name":"q\"b\\s","Password":"pw-1","Group":4}]})"),
            0);
  EXPECT_EQ(Provider().GetUserMap().Size(), 1024u);
  const std::string list = Provider().GetUsers();
  EXPECT_NE(list.find(R"({ "Name" : "q\"b\\s" , "Group" : 4 }, { "Name" : "user0" , )"),
            std::string::npos);
}

TEST_F(SecurityProviderTest, StrictRulesLogEveryLogonNoticeWithoutPasswords) {
  tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kWarning, true);
  tavik::core::IniFile seed;
  seed.SetValue("Security/PasswordRules", "Mode", "Strict");
  Start(seed);
  tavik::core::MemoryAppender log;
  tavik::core::Logger::AddAppender(&log, false);
  const std::string user64 = Base64::Encode("admin");
  for (int i = 0; i < 3; ++i)
    Provider().Authenticate(false, user64, Base64::Encode("Secret-Wrong-1"));
  Provider().Authenticate(false, Base64::Encode("ghost"), Base64::Encode("Secret-Wrong-1"));
  tavik::core::Logger::RemoveAppender(&log);
  std::vector<std::string> lines;
  for (int i = 0; i < log.GetMessageCount(); ++i) {
    lines.push_back(log.GetMessage(i));
    EXPECT_EQ(lines.back().find("Secret-Wrong-1"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find(kAdminPassword), std::string::npos) << lines.back();
  }
  const std::vector<std::string> expected = {
      "Authentication Failed: Incorrect password specified for local user 'admin'.",
      "Authentication Failed: Incorrect password specified for local user 'admin'.",
      "Authentication Failed: User account 'admin' has been disabled.  Too many invalid "
      "passwords.",
      "Authentication Failed: Nonexistent local user ghost",
  };
  EXPECT_EQ(lines, expected);
}

const char kDirectory[] = R"(dn: dc=vantrel,dc=com
objectClass: domain
dc: vantrel

dn: dc=users,dc=vantrel,dc=com
objectClass: domain
dc: users

dn: dc=groups,dc=vantrel,dc=com
objectClass: domain
dc: groups

dn: uid=zed,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: zed
cn: Zed
sn: Z
userPassword: zed-pw

dn: cn=operators,dc=groups,dc=vantrel,dc=com
objectClass: groupOfNames
cn: operators
member: uid=zed,dc=users,dc=vantrel,dc=com
)";

TEST_F(SecurityProviderTest, RemoteModeLogsInDirectoryUsers) {
  testing::Slapd slapd;
  ASSERT_EQ(slapd.Add(kDirectory), 0);
  tavik::core::IniFile seed;
  seed.SetValue("Security/Ldap", "Mode", "remote");
  seed.SetValue("Security/Ldap", "Port", std::to_string(slapd.port()));
  seed.SetValue("Security/User#local", "Password",
                PasswordKey::FromPem(testing::TestKeyPem(), "test")->Encrypt("local-pw"));
  Start(seed);
  tavik::core::Logger::SetLevelDefault(tavik::core::Logger::kNotice, true);
  tavik::core::MemoryAppender log;
  tavik::core::Logger::AddAppender(&log, false);
  const std::string token =
      Provider().Authenticate(false, Base64::Encode("zed"), Base64::Encode("zed-pw"));
  tavik::core::Logger::RemoveAppender(&log);
  ASSERT_EQ(token.size(), 8u) << token;
  // The logon notices say that a directory user logged on.
  int logons = 0;
  for (int i = 0; i < log.GetMessageCount(); ++i) {
    const std::string line = log.GetMessage(i);
    if (line.find("has successfully logged on") != std::string::npos) {
      ++logons;
      EXPECT_EQ(line, "LDAP user 'zed' has successfully logged on.");
    }
  }
  EXPECT_GT(logons, 0);
  EXPECT_EQ(Provider().GetCredentials(token), "zed");
  std::set<model::_uuid_t> expected;
  env_->GetLdapConfigurationAgent()->GetPermissions(model::kGroupOperators, expected);
  std::vector<std::string> expected_text;
  for (const auto& id : expected)
    expected_text.push_back(id.ToString());
  EXPECT_FALSE(expected_text.empty());
  EXPECT_EQ(Provider().GetAllowedPermissions(token), expected_text);
  EXPECT_EQ(Provider().Authenticate(false, Base64::Encode("zed"), Base64::Encode("wrong")),
            "NO_TOKEN");
  // Local accounts other than admin answer through the directory too.
  EXPECT_EQ(Provider().Authenticate(false, Base64::Encode("local"), Base64::Encode("local-pw")),
            "NO_TOKEN");
  EXPECT_EQ(Provider()
                .Authenticate(false, Base64::Encode("admin"), Base64::Encode(kAdminPassword))
                .size(),
            8u);
  EXPECT_FALSE(Provider().AllowHttpDigest());
  EXPECT_EQ(Wsse("zed", "zed-pw", Created(0), "remote-nonce"), "NODIGEST");
  EXPECT_EQ(Provider().AddUsers("not even read"), 19);
  EXPECT_EQ(Provider().ModifyUsers("not even read"), 19);
  EXPECT_EQ(Provider().DeleteUsers({"local"}), 0);
  EXPECT_FALSE(Provider().GetUserMap().Exists("local"));
}

}  // namespace
}  // namespace tavik::gatrol::server
