#include "analytics/Settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "TestFiles.h"

namespace analytics {
namespace {

using testing::TempDir;
using testing::WriteFile;

const char kFull[] = R"(<analyticSettings>
  <maxSessions>3</maxSessions>
  <maxResource>250</maxResource>
  <pluginRepository>/opt/plugins</pluginRepository>
  <quadOutputFile>/tmp/q.yuv</quadOutputFile>
  <tags><profile>p</profile><mediaSource>ms</mediaSource><engines>es</engines><engine>e</engine>
    <rules>rs</rules><rule>r</rule><eventSinks>ss</eventSinks><eventSink>s</eventSink>
    <cameraPreset>cp</cameraPreset></tags>
  <rulePattern>.R.</rulePattern><enginePattern>.E.</enginePattern>
  <mediaSourcePattern>.M.</mediaSourcePattern><eventSinkPattern>.S.</eventSinkPattern>
  <profile4DefaultModules>/p4</profile4DefaultModules>
  <namespaces><vantrel><url>urn:v</url><prefix>vv</prefix></vantrel>
    <onvif><url>urn:o</url><prefix>oo</prefix></onvif></namespaces>
  <userdataPipe>/a.pipe</userdataPipe><userdataPipe></userdataPipe><userdataPipe>/b.pipe</userdataPipe>
  <variables>
    <variable name="home" value="/h"/>
    <variable name="sub" value="${home}/sub"/>
    <variable name="loop" value="x${loop}"/>
  </variables>
</analyticSettings>)";

// Runs one (disabled) test of this program in a new process with
// ANALYTICS_INI set; true when it passed.
bool InFreshProcess(const std::string& test, const std::string& analytics_ini) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("ANALYTICS_INI", analytics_ini.c_str(), 1);
    const std::string filter = "--gtest_filter=" + test;
    execl("/proc/self/exe", "test", filter.c_str(), "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SettingsTest, FileValuesReplaceDefaultsAndSurviveAFailedReload) {
  TempDir dir;
  WriteFile(dir.File("a.ini"), kFull);
  ASSERT_TRUE(Settings::LoadSettings(dir.File("a.ini")));
  EXPECT_EQ(Settings::MaxSessions(), 3u);
  EXPECT_EQ(Settings::MaxResource(), 250u);
  EXPECT_EQ(Settings::PluginRepository(), "/opt/plugins/");
  EXPECT_EQ(Settings::QuadOutputFile(), "/tmp/q.yuv");
  const std::string tags[] = {Settings::ProfileTag(),  Settings::MediaSourceTag(),
                              Settings::EnginesTag(),  Settings::EngineTag(),
                              Settings::RulesTag(),    Settings::RuleTag(),
                              Settings::EventSinksTag(), Settings::EventSinkTag(),
                              Settings::CameraPresetTag()};
  const std::string expected_tags[] = {"p", "ms", "es", "e", "rs", "r", "ss", "s", "cp"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(tags[i], expected_tags[i]);
  }
  EXPECT_EQ(Settings::RulePattern(), ".R.");
  EXPECT_EQ(Settings::EnginePattern(), ".E.");
  EXPECT_EQ(Settings::MediaSourcePattern(), ".M.");
  EXPECT_EQ(Settings::EventSinkPattern(), ".S.");
  EXPECT_EQ(Settings::VantrelNs(), "urn:v");
  EXPECT_EQ(Settings::VantrelPrefix(), "vv");
  EXPECT_EQ(Settings::OnvifNs(), "urn:o");
  EXPECT_EQ(Settings::OnvifPrefix(), "oo");
  EXPECT_EQ(Settings::Profile4DefaultModules(), "/p4");
  EXPECT_EQ(Settings::UserDataPipes(), (std::list<std::string>{"/a.pipe", "/b.pipe"}));
  EXPECT_EQ(Settings::GetValue("//maxSessions", 0), 3);
  EXPECT_EQ(Settings::GetValues("//userdataPipe").size(), 2u);

  WriteFile(dir.File("bad.ini"), "<analyticSettings>");
  EXPECT_FALSE(Settings::LoadSettings(dir.File("bad.ini")));
  EXPECT_EQ(Settings::EngineTag(), "e");
  EXPECT_EQ(Settings::RulePattern(), ".R.");
  EXPECT_EQ(Settings::GetValue("//maxSessions"), "");
  EXPECT_EQ(Settings::GetValue("//maxSessions", 9), 9);
  EXPECT_EQ(Settings::SubstituteVariables("${home}"), "");

  WriteFile(dir.File("some.ini"),
            "<analyticSettings><pluginRepository></pluginRepository>"
            "<maxResource></maxResource></analyticSettings>");
  ASSERT_TRUE(Settings::LoadSettings(dir.File("some.ini")));
  EXPECT_EQ(Settings::EngineTag(), "");
  EXPECT_EQ(Settings::PluginRepository(), "");
  EXPECT_EQ(Settings::MaxSessions(), 1u);
  EXPECT_EQ(Settings::MaxResource(), 100000u);
  EXPECT_EQ(Settings::UserDataPipes(),
            (std::list<std::string>{"/var/run/primary.h264UserData.pipe"}));
  EXPECT_FALSE(Settings::BehaviorSupported(""));
  EXPECT_TRUE(Settings::BehaviorSupported("urn:x"));
}

TEST(SettingsTest, VariablesAreSubstitutedWithABound) {
  TempDir dir;
  WriteFile(dir.File("a.ini"), kFull);
  ASSERT_TRUE(Settings::LoadSettings(dir.File("a.ini")));
  const struct {
    const char* text;
    std::string expected;
  } kCases[] = {
      {"${home}/x:${sub}", "/h/x:/h/sub"},
      {"a${undefined}b", "ab"},
      {"${home} ${unclosed", "/h ${unclosed"},
      {"${unclosed ${home}", ""},  // the name runs to the first "}"
      {"${}${home}", "${}${home}"},
      {"${a\"b}", ""},
      {"${loop}", std::string(Settings::kMaxSubstitutions - 1, 'x') + "x${loop}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Settings::SubstituteVariables(c.text), c.expected);
  }
}

TEST(SettingsTest, AnalyticsIniIsExpandedWithoutRunningCommands) {
  TempDir dir;
  const struct {
    std::string value;
    std::string expected;
  } kCases[] = {
      {"~/a.ini", std::string(getenv("HOME")) + "/a.ini"},
      {"$HOME/a.ini", std::string(getenv("HOME")) + "/a.ini"},
      {"$(touch " + dir.File("x") + ")", "$(touch " + dir.File("x") + ")"},
      {"`touch " + dir.File("y") + "`", "`touch " + dir.File("y") + "`"},
      {"", Settings::kDefaultPath},
      {"/plain/path.ini second", "/plain/path.ini"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    setenv("ANALYTICS_INI", c.value.c_str(), 1);
    EXPECT_EQ(Settings::ConfiguredPath(), c.expected);
  }
  unsetenv("ANALYTICS_INI");
  EXPECT_EQ(Settings::ConfiguredPath(), Settings::kDefaultPath);
  EXPECT_NE(access(dir.File("x").c_str(), F_OK), 0);
  EXPECT_NE(access(dir.File("y").c_str(), F_OK), 0);

  // First use reads the named file; a missing file keeps the defaults. Each
  // runs in a fresh process, whose settings are not made yet.
  WriteFile(dir.File("first.ini"), kFull);
  EXPECT_TRUE(InFreshProcess("SettingsTest.DISABLED_FirstUseReadsTheNamedFile",
                             dir.File("first.ini")));
  EXPECT_TRUE(InFreshProcess("SettingsTest.DISABLED_FirstUseOfAMissingFileKeepsTheDefaults",
                             dir.File("missing.ini")));
}

TEST(SettingsTest, DISABLED_FirstUseReadsTheNamedFile) {
  EXPECT_EQ(Settings::MaxSessions(), 3u);
  EXPECT_EQ(Settings::EngineTag(), "e");
}

TEST(SettingsTest, DISABLED_FirstUseOfAMissingFileKeepsTheDefaults) {
  EXPECT_EQ(Settings::MaxSessions(), 1u);
  EXPECT_EQ(Settings::MaxResource(), 100000u);
  EXPECT_EQ(Settings::EngineTag(), "engine");
  EXPECT_EQ(Settings::PluginRepository(), "/usr/local/vantrel/analytics/plugins/");
  EXPECT_EQ(Settings::OnvifNs(), "http://www.onvif.org/ver10/schema");
  EXPECT_EQ(Settings::VantrelNs(), "urn:vantrel-com:schemas:analytics:1");
  EXPECT_EQ(Settings::VantrelPrefix(), "se");
  EXPECT_EQ(Settings::GetValue("//maxSessions"), "");
}

TEST(SettingsTest, TheCamerasFileHoldsItsLimitsAndTheBuildsPointsAtItsRepository) {
  ASSERT_TRUE(Settings::LoadSettings(std::string(TAVIK_SOURCE_DIR) + "/analytics/conf/analytics.ini"));
  EXPECT_EQ(Settings::PluginRepository(), "/usr/local/vantrel/analytics/plugins/");
  EXPECT_EQ(Settings::GetValue("/analyticSettings/maxProfiles", 0), 25);
  EXPECT_EQ(Settings::MaxSessions(), 1u);
  EXPECT_EQ(Settings::MaxResource(), 100000u);
  EXPECT_EQ(Settings::GetValue("//maxSelectableRules/numberOfCount", 0), 2);
  EXPECT_EQ(Settings::GetValue("//maxSelectableRules/countOnlyConfigurable", 1), 0);
  EXPECT_EQ(Settings::GetValues("//nonUserConfigurableRules/id"),
            (std::list<std::string>{"com.vantrel.rule.motiondetection",
                                    "com.vantrel.rule.onvifmetadata"}));
  EXPECT_EQ(Settings::OnvifNs(), "http://www.onvif.org/ver10/schema");
  EXPECT_EQ(Settings::VantrelNs(), "urn:vantrel-com:schemas:analytics:1");
  EXPECT_EQ(Settings::OnvifPrefix(), "tt");
  EXPECT_EQ(Settings::VantrelPrefix(), "se");
  ASSERT_TRUE(Settings::LoadSettings(std::string(TAVIK_BINARY_DIR) + "/analytics/conf/analytics.ini"));
  EXPECT_EQ(Settings::PluginRepository(), std::string(TAVIK_BINARY_DIR) + "/analytics/plugins/");
}

}  // namespace
}  // namespace analytics
