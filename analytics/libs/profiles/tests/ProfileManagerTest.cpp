#include "analytics/ProfileManager.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../settings/tests/TestFiles.h"
#include "../src/ProfileManagerImpl.h"
#include "SettingsServerProcess.h"
#include "analytics/ProfileFaults.h"
#include "analytics/Settings.h"
#include "profilemanager/ProfileDoc.h"
#include "tavik/core/IniFile.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace analytics {
namespace {

using analytics::testing::ReadFile;
using analytics::testing::RunPython;
using analytics::testing::WriteFile;
using tavik::settings::TavikSettingsClient;

const std::string kDir = "/tmp/analytics";
const std::string kProfiles = kDir + "/profiles/";
const std::string kIndex = kProfiles + "profiles.xml";
constexpr const char* kCounting = "com.vantrel.rule.counting";
constexpr const char* kLoitering = "com.vantrel.rule.loitering";
constexpr const char* kMotion = "com.vantrel.rule.motiondetection";
constexpr const char* kSceneAnalyzer = "com.vantrel.engine.sceneanalyzer";

std::string SettingsFile() {
  return std::string("<?xml version=\"1.0\"?>\n<analyticSettings>\n") + "<pluginRepository>" +
         TEST_REPOSITORY + "</pluginRepository>\n" + "<profilesDir>" + kProfiles +
         "</profilesDir>\n<profilesXML>" + kIndex + "</profilesXML>\n<defaultProfile>" +
         TAVIK_SOURCE_DIR +
         "/analytics/conf/DefaultProfile.xml</defaultProfile>\n"
         "<maxProfiles>3</maxProfiles><maxResource>80</maxResource>\n"
         "<maxSelectableRules><numberOfCount>2</numberOfCount>"
         "<countOnlyConfigurable>0</countOnlyConfigurable></maxSelectableRules>\n"
         "<nonUserConfigurableRules><id>com.vantrel.rule.motiondetection</id>"
         "</nonUserConfigurableRules>\n"
         "<tags><profile>analytics-profile</profile><mediaSource>MediaSource</mediaSource>"
         "<engines>engines</engines><engine>engine</engine><rules>rules</rules><rule>rule</rule>"
         "<eventSinks>eventSinks</eventSinks><eventSink>eventSink</eventSink>"
         "<cameraPreset>cameraPreset</cameraPreset></tags>\n"
         "<rulePattern>.rule.</rulePattern><enginePattern>.engine.</enginePattern>"
         "<mediaSourcePattern>.mediasource.</mediaSourcePattern>"
         "<eventSinkPattern>.eventsink.</eventSinkPattern>\n"
         "<namespaces><onvif><url>http://www.onvif.org/ver10/schema</url><prefix>tt</prefix>"
         "</onvif><vantrel><url>urn:vantrel-com:schemas:analytics:1</url><prefix>se</prefix>"
         "</vantrel></namespaces>\n</analyticSettings>\n";
}

template <typename Fault>
std::string FaultOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Fault& fault) {
    return fault.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "no fault";
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ProfileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ::mkdir(kDir.c_str(), 0755);
    ::mkdir(kProfiles.c_str(), 0755);
    WriteFile(kIndex, "<?xml version=\"1.0\"?>\n<profiles/>\n");
    WriteFile(kDir + "/analytics.ini", SettingsFile());
    ASSERT_TRUE(Settings::LoadSettings(kDir + "/analytics.ini"));
    SetMotionDetection(false, 50);
    library_ = dlopen("libscena-sessions.so", RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    take_log_ = reinterpret_cast<void (*)(std::string*)>(dlsym(library_, "FakeSessionTakeLog"));
    last_config_ =
        reinterpret_cast<void (*)(std::string*)>(dlsym(library_, "FakeSessionLastConfig"));
    set_control_ = reinterpret_cast<void (*)(int)>(dlsym(library_, "FakeSessionSetControlResult"));
    ASSERT_TRUE(take_log_ && last_config_ && set_control_);
  }

  // The camera's motion-detection settings, as its configuration service
  // writes them; done when the server has them.
  void SetMotionDetection(bool enabled, int sensitivity) {
    TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
    tavik::core::IniFile ini;
    ini.LoadFromString(
        std::string("[Video/MotionDetection]\nEnabled = ") + (enabled ? "true" : "false") +
        "\n[Video/MotionDetection/Region#1]\nSensitivity = " + std::to_string(sensitivity) + "\n");
    client.MergeSettings(ini);
    client.GetValue("[Video/MotionDetection]Enabled");
  }

  std::string TakeLog() {
    std::string log;
    take_log_(&log);
    return log;
  }
  static std::string Path(int id) { return kProfiles + "profile-" + std::to_string(id) + ".xml"; }
  static int SceneAnalyzerSensitivity(int id) {
    int value = -1;
    profilemanager::ProfileDoc(Path(id)).GetEngineParameter(kSceneAnalyzer, "Sensitivity", value);
    return value;
  }
  // Activates rules of a profile (with their modules) directly in its file.
  static void Activate(int id, const std::vector<std::string>& rules) {
    profilemanager::ProfileDoc doc(Path(id));
    for (const std::string& rule : rules) {
      doc.SetRuleConfig(rule, "<r xmlns:tt='http://www.onvif.org/ver10/schema'><tt:rule Type='" +
                                  rule + "'/></r>");
      doc.SetActiveStatus(rule, true);
    }
    ASSERT_TRUE(doc.Save(""));
  }

  tavik::testing::SettingsServerProcess server_{TAVIK_SETTINGS_SERVER_PROGRAM,
                                                "/tmp/profiles-settings"};
  void* library_ = nullptr;
  void (*take_log_)(std::string*) = nullptr;
  void (*last_config_)(std::string*) = nullptr;
  void (*set_control_)(int) = nullptr;
};

TEST_F(ProfileManagerTest, FaultsOfWrongRequests) {
  ProfileManager manager;
  int id = -5;
  ASSERT_TRUE(manager.CreateProfile(id, "Front"));
  EXPECT_EQ(id, 0);
  std::string text;
  bool active = true;
  std::vector<std::string> list;
  const struct {
    const char* what;
    std::function<void()> call;
    std::string client;  // ClientFault text
  } kCases[] = {
      {"execute unknown", [&] { manager.ExecuteProfile(9); }, "Invalid profile id"},
      {"stop unknown", [&] { manager.StopProfile(9); }, "Invalid profile id"},
      {"name of unknown", [&] { manager.GetProfileName(9); }, "Invalid profile id"},
      {"delete unknown", [&] { manager.DeleteProfile(9); }, "Invalid profile id"},
      {"preset of unknown", [&] { manager.GetCameraPreset(9); }, "Invalid profile id"},
      {"rules of unknown", [&] { manager.GetActiveRules(9, list); }, "Invalid profile id"},
      {"empty new name", [&] { manager.CreateProfile(id, ""); }, "Invalid profile name"},
      {"empty name", [&] { manager.SetProfileName(0, ""); }, "Invalid profile name"},
      {"used name", [&] { manager.CreateProfile(id, "Front"); }, "Profile name is already used"},
      {"unknown rule added", [&] { manager.AddRule(0, "com.vantrel.rule.none"); },
       "Unsupported behavior id"},
      {"engine as rule", [&] { manager.SetRuleConfig(0, kSceneAnalyzer, "<a/>", true); },
       "Unsupported behavior id"},
      {"empty rule deleted before the id", [&] { manager.DeleteRule(9, ""); },
       "Unsupported behavior id"},
      {"absent rule deleted", [&] { manager.DeleteRule(0, kLoitering); },
       "Unsupported behavior id"},
      {"empty rule read", [&] { manager.GetRuleConfig(0, "", text, active); },
       "Unsupported behavior id"},
      {"unknown engine set", [&] { manager.SetEngineConfig(0, "com.vantrel.engine.none", "<a/>"); },
       "Unsupported behavior id"},
      {"empty engine read", [&] { manager.GetEngineConfig(0, "", text); }, "Unsupported engine id"},
      {"absent engine deleted", [&] { manager.DeleteEngine(0, "com.vantrel.engine.none"); },
       "Unsupported engine id"},
      {"control with nothing running", [&] { manager.AlgorithmControl(3); }, "No active profile"},
      {"bad rule configuration", [&] { manager.SetRuleConfig(0, kCounting, "<a", true); },
       "Invalid behavior configuration"},
      {"bad engine configuration", [&] { manager.SetEngineConfig(0, kSceneAnalyzer, "<a"); },
       "Invalid Engine configuration"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FaultOf<ClientFault>(c.call), c.client);
  }
  EXPECT_FALSE(active);
  EXPECT_EQ(FaultOf<AnalyticsFault>([&] { manager.SetEngineConfig(0, kSceneAnalyzer, "<a/>"); }),
            "Internal Error");
  // The lock was released on every fault.
  int running = 7;
  EXPECT_TRUE(manager.GetActiveProfile(running));
  EXPECT_EQ(running, -1);
}

TEST_F(ProfileManagerTest, CreatesEditsAndDeletesProfiles) {
  ProfileManager manager;
  int id = -1;
  for (const char* name : {"A", "B", "C"})
    ASSERT_TRUE(manager.CreateProfile(id, name));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(FaultOf<ClientFault>([&] { manager.CreateProfile(id, "D"); }),
            "The number of profiles exceeds the max allowed (3)");
  ASSERT_TRUE(manager.DeleteProfile(2));
  struct stat info;
  EXPECT_NE(::stat(Path(2).c_str(), &info), 0);
  ASSERT_TRUE(manager.CreateProfile(id, "D"));
  EXPECT_EQ(id, 2);

  std::vector<ProfileSummary> list(1);
  ASSERT_TRUE(manager.GetProfileList(list));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].name, "A");
  EXPECT_EQ(list[3].name, "D");
  EXPECT_EQ(list[3].id, 2);

  // Renaming: to its own name writes nothing; to another's is refused.
  // (a write replaces the file, so its inode tells)
  ::stat(Path(0).c_str(), &info);
  const ino_t inode = info.st_ino;
  EXPECT_TRUE(manager.SetProfileName(0, "A"));
  ::stat(Path(0).c_str(), &info);
  EXPECT_EQ(info.st_ino, inode);
  EXPECT_TRUE(manager.SetCameraPreset(0, manager.GetCameraPreset(0)));
  ::stat(Path(0).c_str(), &info);
  EXPECT_EQ(info.st_ino, inode);
  EXPECT_EQ(FaultOf<ClientFault>([&] { manager.SetProfileName(0, "B"); }),
            "Profile name is already used");
  EXPECT_TRUE(manager.SetProfileName(0, "Gate"));
  EXPECT_EQ(manager.GetProfileName(0), "Gate");
  EXPECT_TRUE(manager.SetCameraPreset(0, "7"));
  EXPECT_EQ(manager.GetCameraPreset(0), "7");

  // Rules and engines.
  ASSERT_TRUE(manager.AddRule(0, kCounting));
  std::string config;
  bool active = true;
  ASSERT_TRUE(manager.GetRuleConfig(0, kCounting, config, active));
  EXPECT_NE(config.find("Default"), std::string::npos);
  EXPECT_FALSE(active);
  ASSERT_TRUE(manager.SetRuleConfig(
      0, kCounting,
      "<r xmlns:tt='http://www.onvif.org/ver10/schema'><tt:rule Type='com.vantrel.rule.counting'>"
      "<tt:Parameters><tt:SimpleItem Name='Limit' Value='9'/></tt:Parameters></tt:rule></r>",
      true));
  ASSERT_TRUE(manager.GetRuleConfig(0, kCounting, config, active));
  EXPECT_NE(config.find("Limit"), std::string::npos);
  EXPECT_TRUE(active);
  std::vector<std::string> ids;
  ASSERT_TRUE(manager.GetRules(0, ids));
  EXPECT_EQ(ids, std::vector<std::string>{kCounting});
  ASSERT_TRUE(manager.GetEngines(0, ids));
  EXPECT_EQ(ids, std::vector<std::string>{kSceneAnalyzer});
  ASSERT_TRUE(manager.SetEngineConfig(
      0, kSceneAnalyzer,
      "<e xmlns:tt='http://www.onvif.org/ver10/schema'><tt:engine Type='"
      "com.vantrel.engine.sceneanalyzer'><tt:Parameters><tt:SimpleItem Name='Sensitivity' "
      "Value='9'/></tt:Parameters></tt:engine></e>",
      "Renamed", "3"));
  EXPECT_EQ(SceneAnalyzerSensitivity(0), 9);
  EXPECT_EQ(manager.GetProfileName(0), "Renamed");
  // With the configuration, an empty name keeps the profile's; another's is
  // refused before anything is stored.
  const auto engine = [](int sensitivity) {
    return "<e xmlns:tt='http://www.onvif.org/ver10/schema'><tt:engine Type='"
           "com.vantrel.engine.sceneanalyzer'><tt:Parameters><tt:SimpleItem Name='Sensitivity' "
           "Value='" +
           std::to_string(sensitivity) + "'/></tt:Parameters></tt:engine></e>";
  };
  ASSERT_TRUE(manager.SetEngineConfig(0, kSceneAnalyzer, engine(9), "", "3"));
  EXPECT_EQ(manager.GetProfileName(0), "Renamed");
  EXPECT_EQ(FaultOf<ClientFault>(
                [&] { manager.SetEngineConfig(0, kSceneAnalyzer, engine(4), "B", "5"); }),
            "Profile name is already used");
  EXPECT_EQ(SceneAnalyzerSensitivity(0), 9);
  EXPECT_EQ(manager.GetCameraPreset(0), "3");
  ASSERT_TRUE(manager.SetEngineConfig(0, kSceneAnalyzer, engine(9), "Renamed", "3"));
  ASSERT_TRUE(manager.DeleteRule(0, kCounting));
  ASSERT_TRUE(manager.DeleteEngine(0, kSceneAnalyzer));
  ASSERT_TRUE(manager.GetEngines(0, ids));
  EXPECT_TRUE(ids.empty());

  // The saved profile and index read back with ElementTree.
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "print(' '.join(p.get('id') + ':' + p.get('fileName') for p in root))\n";
  EXPECT_EQ(RunPython(script, kIndex), "0:profile-0.xml 1:profile-1.xml 2:profile-2.xml\n");
  const std::string profile_script =
      "import sys, xml.etree.ElementTree as ET\n"
      "ns = {'tt': 'http://www.onvif.org/ver10/schema'}\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "print([i.get('Value') for i in root.iter('{http://www.onvif.org/ver10/schema}SimpleItem')"
      " if i.get('Name') in ('Name', 'CameraPreset')])\n";
  EXPECT_EQ(RunPython(profile_script, Path(0)), "['Renamed', '3']\n");
}

TEST_F(ProfileManagerTest, RunsSwitchesStopsAndDeletesTheRunningProfile) {
  ProfileManager manager;
  int a = -1, b = -1;
  ASSERT_TRUE(manager.CreateProfile(a, "A"));
  ASSERT_TRUE(manager.CreateProfile(b, "B"));
  Activate(a, {kCounting});
  ASSERT_TRUE(manager.ExecuteProfile(a));
  EXPECT_EQ(TakeLog(), "SetConfiguration\nStart\n");
  std::string config;
  last_config_(&config);
  EXPECT_NE(config.find("Value=\"A\""), std::string::npos);
  // Already running: nothing.
  ASSERT_TRUE(manager.ExecuteProfile(a));
  EXPECT_EQ(TakeLog(), "");
  // Another one: the running session switches.
  ASSERT_TRUE(manager.ExecuteProfile(b));
  EXPECT_EQ(TakeLog(), "SetConfiguration\n");
  int running = -1;
  manager.GetActiveProfile(running);
  EXPECT_EQ(running, b);
  std::vector<ProfileSummary> list;
  manager.GetProfileList(list);
  EXPECT_FALSE(list[0].active);
  EXPECT_TRUE(list[1].active);
  EXPECT_NE(ReadFile(kIndex).find("active=\"1\""), std::string::npos);

  // Control reaches the session; its result decides.
  set_control_(0);
  EXPECT_TRUE(manager.AlgorithmControl(7));
  set_control_(3);
  EXPECT_FALSE(manager.AlgorithmControl(8));
  EXPECT_EQ(TakeLog(), "Control 7\nControl 8\n");

  // A change of the running profile is pushed; of another one, not.
  ASSERT_TRUE(manager.SetProfileName(b, "B2"));
  ASSERT_TRUE(manager.SetProfileName(a, "A2"));
  EXPECT_EQ(TakeLog(), "SetConfiguration\n");

  ASSERT_TRUE(manager.StopProfile(-1));
  EXPECT_EQ(TakeLog(), "Stop\n");
  ASSERT_TRUE(manager.StopProfile(-1));
  EXPECT_EQ(TakeLog(), "");
  EXPECT_EQ(ReadFile(kIndex).find("active="), std::string::npos);

  ASSERT_TRUE(manager.ExecuteProfile(a));
  EXPECT_EQ(TakeLog(), "SetConfiguration\nStart\n");
  ASSERT_TRUE(manager.DeleteProfile(a));
  EXPECT_EQ(TakeLog(), "Stop\n");
  manager.GetActiveProfile(running);
  EXPECT_EQ(running, -1);
}

TEST_F(ProfileManagerTest, ResourceAndRuleLimits) {
  ProfileManager manager;
  int id = -1;
  ASSERT_TRUE(manager.CreateProfile(id, "Busy"));
  // 20 + 30 + 40 for the engine both need: above 80.
  Activate(id, {kCounting, kLoitering});
  EXPECT_EQ(FaultOf<AnalyticsFault>([&] { manager.ExecuteProfile(id); }),
            "No enough resource to run profile");
  EXPECT_EQ(TakeLog(), "");
  int running = 0;
  manager.GetActiveProfile(running);
  EXPECT_EQ(running, -1);
}

TEST_F(ProfileManagerTest, CameraMotionDetectionTakesASelectableRule) {
  SetMotionDetection(true, 50);
  ProfileManager manager;
  int id = -1;
  // With camera motion detection on, the internal profile was made and run.
  manager.GetActiveProfile(id);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(manager.GetProfileName(0), "Internal_motion_detection");
  TakeLog();
  int two = -1, one = -1;
  ASSERT_TRUE(manager.CreateProfile(two, "Two"));
  ASSERT_TRUE(manager.CreateProfile(one, "One"));
  // Two user rules: one more than the one selectable rule left.
  profilemanager::ProfileDoc doc(Path(two));
  for (const char* rule : {kCounting, kLoitering})
    doc.SetActiveStatus(rule, true);
  ASSERT_TRUE(doc.Save(""));
  EXPECT_EQ(FaultOf<AnalyticsFault>([&] { manager.ExecuteProfile(two); }),
            "No enough resource to run profile");
  Activate(one, {kCounting});
  EXPECT_TRUE(manager.ExecuteProfile(one));
  EXPECT_EQ(TakeLog(), "SetConfiguration\n");
  // The new profile carries the camera's motion-detection rule as active.
  EXPECT_TRUE(profilemanager::ProfileDoc(Path(one)).GetActiveStatus(kMotion));
}

TEST_F(ProfileManagerTest, RestartRunsTheProfileTheIndexMarks) {
  {
    ProfileManager manager;
    int a = -1, b = -1;
    ASSERT_TRUE(manager.CreateProfile(a, "A"));
    ASSERT_TRUE(manager.CreateProfile(b, "B"));
    ASSERT_TRUE(manager.ExecuteProfile(b));
    TakeLog();
  }
  EXPECT_EQ(TakeLog(), "Stop\nDestroyed\n");
  ProfileManager manager;
  EXPECT_EQ(TakeLog(), "SetConfiguration\nStart\n");
  int running = -1;
  manager.GetActiveProfile(running);
  EXPECT_EQ(running, 1);
}

TEST_F(ProfileManagerTest, FollowsTheCameraMotionDetection) {
  ProfileManager manager;
  int running = 0;
  manager.GetActiveProfile(running);
  EXPECT_EQ(running, -1);

  // Enabled with nothing active: the internal profile is made and run.
  SetMotionDetection(true, 80);
  ASSERT_TRUE(WaitFor([&] {
    int id = -1;
    manager.GetActiveProfile(id);
    return id == 0;
  }));
  EXPECT_EQ(manager.GetProfileName(0), "Internal_motion_detection");
  ASSERT_TRUE(WaitFor([&] { return SceneAnalyzerSensitivity(0) == 8; }));
  EXPECT_TRUE(profilemanager::ProfileDoc(Path(0)).GetActiveStatus(kMotion));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(TakeLog(), "SetConfiguration\nStart\nSetConfiguration\n");

  // Region sensitivity 55: the scene analyzer's becomes 5, pushed once; a
  // burst of changes gives one follow-up.
  SetMotionDetection(true, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SetMotionDetection(true, 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  SetMotionDetection(true, 55);
  ASSERT_TRUE(WaitFor([&] { return SceneAnalyzerSensitivity(0) == 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(TakeLog(), "SetConfiguration\n");
  const std::string stored = ReadFile(Path(0));
  SetMotionDetection(true, 55);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(TakeLog(), "");
  EXPECT_EQ(ReadFile(Path(0)), stored);

  // Disabled: the flag is cleared, the session reconfigured, the profile stopped.
  SetMotionDetection(false, 55);
  ASSERT_TRUE(WaitFor([&] {
    int id = 0;
    manager.GetActiveProfile(id);
    return id == -1;
  }));
  EXPECT_FALSE(profilemanager::ProfileDoc(Path(0)).GetActiveStatus(kMotion));
  EXPECT_EQ(TakeLog(), "SetConfiguration\nStop\n");
}

TEST_F(ProfileManagerTest, AFolderThatCannotBeWrittenIsAnInternalError) {
  ProfileManager manager;
  int id = -1;
  ASSERT_TRUE(manager.CreateProfile(id, "A"));
  const std::string profile = ReadFile(Path(id));
  const std::string index = ReadFile(kIndex);
  // A read-only bind mount stops root too (the test runs in its own mount
  // namespace).
  ASSERT_EQ(::mount(kProfiles.c_str(), kProfiles.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, kProfiles.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
  EXPECT_EQ(FaultOf<AnalyticsFault>([&] { manager.SetProfileName(id, "B"); }), "Internal Error");
  EXPECT_EQ(FaultOf<AnalyticsFault>([&] { manager.CreateProfile(id, "C"); }), "Internal Error");
  EXPECT_EQ(FaultOf<AnalyticsFault>([&] { manager.DeleteProfile(0); }), "Internal Error");
  EXPECT_EQ(ReadFile(Path(0)), profile);
  EXPECT_EQ(ReadFile(kIndex), index);
  std::vector<ProfileSummary> list;
  manager.GetProfileList(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "A");
  ::umount(kProfiles.c_str());
}

TEST_F(ProfileManagerTest, AFollowUpDueAtDestructionIsWithdrawn) {
  auto* impl = new ProfileManager::ProfileManagerImpl();
  TimerTask* task = impl;
  EXPECT_EQ(impl->OnChanged(), 0);
  EXPECT_TRUE(TimerThread::Instance()->IsRegistered(task));
  impl->Release();
  // Only the address is compared: the task is gone and must not run when the
  // timer thread starts again.
  EXPECT_FALSE(TimerThread::Instance()->IsRegistered(task));
}

}  // namespace
}  // namespace analytics
