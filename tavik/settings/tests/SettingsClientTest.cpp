// The client class over its local store, and what is built on the client:
// watchers, logging from settings and resource budgets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "SettingsTestSupport.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/IniWatcher.h"
#include "tavik/settings/LogManager.h"
#include "tavik/settings/ResourceManager.h"
#include "tavik/settings/SettingsWatcher.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::settings {
namespace {

using settings::testing::Ini;
using settings::testing::RecordingCallback;
using ::testing::ElementsAre;

// Sets TAVIK_SETTINGS_LOCALFILE for one test.
class LocalFileVariable {
 public:
  explicit LocalFileVariable(const std::string& value) {
    ::setenv(TavikSettingsClient::kLocalFileVariable, value.c_str(), 1);
  }
  ~LocalFileVariable() { ::unsetenv(TavikSettingsClient::kLocalFileVariable); }
};

TEST(SettingLocatorTest, ParsesTheBracketForm) {
  const struct {
    std::string text;
    bool ok;
    std::string group;
    std::string key;
  } kCases[] = {
      {"[Group/Subgroup]SomeValue", true, "Group/Subgroup", "SomeValue"},
      {"[group]", true, "group", ""},
      {"x[group]setting1", true, "group", "setting1"},
      {"[a]b]c", true, "a", "b]c"},
      {"]", false, "", ""},
      {"", false, "", ""},
      {"no brackets", false, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      const SettingLocator locator(c.text);
      EXPECT_TRUE(c.ok);
      EXPECT_EQ(locator.group, c.group);
      EXPECT_EQ(locator.key, c.key);
    } catch (const osa::Exception& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(std::string(e.what()), "Failed to parse '" + c.text + "' as a SettingLocator");
    }
  }
}

TEST(TavikSettingsClientTest, LocalClientReadsChangesAndRestoresItsSeed) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[Group/Subgroup]\nSomeValue = 23\n"));
  EXPECT_EQ(client.GetValue("[Group/Subgroup]SomeValue"), "23");
  EXPECT_EQ(client.GetValue("[Group/Subgroup]missing"), "");
  EXPECT_EQ(client.GetValue("[NoGroup]x"), "");
  client.SetValue("[Group/Subgroup]SomeValue", "24");
  EXPECT_EQ(client.GetValue(SettingLocator("Group/Subgroup", "SomeValue")), "24");
  client.RestoreToDefaults("Group/Subgroup");
  EXPECT_EQ(client.GetValue("[Group/Subgroup]SomeValue"), "23");

  EXPECT_FALSE(client.TestAndMerge(Ini("[Group/Subgroup]\nSomeValue = 1\n"),
                                   Ini("[Group/Subgroup]\nSomeValue = 2\n")));
  EXPECT_TRUE(client.TestAndMerge(Ini("[Group/Subgroup]\nSomeValue = 23\n"),
                                  Ini("[Group/Subgroup]\nSomeValue = 2\n")));
  EXPECT_EQ(client.GetValue("[Group/Subgroup]SomeValue"), "2");

  client.MergeSettings(Ini("[Events/a]\nx = 1\n[Events/b]\ny = 2\n[Other]\nz = 3\n"));
  core::IniFile out = Ini("[Events/a]\nkept = yes\n");
  client.GetSettings(GroupNameCollection{"Events/*"}, out);
  EXPECT_EQ(out.SaveToString(), "[Events/a]\nkept = yes\nx = 1\n\n[Events/b]\ny = 2\n\n");
  client.EraseGroups("Events/*");
  core::IniFile after;
  client.GetSettings("Events/*", after);
  EXPECT_EQ(after.SaveToString(), "");
  client.OverwriteSettings(Ini("[Other]\nnew = 1\n"));
  EXPECT_EQ(client.GetValue("[Other]z"), "");
  EXPECT_EQ(client.GetValue("[Other]new"), "1");
  EXPECT_THROW(TavikSettingsClient(static_cast<TavikSettingsClient::OperationMode>(7)),
               osa::Exception);
}

TEST(TavikSettingsClientTest, LocalClientCallsItsSubscribersWithWholeGroups) {
  TavikSettingsClient client(TavikSettingsClient::kLocal, Ini("[group]\na = 1\nb = 2\n"));
  TavikSettingsClient other(TavikSettingsClient::kLocal, Ini("[group]\na = 1\nb = 2\n"));
  RecordingCallback cb;
  client.Subscribe(&cb, "group");
  client.SetValue("[group]a", "1");
  other.SetValue("[group]a", "5");
  ASSERT_EQ(cb.changes.size(), 1u);
  EXPECT_THAT(cb.changes[0].groups, ElementsAre("group"));
  EXPECT_EQ(cb.changes[0].settings, "[group]\na = 1\nb = 2\n\n");
  client.UnSubscribe(&cb);
  client.SetValue("[group]a", "3");
  EXPECT_EQ(cb.changes.size(), 1u);
}

TEST(TavikSettingsClientTest, LocalFileVariableTurnsEveryModeLocal) {
  char path[] = "/tmp/settings-localfile.XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path) << "[Group/Subgroup]\nSomeValue = 23\n[Given]\nk = file\n";
  {
    LocalFileVariable variable(path);
    for (auto mode : {TavikSettingsClient::kMultiThreaded, TavikSettingsClient::kSingleThreaded}) {
      TavikSettingsClient client(mode, Ini("[Given]\nk = given\nonly = given\n"));
      EXPECT_EQ(client.GetValue("[Group/Subgroup]SomeValue"), "23");
      EXPECT_EQ(client.GetValue("[Given]k"), "file");
      EXPECT_EQ(client.GetValue("[Given]only"), "given");
    }
  }
  {
    LocalFileVariable variable("");
    TavikSettingsClient client(TavikSettingsClient::kMultiThreaded, Ini("[Given]\nk = given\n"));
    EXPECT_EQ(client.GetValue("[Given]k"), "given");
  }
  {
    LocalFileVariable variable(std::string(path) + ".missing");
    try {
      TavikSettingsClient client(TavikSettingsClient::kMultiThreaded);
      FAIL() << "constructed";
    } catch (const osa::Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "Couldn't open file " + std::string(path) + ".missing for reading");
    }
  }
  ::unlink(path);
}

// ---------------------------------------------------------------- watchers

TEST(IniWatcherTest, AppliesQueuedChangesOnlyWhenAsked) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[A]\nx = 1\ny = 2\n[B/1]\nz = 3\n[C]\nw = 4\n"));
  EXPECT_THROW(IniWatcher(nullptr, nullptr), osa::Exception);
  core::IniFile target = Ini("[Stale]\nk = v\n");
  IniWatcher watcher(&client, &target);
  watcher.AddPattern("A");
  watcher.AddPattern("B/*");
  EXPECT_THROW(watcher.TryUpdate(), osa::Exception);
  EXPECT_TRUE(watcher.Update());
  EXPECT_EQ(target.SaveToString(), "[A]\nx = 1\ny = 2\n\n[B/1]\nz = 3\n\n");
  EXPECT_FALSE(watcher.Update());

  client.SetValue("[A]x", "10");
  client.OverwriteSettings("A", Ini("[A]\nx = 11\n"));
  client.EraseGroups("B/1");
  client.SetValue("[C]w", "5");
  EXPECT_EQ(target.SaveToString(), "[A]\nx = 1\ny = 2\n\n[B/1]\nz = 3\n\n");
  EXPECT_TRUE(watcher.TryUpdate());
  EXPECT_EQ(target.SaveToString(), "[A]\nx = 11\n\n");
  EXPECT_FALSE(watcher.TryUpdate());
}

TEST(SettingsWatcherTest, BindsVariablesWithDefaults) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[g]\ns = text\nb = TRUE\ni = -123\nbad_b = not a bool\n"
                                 "bad_i = not an int\n"));
  SettingsWatcher watcher(&client);
  std::string s = "unset";
  bool b = false;
  bool bad_b = true;
  int i = 0;
  int bad_i = 7;
  int missing = 9;
  watcher.AddSetting("g", "s", &s);
  watcher.AddSetting("g", "b", &b);
  watcher.AddSetting("g", "bad_b", &bad_b);
  watcher.AddSetting("g", "i", &i);
  watcher.AddSetting("g", "bad_i", &bad_i);
  watcher.AddSetting("none", "x", &missing);
  EXPECT_THROW(watcher.TryUpdateSettings(), osa::Exception);
  EXPECT_TRUE(watcher.UpdateSettings());
  EXPECT_EQ(s, "text");
  EXPECT_TRUE(b);
  EXPECT_FALSE(bad_b);
  EXPECT_EQ(i, -123);
  EXPECT_EQ(bad_i, 0);
  EXPECT_EQ(missing, 0);

  s = "untouched";
  EXPECT_FALSE(watcher.UpdateSettings());
  EXPECT_EQ(s, "untouched");
  client.OverwriteSettings("g", Ini("[g]\ni = 5\n"));
  EXPECT_TRUE(watcher.UpdateSettings());
  EXPECT_EQ(s, "");
  EXPECT_FALSE(b);
  EXPECT_EQ(i, 5);
}

// ---------------------------------------------------------------- logging

class LogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { core::Logger::ClearAppenders(); }
  void TearDown() override { core::Logger::ClearAppenders(); }
};

TEST_F(LogManagerTest, WritesDefaultsWhenTheGroupHasNoLevel) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[Applications/app]\nlog.stdout = true\nother = kept\n"));
  LogManager manager(&client, "Applications/app");
  core::IniFile group;
  client.GetSettings("Applications/app", group);
  EXPECT_EQ(group.SaveToString(),
            "[Applications/app]\nlog.level = 1\nlog.stdout = false\nlog.syslog = true\n"
            "other = kept\nusing_defs = false\n\n");
  EXPECT_EQ(core::Logger::GetLogger("LogManagerProbe")->GetLevel(), core::Logger::kAlert);
}

TEST_F(LogManagerTest, FollowsLaterChangesOfTheGroup) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[Applications/app]\nlog.level = 3\n"));
  LogManager manager(&client, "Applications/app");
  core::IniFile group;
  client.GetSettings("Applications/app", group);
  EXPECT_EQ(group.SaveToString(), "[Applications/app]\nlog.level = 3\n\n");
  EXPECT_EQ(core::Logger::GetLogger("LogManagerProbe2")->GetLevel(), core::Logger::kError);
  client.SetValue("[Applications/app]log.level", "7");
  EXPECT_EQ(core::Logger::GetLogger("LogManagerProbe2")->GetLevel(), core::Logger::kDebug);
}

TEST_F(LogManagerTest, AClientWithoutSubscriptionsKeepsTheFirstConfiguration) {
  TavikSettingsClient client(TavikSettingsClient::kLocalSingleThreadedPipe);
  client.MergeSettings(Ini("[Applications/app]\nlog.level = 6\n"));
  EXPECT_NO_THROW(LogManager(&client, "Applications/app"));
  EXPECT_EQ(core::Logger::GetLogger("LogManagerProbe3")->GetLevel(), core::Logger::kInfo);
}

// ---------------------------------------------------------------- resources

TEST(ResourceManagerTest, SharesABudgetBetweenConsumers) {
  TavikSettingsClient client(
      TavikSettingsClient::kLocal,
      Ini("[Resources/DSP/Consumers/A]\nCurrentlyUsed = 30\nMaxAllowed = 75\n"
          "[Resources/DSP/Consumers/B]\nCurrentlyUsed = 40\n"
          "[Resources/DSP/Consumers/C]\nMaxAllowed = 50\n"
          "[Resources/Own/Consumers/X]\nCurrentlyUsed = 75\nMaxAllowed = 75\n"
          "[Resources/Locked]\nTotalAvailable = 10\n[Resources/Locked/AllowedConsumers]\n0 = A\n"));
  ResourceReserver a(&client, "DSP", "A");
  EXPECT_EQ(a.GetAvailableResources(), 60);
  EXPECT_FALSE(a.TrySetUsage(65));
  EXPECT_TRUE(a.TrySetUsage(5));
  EXPECT_EQ(a.GetCurrentUsage(), 5);
  EXPECT_EQ(ResourceReserver(&client, "Own", "X").GetAvailableResources(), 75);

  ResourceReserver fresh(&client, "CPU", "any");
  EXPECT_EQ(fresh.GetTotalResources(), 100);
  EXPECT_DOUBLE_EQ(fresh.GetAvailableResourcesPercent(), 1.0);
  EXPECT_FALSE(fresh.TrySetUsage(101));
  EXPECT_TRUE(fresh.TrySetUsage(100));

  ResourceReserver outsider(&client, "Locked", "B");
  EXPECT_FALSE(outsider.IsAuthorized());
  EXPECT_EQ(outsider.GetAvailableResources(), 0);
  EXPECT_FALSE(outsider.TrySetUsage(1));
  EXPECT_TRUE(outsider.TrySetUsage(0));
}

TEST(ResourceManagerTest, ReservesFractionsAndWholeRequestsOnly) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[Resources/P/Consumers/other]\nCurrentlyUsed = 60\n"
                                 "[Resources/Big]\nTotalAvailable = 100000\n"
                                 "[Resources/Big/Consumers/other]\nCurrentlyUsed = 33333\n"));
  ResourceReserver r(&client, "P", "me");
  EXPECT_FALSE(r.TrySetUsagePercent(0.6));
  EXPECT_FALSE(r.TrySetUsagePercent(-0.4));
  EXPECT_FALSE(r.TrySetUsagePercent(1.1));
  EXPECT_TRUE(r.TrySetUsagePercent(0.2));
  EXPECT_EQ(r.GetCurrentUsage(), 20);

  ResourceReserver big(&client, "Big", "me");
  EXPECT_TRUE(big.TrySetUsagePercent(big.GetAvailableResourcesPercent()));
  EXPECT_EQ(big.GetCurrentUsage(), 66667);

  ResourceManager manager(&client);
  EXPECT_FALSE(manager.ReserveForConsumer(
      "me", {{"X", false, 10, 0.0}, {"Y", false, 10, 0.0}, {"Z", false, 101, 0.0}}));
  EXPECT_EQ(manager.GetUsed("me", "X"), 0);
  EXPECT_TRUE(manager.ReserveForConsumer("me", {}));
}

TEST(ResourceManagerTest, RecomputesAfterAConcurrentReservation) {
  TavikSettingsClient client(TavikSettingsClient::kLocal,
                             Ini("[Resources/R/Consumers/other]\nCurrentlyUsed = 10\n"));
  ResourceManager mine(&client);
  EXPECT_EQ(mine.GetAvailable("me", "R"), 90);
  // Another program raises its usage after this manager read its view.
  ResourceManager theirs(&client);
  ASSERT_TRUE(theirs.ReserveResource("other", "R", 50));
  EXPECT_EQ(mine.GetAvailable("me", "R"), 90) << "still the cached view";
  EXPECT_FALSE(mine.ReserveResource("me", "R", 60));
  EXPECT_TRUE(mine.ReserveResource("me", "R", 50));
  EXPECT_EQ(client.GetValue("[Resources/R/Consumers/me]CurrentlyUsed"), "50");
}

}  // namespace
}  // namespace tavik::settings
