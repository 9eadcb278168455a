#include "tavik/gatrol/server/ServerEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Provisioning.h"
#include "tavik/core/IniFile.h"
#include "tavik/gatrol/server/ManualTimeSource.h"
#include "tavik/msgbus/IMsgBus.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::server {
namespace {

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

tavik::core::IniFile Seed() {
  tavik::core::IniFile seed;
  seed.SetValue("Applications/gatrol/Rules", "/admin/a.cgi", "@admins");
  seed.SetValue("Applications/gatrol/Rules/Dynamic", "/*.cgi", "@viewers");
  return seed;
}

TEST(ServerEnvTest, TestEnvironmentHasSettableClockLocalBusAndLoadedRules) {
  testing::ProvisioningDir provisioning;
  ServerEnv env(Seed(), provisioning.path());
  auto* clock = dynamic_cast<ManualTimeSource*>(env.GetTimeSource());
  ASSERT_NE(clock, nullptr);
  const auto before = clock->Now();
  EXPECT_EQ(env.GetTimeSource()->Now(), before);
  clock->AdvanceSeconds(1801);
  EXPECT_EQ(env.GetTimeSource()->Now().GetSeconds(), before.GetSeconds() + 1801);
  EXPECT_TRUE(env.GetMsgBus()->IsRunning());
  EXPECT_TRUE(env.GetRuleManager()->IsProtected("/admin/a.cgi"));
  EXPECT_TRUE(env.GetRuleManager()->IsProtected("/x.cgi"));
  EXPECT_FALSE(env.GetLdapConfigurationAgent()->IsRemote());
  EXPECT_EQ(env.GetSecurityProvider()->GetTimeoutMilliSeconds(), 5000);
  EXPECT_THROW(env.GetSecurityProvider()->IsDiacapEnabled(), tavik::osa::Exception);
}

TEST(ServerEnvTest, RuleChangesReplaceOnlyTheChangedGroupAndBadRulesAreIgnored) {
  testing::ProvisioningDir provisioning;
  ServerEnv env(Seed(), provisioning.path());
  RuleManager& rules = *env.GetRuleManager();
  auto& settings = *env.GetTavikSettingsClient();
  settings.SetValue("[Applications/gatrol/Rules/Dynamic]/open/*", "true");
  settings.SetValue("[Applications/gatrol/Rules/Dynamic]/*.cgi", "@admins");
  ASSERT_TRUE(WaitUntil([&] {
    tavik::gatrol::model::User viewer("v", "", model::kGroupViewers, {});
    return !rules.HasAccess("/x.cgi", &viewer);
  }));
  EXPECT_TRUE(rules.IsProtected("/admin/a.cgi"));
  // An unparsable dynamic rule leaves every rule in force.
  settings.SetValue("[Applications/gatrol/Rules/Dynamic]/bad/*", "(@admins");
  settings.SetValue("[Applications/gatrol]marker", "1");
  ASSERT_TRUE(WaitUntil([&] { return settings.GetValue("[Applications/gatrol]marker") == "1"; }));
  EXPECT_TRUE(rules.IsProtected("/x.cgi"));
  EXPECT_FALSE(rules.IsProtected("/bad/x"));
  EXPECT_TRUE(rules.IsProtected("/admin/a.cgi"));
}

TEST(ServerEnvTest, Base64RoundTripsAndRefusesNonBase64) {
  EXPECT_EQ(ServerEnv::Base64Encode(""), "");
  EXPECT_EQ(ServerEnv::Base64Encode("admin:pw"), "YWRtaW46cHc=");
  EXPECT_EQ(ServerEnv::Base64Decode("YWRtaW46cHc="), "admin:pw");
  EXPECT_EQ(ServerEnv::Base64Decode("abc"), "");
  EXPECT_EQ(ServerEnv::Base64Decode(""), "");
  const std::string bytes("\x00\xff\x10 binary", 10);
  EXPECT_EQ(ServerEnv::Base64Decode(ServerEnv::Base64Encode(bytes)), bytes);
}

}  // namespace
}  // namespace tavik::gatrol::server
