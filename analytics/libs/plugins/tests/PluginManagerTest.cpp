#include "analytics/PluginManager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "TestFiles.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Settings.h"

namespace analytics {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Points the settings at the test repository before the first scan.
class PluginManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    WriteFile(dir_->File("analytics.ini"),
              std::string("<analyticSettings><pluginRepository>") + TEST_REPOSITORY +
                  "</pluginRepository><rulePattern>.rule.</rulePattern>"
                  "<enginePattern>.engine.</enginePattern>"
                  "<mediaSourcePattern>.mediasource.</mediaSourcePattern>"
                  "<eventSinkPattern>.eventsink.</eventSinkPattern></analyticSettings>");
    Settings::LoadSettings(dir_->File("analytics.ini"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::vector<std::string> Ids(const ManifestArray& manifests) {
    std::vector<std::string> ids;
    for (const Manifest& m : manifests) ids.push_back(m.Id());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static int FactoriesMade(IFactory* factory) {
    std::string count;
    factory->GetDefaultConfiguration(count, "");
    return std::stoi(count);
  }
  static ULONG Count(IFactory* factory) {
    factory->AddRef();
    return factory->Release();
  }

  static TempDir* dir_;
};

TempDir* PluginManagerTest::dir_ = nullptr;

TEST_F(PluginManagerTest, ScanKeepsExactlyTheValidPlugins) {
  PluginManager manager;
  ManifestArray all;
  manager.GetManifests(all);
  EXPECT_EQ(Ids(all), (std::vector<std::string>{
                          "com.vantrel.engine.counting", "com.vantrel.eventsink.failing",
                          "com.vantrel.mediasource.unloadable", "com.vantrel.rule.alias"}));
  const struct {
    PluginType type;
    std::vector<std::string> ids;
  } kCases[] = {
      {MediaSourcePlugin, {"com.vantrel.mediasource.unloadable"}},
      {EnginePlugin, {"com.vantrel.engine.counting"}},
      {RulePlugin, {"com.vantrel.rule.alias"}},
      {EventSinkPlugin, {"com.vantrel.eventsink.failing"}},
      {AllPlugin, Ids(all)},
      {PluginType(7), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    ManifestArray list;
    manager.GetManifests(list, c.type);
    EXPECT_EQ(Ids(list), c.ids);
  }
  ManifestArray rules, engines;
  manager.GetRulesManifests(rules);
  manager.GetEnginesManifests(engines);
  EXPECT_EQ(Ids(rules), (std::vector<std::string>{"com.vantrel.rule.alias"}));
  EXPECT_EQ(Ids(engines), (std::vector<std::string>{"com.vantrel.engine.counting"}));

  Manifest manifest;
  manager.GetManifest(manifest, "urn:vantrel-com:AlgorithmId:Alias:1");
  EXPECT_EQ(manifest.Id(), "com.vantrel.rule.alias");
  EXPECT_EQ(manifest.Dependencies(), (std::vector<std::string>{"com.vantrel.engine.counting"}));
  Manifest untouched("keep", "", "", "", true, 0, "", false);
  manager.GetManifest(untouched, "com.vantrel.rule.nomanifest");
  EXPECT_EQ(untouched.Id(), "keep");
}

TEST_F(PluginManagerTest, HomesConfigurationsAndResources) {
  PluginManager manager;
  EXPECT_EQ(manager.PluginHome("com.vantrel.engine.counting"),
            std::string(TEST_REPOSITORY) + "counting");
  EXPECT_EQ(manager.PluginHome("urn:vantrel-com:AlgorithmId:Alias:1"),
            std::string(TEST_REPOSITORY) + "alias");
  EXPECT_EQ(manager.PluginHome("com.vantrel.rule.none"), "");
  EXPECT_EQ(manager.GetDefaultConfiguration("com.vantrel.engine.counting"), "<config a=\"1\"/>");
  EXPECT_EQ(manager.GetVantrelDefaultConfiguration("com.vantrel.engine.counting"), "<config/>");
  EXPECT_EQ(manager.GetDefaultConfiguration("com.vantrel.rule.alias"), "");
  EXPECT_EQ(manager.GetDefaultConfiguration("com.vantrel.rule.none"), "");
  const struct {
    std::vector<std::string> ids;
    unsigned sum;
  } kCases[] = {
      {{"com.vantrel.engine.counting"}, 5},
      {{"com.vantrel.engine.counting", "com.vantrel.engine.counting"}, 5},
      {{"com.vantrel.engine.counting", "com.vantrel.rule.alias"}, 12},
      {{"urn:vantrel-com:AlgorithmId:Alias:1"}, 0},
      {{"com.vantrel.eventsink.failing", "com.vantrel.rule.versioned"}, 11},
      {{}, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(manager.GetResourceRequirement(c.ids), c.sum);
  }
}

TEST_F(PluginManagerTest, FactoriesAreCachedByManifestIdOneReferencePerCaller) {
  PluginManager manager;
  IFactory* by_id = manager.GetFactory("com.vantrel.rule.alias");
  ASSERT_NE(by_id, nullptr);
  IFactory* by_alias = manager.GetFactory("urn:vantrel-com:AlgorithmId:Alias:1");
  EXPECT_EQ(by_alias, by_id);
  EXPECT_EQ(FactoriesMade(by_id), 1);
  EXPECT_EQ(Count(by_id), 3u);  // the cache's and the two callers'
  by_alias->Release();
  by_id->Release();

  Interface* object = nullptr;
  IFactory* counting = manager.GetFactory("com.vantrel.engine.counting");
  ASSERT_NE(counting, nullptr);
  ASSERT_EQ(counting->CreateObject(&object, ""), A_OK);
  void* plugin = nullptr;
  ASSERT_EQ(object->QueryInterface(IPlugin::Guid(), &plugin), A_OK);
  std::string id;
  static_cast<IPlugin*>(plugin)->GetId(id);
  EXPECT_EQ(id, "com.vantrel.engine.counting");
  static_cast<IPlugin*>(plugin)->Release();
  object->Release();
  counting->Release();

  EXPECT_EQ(manager.GetFactory("com.vantrel.rule.none"), nullptr);
  EXPECT_EQ(manager.GetFactory("com.vantrel.mediasource.unloadable"), nullptr);
  EXPECT_EQ(manager.GetFactory("com.vantrel.mediasource.unloadable"), nullptr);
}

TEST_F(PluginManagerTest, EightThreadsAskingAtOnceCreateOneFactory) {
  std::vector<IFactory*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&got, i] { got[i] = PluginManager().GetFactory("com.vantrel.engine.counting"); });
  }
  for (auto& thread : threads) thread.join();
  for (IFactory* factory : got) {
    ASSERT_EQ(factory, got[0]);
  }
  EXPECT_EQ(FactoriesMade(got[0]), 1);
  EXPECT_EQ(Count(got[0]), 9u);
  for (IFactory* factory : got) factory->Release();
}

TEST_F(PluginManagerTest, FailedFactoryIsRetriedOnTheNextCall) {
  PluginManager manager;
  setenv("SCENA_TEST_FAIL_FACTORY", "1", 1);
  EXPECT_EQ(manager.GetFactory("com.vantrel.eventsink.failing"), nullptr);
  unsetenv("SCENA_TEST_FAIL_FACTORY");
  IFactory* factory = manager.GetFactory("com.vantrel.eventsink.failing");
  ASSERT_NE(factory, nullptr);
  factory->Release();
}

TEST_F(PluginManagerTest, UnreadableRepositoryGivesNoPlugins) {
  const pid_t child = fork();
  if (child == 0) {
    // A fresh scan needs a fresh process.
    execl("/proc/self/exe", "test",
          "--gtest_filter=PluginManagerEmptyTest.DISABLED_SeesNothing",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PluginManagerEmptyTest, DISABLED_SeesNothing) {
  TempDir dir;
  WriteFile(dir.File("a.ini"),
            "<analyticSettings><pluginRepository>/nonexistent/</pluginRepository></analyticSettings>");
  ASSERT_TRUE(Settings::LoadSettings(dir.File("a.ini")));
  PluginManager manager;
  ManifestArray all;
  manager.GetManifests(all, AllPlugin);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(manager.GetFactory("com.vantrel.engine.counting"), nullptr);
  EXPECT_EQ(manager.PluginHome("com.vantrel.engine.counting"), "");
}

}  // namespace
}  // namespace analytics
