// The camera's GENA sources inside scripts/isolate, with the settings server
// host, the event monitor daemon, a private bus daemon and the simulated
// providers: what a subscriber's callback receives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CastrelTestSupport.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "castrel/events/CastrelEventsEnv.h"
#include "castrel/events/GenaServer.h"
#include "castrel/events/GenaSources.h"
#include "tavik/core/IniFile.h"
#include "tavik/hadrel/EventClient.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/IniWatcher.h"
#include "tavik/settings/TavikSettingsClient.h"

extern char** environ;

namespace castrel::events {
namespace {

namespace fs = std::filesystem;
using castrel::testing::Callback;
using castrel::testing::LogRecorder;
using tavik::settings::TavikSettingsClient;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

const std::string kWork = "/tmp/castrel-sources";

class CountingLog : public ISystemLog {
 public:
  void LogVideoLoss(bool lost) override { Add("video " + std::to_string(lost)); }
  void LogAlarm(bool state) override { Add("alarm " + std::to_string(state)); }
  void LogMotionAlarm(bool state) override { Add("motion " + std::to_string(state)); }
  void LogAnalyticAlarm(bool state) override { Add("analytic " + std::to_string(state)); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void Stop(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

std::string Body(const std::string& notify) {
  const auto at = notify.find("\r\n\r\n");
  return at == std::string::npos ? "" : notify.substr(at + 4);
}

std::string Seq(const std::string& notify) {
  const auto at = notify.find("\r\nSEQ: ");
  return at == std::string::npos ? "" : notify.substr(at + 7, notify.find("\r\n", at + 7) - at - 7);
}

class GenaSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(getenv("TAVIK_ISOLATED"), "1") << "run through scripts/isolate";
    fs::remove_all(kWork);
    fs::create_directories(kWork + "/defaults");
    fs::create_directories("/var/run/hadrel");
    fs::copy_file(std::string(TAVIK_SOURCE_DIR) + "/hosts/settings-server/defaults/hadrel.ini",
                  kWork + "/defaults/hadrel.ini");
    std::ofstream(kWork + "/defaults/device.ini")
        << "[Device]\nFriendlyName = Lobby\n[Device/ReadOnly]\nModelName = VC-100\n"
           "[Device/ReadOnly/Udn]\nCamera = uuid:cam\nVantrel = uuid:vantrel\n"
           "AlarmArray = uuid:alarms\n";
    std::ofstream(kWork + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << kWork << "/data\nStartupScriptsDir = " << kWork
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << kWork << "/defaults\n";
    tavik::testing::SharedBusDaemon();
    settings_pid_ = Spawn({TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", kWork + "/server.ini"},
                          kWork + "/settings.log");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/tmp/sockets/tavik-settings-server"); }));
    hadrel_pid_ = Spawn({TAVIK_HADREL_PROGRAM}, kWork + "/hadrel.log");
    ASSERT_TRUE(WaitUntil([] { return fs::exists("/var/run/hadrel.pipe"); }));
    providers_ = std::make_unique<SimulatedProviders>(
        R"({"alarmBanks": [{"name": "B", "dynamic": false, "count": 4}], "address": "127.0.0.1"})",
        "", true);
    settings_ = std::make_unique<TavikSettingsClient>(TavikSettingsClient::kMultiThreaded);
    env_ = std::make_unique<CastrelEventsEnv>(settings_.get(), -1);
    env_->SetSystemLog(&log_);
    manager_ = std::make_unique<SubscriptionManager>(env_.get());
  }
  void TearDown() override {
    manager_.reset();
    if (env_)
      env_->SetSystemLog(nullptr);
    env_.reset();
    settings_.reset();
    providers_.reset();
    Stop(hadrel_pid_);
    Stop(settings_pid_);
  }

  _uuid_t Subscribe(const std::string& path) {
    tavik::inet::HttpRequest request;
    std::istringstream in("SUBSCRIBE " + path +
                          " HTTP/1.1\r\nNT: upnp:event\r\nCALLBACK: <http://127.0.0.1:" +
                          std::to_string(callback_.port()) + "/cb>\r\n\r\n");
    tavik::inet::HttpParser().Parse(in, request);
    tavik::inet::HttpResponse response;
    const _uuid_t id = manager_->HandleRequest("127.0.0.1", request, response);
    manager_->SendInitialNotify(id);
    return id;
  }
  static void Merge(const std::string& text) {
    tavik::core::IniFile ini;
    ini.LoadFromString(text);
    TavikSettingsClient client(TavikSettingsClient::kSingleThreaded);
    client.MergeSettings(ini);
    tavik::core::IniFile back;
    client.GetSettings("Device", back);
  }

  CountingLog log_;
  Callback callback_;
  pid_t settings_pid_ = -1;
  pid_t hadrel_pid_ = -1;
  std::unique_ptr<SimulatedProviders> providers_;
  std::unique_ptr<TavikSettingsClient> settings_;
  std::unique_ptr<CastrelEventsEnv> env_;
  std::unique_ptr<SubscriptionManager> manager_;
};

TEST_F(GenaSourcesTest, MotionAndAnalyticsFromTheEventMonitor) {
  Subscribe("/event/MotionDetection-1");
  std::string notify = callback_.Next();
  EXPECT_EQ(Seq(notify), "0");
  EXPECT_NE(Body(notify).find("eventURI=\"uuid:cam/urn:vantrel-com:serviceId:MotionDetection-1\" "
                              "serviceType=\"urn:schemas-vantrel-com:service:MotionDetection:1\" "
                              "deviceType=\"urn:schemas-vantrel-com:device:Camera:1\">"
                              "<e:property><alarmState>0</alarmState></e:property>\n"),
            std::string::npos)
      << notify;

  tavik::hadrel::EventClient motion("MotionDetection");
  motion.FireEvent({{"state", "motion"}});
  notify = callback_.Next(std::chrono::seconds(10));
  EXPECT_EQ(Seq(notify), "1");
  EXPECT_NE(Body(notify).find("<alarmState>1</alarmState>"), std::string::npos) << notify;
  // The source follows its settings through change notices on the library's
  // client, which arrive a moment after the server took a change. A watcher
  // on that client, subscribed after the source's, has a notice once the
  // source has it too.
  tavik::core::IniFile seen;
  tavik::settings::IniWatcher watch(env_->GetTavikSettingsClient(), &seen);
  watch.AddPattern("Video/MotionDetection");
  watch.Update();
  const auto merged = [&](const std::string& text) {
    Merge(text);
    ASSERT_TRUE(WaitUntil([&] { return watch.Update(); }));
  };
  // Silenced: nothing at all.
  merged("[Video/MotionDetection]\nSilence = true\n");
  motion.FireEvent({{"state", "motion"}});
  EXPECT_EQ(callback_.Next(std::chrono::milliseconds(1500)), "");
  merged("[Video/MotionDetection]\nSilence = false\n");
  motion.FireEvent({{"other", "x"}});
  notify = callback_.Next(std::chrono::seconds(10));
  EXPECT_NE(Body(notify).find("<alarmState>0</alarmState>"), std::string::npos) << notify;

  Subscribe("/event/VideoAnalytics-2");
  EXPECT_NE(Body(callback_.Next()).find("<analyticAlarm>0</analyticAlarm>"), std::string::npos);
  tavik::hadrel::EventClient analytics("VantrelAnalyticsAlarm");
  const std::string document = "<alarm><alarmState>0</alarmState><rule>r</rule></alarm>";
  analytics.FireEvent({{"analyticAlarm", document}});
  notify = callback_.Next(std::chrono::seconds(10));
  EXPECT_NE(Body(notify).find("<analyticAlarm>" + document + "</analyticAlarm>"),
            std::string::npos)
      << notify;
  EXPECT_TRUE(WaitUntil([&] {
    const auto lines = log_.Lines();
    return std::find(lines.begin(), lines.end(), "analytic 0") != lines.end();
  }));
  const auto lines = log_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "motion 1"), 1);
}

TEST_F(GenaSourcesTest, AlarmInputsAndVideoLossFromTheBus) {
  tavik::msgbus::MsgBus bus;
  Subscribe("/event/AlarmArrayConfiguration-1");
  EXPECT_NE(Body(callback_.Next())
                .find("<alarmStates><offset>0</offset><length>4</length><changed>DwA=</changed>"
                      "<state1>AAA=</state1><state2>AAA=</state2><enabled>DwA=</enabled>"
                      "</alarmStates>"),
            std::string::npos);
  SimulatedProviders::SetAlarm(&bus, "B", 2, true);
  const std::string notify = callback_.Next(std::chrono::seconds(10));
  EXPECT_NE(Body(notify).find("<changed>BAA=</changed><state1>AAA=</state1><state2>BAA=</state2>"),
            std::string::npos)
      << notify;
  EXPECT_NE(Body(notify).find("eventURI=\"uuid:alarms/urn:vantrel-com:serviceId:"
                              "AlarmArrayConfiguration-1\""),
            std::string::npos);

  // Video present: no initial NOTIFY; lost: both documents; found: one.
  EventLogger logger(env_.get());
  Subscribe("/event/DiagnosticReporting-1");
  EXPECT_EQ(callback_.Next(std::chrono::milliseconds(800)), "");
  SimulatedProviders::SendVideoState(&bus, true);
  std::string lost = callback_.Next(std::chrono::seconds(10));
  EXPECT_NE(Body(lost).find("<dpDiagnostic><objId>20160</objId><context>uuid:cam</context>"
                            "<entries><entry><id>uuid:cam</id><mediaType>0</mediaType><hardwareId>"
                            "1</hardwareId><channelId>uuid:cam</channelId><stateCur>4</stateCur>"
                            "<statePrev>2</statePrev></entry></entries></dpDiagnostic>"),
            std::string::npos)
      << lost;
  EXPECT_NE(Body(lost).find("<diagnosticState><diagnosticId>268445666</diagnosticId><paramList>"
                            "<param>uuid:cam</param></paramList><modelName>VC-100</modelName>"
                            "<friendlyName>Lobby</friendlyName><udn>uuid:cam</udn>"
                            "</diagnosticState>"),
            std::string::npos);
  // A new subscriber while video is lost gets the state at once.
  Subscribe("/event/DiagnosticReporting-1");
  const std::string initial = callback_.Next();
  EXPECT_NE(Body(initial).find("<diagnosticState>"), std::string::npos) << initial;
  SimulatedProviders::SendVideoState(&bus, false);
  for (int i = 0; i < 2; ++i) {
    const std::string found = callback_.Next(std::chrono::seconds(10));
    EXPECT_NE(Body(found).find("<stateCur>2</stateCur><statePrev>4</statePrev>"),
              std::string::npos);
    EXPECT_EQ(Body(found).find("<diagnosticState>"), std::string::npos);
  }
  EXPECT_TRUE(WaitUntil([&] {
    const auto lines = log_.Lines();
    return std::count(lines.begin(), lines.end(), "video 1") == 1 &&
           std::count(lines.begin(), lines.end(), "video 0") == 1;
  }));
  const auto lines = log_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "alarm 1"), 1);
}

TEST(GenaSourcesUnitTest, MotionVariablesAndAnalyticsActivity) {
  const struct {
    tavik::hadrel::EventDataMap properties;
    const char* alarm_state;
  } kMotion[] = {
      {{{"state", "motion"}}, "1"},
      {{{"state", "Motion"}}, "0"},
      {{{"state", "idle"}}, "0"},
      {{}, "0"},
  };
  for (const auto& c : kMotion) {
    GenaEventSource::Variables variables;
    MotionDetectClient::SetGenaVariables(variables, c.properties);
    EXPECT_EQ(variables.at("alarmState"), c.alarm_state);
  }
  const struct {
    const char* document;
    bool active;
  } kAnalytics[] = {
      {"<a><alarmState>0</alarmState></a>", false},
      {"<a><b/><alarmState>0</alarmState></a>", false},
      {"<a><alarmState>1</alarmState></a>", true},
      {"<a><other>0</other></a>", true},
      {"not xml", true},
      {"", true},
  };
  for (const auto& c : kAnalytics) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(VantrelAnalyticsClient::IsAlarmActive(c.document), c.active);
  }
}

}  // namespace
}  // namespace castrel::events
