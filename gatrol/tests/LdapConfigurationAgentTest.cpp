#include "tavik/gatrol/server/LdapConfigurationAgent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Slapd.h"
#include "tavik/core/IniFile.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::gatrol::server {
namespace {

using tavik::settings::TavikSettingsClient;
using testing::Slapd;

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(LdapConfigurationAgentTest, DefaultsAndModeFollowTheSettings) {
  TavikSettingsClient settings(TavikSettingsClient::kLocal, tavik::core::IniFile());
  LdapConfigurationAgent agent(settings, nullptr);
  const auto c = agent.GetConfiguration();
  EXPECT_FALSE(c.remote);
  EXPECT_EQ(c.server, "127.0.0.1");
  EXPECT_EQ(c.port, 389);
  EXPECT_EQ(c.bind_dn_template, "uid=%u,dc=users,dc=vantrel,dc=com");
  EXPECT_EQ(c.search_template, "uid=%u");
  EXPECT_EQ(c.viewers, "cn=viewers,dc=groups,dc=vantrel,dc=com");
  EXPECT_EQ(c.member_attribute, "");
  const struct {
    const char* mode;
    bool remote;
  } kModes[] = {
      {"remote", true}, {"Remote", false}, {"local", false}, {"remote", true}, {"", false}};
  for (const auto& m : kModes) {
    settings.SetValue("[Security/Ldap]Mode", m.mode);
    EXPECT_TRUE(WaitUntil([&] { return agent.IsRemote() == m.remote; })) << m.mode;
  }
}

TEST(LdapConfigurationAgentTest, LegacyModeMovesToTheLdapGroup) {
  tavik::core::IniFile seed;
  seed.SetValue("Security", "Mode", "remote");
  TavikSettingsClient settings(TavikSettingsClient::kLocal, seed);
  LdapConfigurationAgent agent(settings, nullptr);
  EXPECT_TRUE(agent.IsRemote());
  EXPECT_EQ(settings.GetValue("[Security/Ldap]Mode"), "remote");
  EXPECT_EQ(settings.GetValue("[Security]Mode"), "");
}

TEST(LdapConfigurationAgentTest, BadPortThrowsAndChangesNothing) {
  TavikSettingsClient settings(TavikSettingsClient::kLocal, tavik::core::IniFile());
  LdapConfigurationAgent agent(settings, nullptr);
  tavik::core::IniFile ini;
  ini.SetValue("Security/Ldap", "Mode", "remote");
  ini.SetValue("Security/Ldap", "Server", "10.0.0.1");
  ini.SetValue("Security/Ldap", "Port", "0x1F");
  ini.SetValue("Security/Ldap/Groups", "Admins", "cn=x");
  EXPECT_THROW(agent.Configure(ini), tavik::osa::Exception);
  const auto c = agent.GetConfiguration();
  EXPECT_FALSE(c.remote);
  EXPECT_EQ(c.server, "127.0.0.1");
  EXPECT_EQ(c.admins, "cn=admins,dc=groups,dc=vantrel,dc=com");
  ini.SetValue("Security/Ldap", "Port", "636");
  agent.Configure(ini);
  EXPECT_EQ(agent.GetConfiguration().port, 636);
  EXPECT_EQ(agent.GetConfiguration().admins, "cn=x");
}

TEST(LdapConfigurationAgentTest, PermissionsFollowMasksWithAdminsHoldingAll) {
  TavikSettingsClient settings(TavikSettingsClient::kLocal, tavik::core::IniFile());
  LdapConfigurationAgent agent(settings, nullptr);
  const struct {
    unsigned group;
    std::size_t count;
  } kCases[] = {{1, 16}, {2, 15}, {4, 6}, {8, 4}, {16, 1}, {0, 0}, {0x40000000, 0}};
  for (const auto& c : kCases) {
    std::set<model::_uuid_t> set;
    agent.GetPermissions(static_cast<model::Group>(c.group), set);
    EXPECT_EQ(set.size(), c.count) << c.group;
  }
}

TEST(LdapConfigurationAgentTest, TemplatesReplaceTheFirstPlaceholderEscaped) {
  EXPECT_EQ(LdapConfigurationAgent::Substitute("uid=%u,%u", "x"), "uid=x,%u");
  EXPECT_EQ(LdapConfigurationAgent::Substitute("uid=fixed", "x"), "uid=fixed");
  EXPECT_EQ(LdapConfigurationAgent::EscapeDnValue("a,b+c\"d\\e<f>g;h=i"),
            "a\\,b\\+c\\\"d\\\\e\\<f\\>g\\;h\\=i");
  EXPECT_EQ(LdapConfigurationAgent::EscapeDnValue(" #x "), "\\ #x\\ ");
  EXPECT_EQ(LdapConfigurationAgent::EscapeDnValue("#x"), "\\#x");
  EXPECT_EQ(LdapConfigurationAgent::EscapeFilterValue("a*(b)\\c"), "a\\2a\\28b\\29\\5cc");
  EXPECT_EQ(LdapConfigurationAgent::EscapeFilterValue(std::string("n\0l", 3)), "n\\00l");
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

dn: uid=alice,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: alice
cn: Alice
sn: A
userPassword: alice-pw

dn: uid=bob,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: bob
cn: Bob
sn: B
userPassword: bob-pw

dn: uid=carol,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: carol
cn: Carol
sn: C
userPassword: carol-pw

dn: uid=a*,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: a*
cn: star
sn: S
userPassword: special-pw

dn: uid=b(,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: b(
cn: open
sn: S
userPassword: special-pw

dn: uid=c),dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: c)
cn: close
sn: S
userPassword: special-pw

dn: uid=d\\e,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: d\e
cn: backslash
sn: S
userPassword: special-pw

dn: uid=e\,f,dc=users,dc=vantrel,dc=com
objectClass: inetOrgPerson
uid: e,f
cn: comma
sn: S
userPassword: special-pw

dn: cn=Admins,dc=groups,dc=vantrel,dc=com
objectClass: groupOfNames
cn: Admins
member: uid=bob,dc=users,dc=vantrel,dc=com

dn: cn=Viewers,dc=groups,dc=vantrel,dc=com
objectClass: groupOfNames
cn: Viewers
member: uid=alice,dc=users,dc=vantrel,dc=com
member: uid=bob,dc=users,dc=vantrel,dc=com

dn: cn=Operators,dc=groups,dc=vantrel,dc=com
objectClass: groupOfNames
cn: Operators
member: uid=a*,dc=users,dc=vantrel,dc=com
member: uid=b(,dc=users,dc=vantrel,dc=com
member: uid=c),dc=users,dc=vantrel,dc=com
member: uid=d\\e,dc=users,dc=vantrel,dc=com
member: uid=e\,f,dc=users,dc=vantrel,dc=com

dn: cn=Other,dc=groups,dc=vantrel,dc=com
objectClass: groupOfNames
cn: Other
member: uid=carol,dc=users,dc=vantrel,dc=com
)";

const char kPlainDirectory[] = R"(dn: dc=plain,dc=com
objectClass: domain
dc: plain

dn: dc=users,dc=plain,dc=com
objectClass: domain
dc: users

dn: dc=groups,dc=plain,dc=com
objectClass: domain
dc: groups

dn: uid=dave,dc=users,dc=plain,dc=com
objectClass: inetOrgPerson
uid: dave
cn: Dave
sn: D
userPassword: dave-pw

dn: uid=erin,dc=users,dc=plain,dc=com
objectClass: inetOrgPerson
uid: erin
cn: Erin
sn: E
userPassword: erin-pw

dn: cn=managers,dc=groups,dc=plain,dc=com
objectClass: groupOfNames
cn: managers
member: uid=dave,dc=users,dc=plain,dc=com

dn: cn=viewers,dc=groups,dc=plain,dc=com
objectClass: groupOfUniqueNames
cn: viewers
uniqueMember: uid=erin,dc=users,dc=plain,dc=com
)";

class LdapDirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new Slapd();
    ASSERT_EQ(slapd_->Add(kDirectory), 0);
    ASSERT_EQ(slapd_->Add(kPlainDirectory, Slapd::kPlainRootDn), 0);
  }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }
  void SetUp() override {
    tavik::core::IniFile seed;
    seed.SetValue("Security/Ldap", "Mode", "remote");
    seed.SetValue("Security/Ldap", "Port", std::to_string(slapd_->port()));
    // Blanks after the commas and another letter case than the directory's.
    seed.SetValue("Security/Ldap/Groups", "Viewers", "cn=viewers, dc=groups, dc=vantrel, dc=com");
    seed.SetValue("Security/Ldap/Groups", "Operators", "CN=OPERATORS,DC=groups,dc=vantrel,dc=com");
    settings_ = std::make_unique<TavikSettingsClient>(TavikSettingsClient::kLocal, seed);
    agent_ = std::make_unique<LdapConfigurationAgent>(*settings_, nullptr);
  }
  void TearDown() override {
    agent_.reset();
    settings_.reset();
  }

  static Slapd* slapd_;
  std::unique_ptr<TavikSettingsClient> settings_;
  std::unique_ptr<LdapConfigurationAgent> agent_;
};

Slapd* LdapDirectoryTest::slapd_ = nullptr;

TEST_F(LdapDirectoryTest, DirectoryUsersMapToTheFirstConfiguredGroup) {
  const struct {
    const char* user;
    const char* password;
    unsigned group;
  } kCases[] = {
      {"alice", "alice-pw", 8},  // memberOf in another case, configured DN with blanks
      {"bob", "bob-pw", 1},      // admins wins over viewers
      {"carol", "carol-pw", 0},  // only an unconfigured group
      {"alice", "wrong", 0},
      {"alice", "", 0},
      {"nosuch", "alice-pw", 0},
      // Names with filter and DN specials reach their own entry and no other.
      {"a*", "special-pw", 4},
      {"b(", "special-pw", 4},
      {"c)", "special-pw", 4},
      {"d\\e", "special-pw", 4},
      {"e,f", "special-pw", 4},
      {"*", "alice-pw", 0},
      {"al*", "alice-pw", 0},
      {"alice)(uid=*", "alice-pw", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(static_cast<unsigned>(agent_->QueryLdap(c.user, c.password)), c.group);
  }
}

TEST_F(LdapDirectoryTest, ConfigurationTestDetectsTheMemberAttribute) {
  const std::string port_text = std::to_string(slapd_->port());
  // A normal query with no memberOf and no member attribute finds nothing.
  tavik::core::IniFile plain;
  plain.SetValue("Security/Ldap", "BaseDn", "dc=plain,dc=com");
  plain.SetValue("Security/Ldap", "BindDnTemplate", "uid=%u,dc=users,dc=plain,dc=com");
  plain.SetValue("Security/Ldap/Groups", "Managers", "cn=managers,dc=groups,dc=plain,dc=com");
  plain.SetValue("Security/Ldap/Groups", "Viewers", "cn=viewers,dc=groups,dc=plain,dc=com");
  agent_->Configure(plain);
  EXPECT_EQ(static_cast<unsigned>(agent_->QueryLdap("dave", "dave-pw")), 0u);
  EXPECT_TRUE(agent_->TestLdap("dave", "dave-pw", "127.0.0.1", slapd_->port(), "dc=plain,dc=com",
                               "uid=%u,dc=users,dc=plain,dc=com", "uid=%u", "",
                               "cn=managers,dc=groups,dc=plain,dc=com", "",
                               "cn=viewers,dc=groups,dc=plain,dc=com"));
  EXPECT_EQ(settings_->GetValue("[Security/Ldap]MemberAttribute"), "member=%u");
  EXPECT_TRUE(
      WaitUntil([&] { return agent_->GetConfiguration().member_attribute == "member=%u"; }));
  EXPECT_EQ(static_cast<unsigned>(agent_->QueryLdap("dave", "dave-pw")), 2u);
  EXPECT_TRUE(agent_->TestLdap("erin", "erin-pw", "127.0.0.1", slapd_->port(), "dc=plain,dc=com",
                               "uid=%u,dc=users,dc=plain,dc=com", "uid=%u", "", "", "",
                               "cn=viewers,dc=groups,dc=plain,dc=com"));
  EXPECT_EQ(settings_->GetValue("[Security/Ldap]MemberAttribute"), "uniquemember=%u");
  EXPECT_FALSE(agent_->TestLdap("erin", "bad", "127.0.0.1", slapd_->port(), "dc=plain,dc=com",
                                "uid=%u,dc=users,dc=plain,dc=com", "uid=%u", "", "", "",
                                "cn=viewers,dc=groups,dc=plain,dc=com"));
}

TEST_F(LdapDirectoryTest, ServerSettingChangesAreFollowed) {
  EXPECT_EQ(static_cast<unsigned>(agent_->QueryLdap("alice", "alice-pw")), 8u);
  settings_->SetValue("[Security/Ldap]Server", "127.0.0.2");
  ASSERT_TRUE(WaitUntil([&] { return agent_->GetConfiguration().server == "127.0.0.2"; }));
  EXPECT_EQ(static_cast<unsigned>(agent_->QueryLdap("alice", "alice-pw")), 0u);
  settings_->SetValue("[Security/Ldap]Server", "127.0.0.1");
  ASSERT_TRUE(WaitUntil([&] { return agent_->GetConfiguration().server == "127.0.0.1"; }));
  EXPECT_EQ(static_cast<unsigned>(agent_->QueryLdap("alice", "alice-pw")), 8u);
}

}  // namespace
}  // namespace tavik::gatrol::server
