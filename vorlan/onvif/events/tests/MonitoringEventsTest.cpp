// The monitoring and device events inside scripts/isolate, on a clock the
// test sets: the simulated networking and restart providers on a private
// bus, a time daemon's control port played by a python3 responder, load and
// uptime files written by the test, and the IPC broker with a metadata
// target of this test. A push subscription records every message as the
// text the event service writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "EventTestSupport.h"
#include "PeerProcesses.h"
#include "SimulatedProviders.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/JobQueueManager.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/onvif/eventing/DeviceEventsImp.h"
#include "tavik/vorlan/onvif/eventing/Filter.h"
#include "tavik/vorlan/onvif/eventing/IMessageListConsumer.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/MonitoringEventsImp.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/TopicSet.h"
#include "vmark/interfaces/onvif_metadata_streamer_target.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

using tavik::testing::ChildProcess;
using tavik::testing::SharedBusDaemon;
using tavik::testing::SimulatedProviders;
using tavik::testing::WaitUntil;

constexpr unsigned kStart = 1394187330;  // 2014-03-07T10:15:30Z
constexpr char kDir[] = "/tmp/monitoring-events-test";
constexpr int kNtpPort = 10123;
constexpr char kNoTime[] = "0001-01-01T00:00:00Z";

const char* const kProviders = R"({"settings": {"[NIC/eth0/AutoNegotiated]Enabled": true,
    "[NIC/eth0/Manual]LinkSpeed": 100, "[NIC/eth0/Manual]FullDuplex": true}})";

class MetadataSink : public VmarkApiOnvifMetadataStreamerTargetImplBase {
 public:
  MetadataSink() : VmarkApiOnvifMetadataStreamerTargetImplBase(nullptr) {}
  vmark_core_status sendOnvifMetadataXml(const char*) override {
    return VMARK_CORE_STATUS_NO_ERROR;
  }
};

// One message as "Topic Operation Name=Value ..." (the last topic step,
// "-" without operation; the link element as Link=<auto>/<speed>/<duplex>).
std::string Summary(const std::string& xml) {
  static const std::regex topic("<wsnt:Topic[^>]*>[^<]*/([A-Za-z]+)</wsnt:Topic>");
  static const std::regex operation("PropertyOperation=\"([A-Za-z]+)\"");
  static const std::regex item("<tt:SimpleItem Name=\"([^\"]*)\" Value=\"([^\"]*)\"");
  static const std::regex link(
      "<tt:ElementItem Name=\"Link\"><tt:Link><tt:AutoNegotiation>([a-z]+)</tt:AutoNegotiation>"
      "<tt:Speed>([0-9]+)</tt:Speed><tt:Duplex>([A-Za-z]+)</tt:Duplex></tt:Link></tt:ElementItem>");
  std::smatch m;
  std::string out = std::regex_search(xml, m, topic) ? m[1].str() : "?";
  out += std::regex_search(xml, m, operation) ? " " + m[1].str() : " -";
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator();
       ++it)
    out += " " + (*it)[1].str() + "=" + (*it)[2].str();
  if (std::regex_search(xml, m, link))
    out += " Link=" + m[1].str() + "/" + m[2].str() + "/" + m[3].str();
  return out;
}

// What a push subscription receives, as summaries and whole texts.
struct Received {
  std::mutex mutex;
  std::vector<std::string> summaries;
  std::vector<std::string> texts;

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(summaries);
    texts.clear();
    return out;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return summaries.size();
  }
};

class RecordingConsumer : public IMessageListConsumer {
 public:
  explicit RecordingConsumer(Received* received) : received_(received) {}
  void OnMessageList(const std::vector<Message>& messages, const VorlanTime&,
                     const VorlanTime&) override {
    std::lock_guard<std::mutex> lock(received_->mutex);
    for (const Message& message : messages) {
      const std::string xml = message.ToXml();
      received_->texts.push_back(xml);
      received_->summaries.push_back(Summary(xml));
    }
  }

 private:
  Received* received_;
};

void WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, path);
}

class MonitoringEventsTest : public ::testing::Test {
 protected:
  static bool Isolated() {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    return isolated != nullptr && std::string(isolated) == "1";
  }
  static void SetUpTestSuite() {
    if (!Isolated())
      return;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", SharedBusDaemon().address().c_str(), 1);
    providers_ = new SimulatedProviders(kProviders, "", true);
    broker_ = new vmark::test::BrokerProcess;
    broker_ready_ = broker_->Start(VMARK_BROKER_PROGRAM);
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
    delete providers_;
    providers_ = nullptr;
  }

  void SetUp() override {
    if (!Isolated())
      GTEST_SKIP() << "needs scripts/isolate";
    ASSERT_TRUE(broker_ready_);
    std::filesystem::remove_all(kDir);
    std::filesystem::create_directories(kDir);
    behaviour_ = std::string(kDir) + "/responder.json";
    target_ = std::make_unique<VmarkApiOnvifMetadataStreamerTargetRun>("onvif_metadata_streamer",
                                                                       nullptr, sink_);
  }
  void TearDown() override {
    if (env_ != nullptr) {
      SimulatedProviders::SetSetting(bus_, "[NIC/eth0/Manual]LinkSpeed", "100");
      SimulatedProviders::SetSetting(bus_, "[NIC/eth0/Manual]FullDuplex", "true");
    }
    env_.reset();
    responder_.reset();
    target_.reset();
    std::filesystem::remove_all(kDir);
  }

  void StartResponder(const std::string& behaviour) {
    Behave(behaviour);
    responder_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_PYTHON, TAVIK_SOURCE_DIR "/vorlan/onvif/events/testing/time_daemon_responder.py",
        std::to_string(kNtpPort), behaviour_});
    ASSERT_EQ(responder_->ReadLine(), "ready");
  }
  void Behave(const std::string& behaviour) { WriteFile(behaviour_, behaviour); }
  // The responder's lines so far; every request must be well formed.
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    for (std::string line; !(line = responder_->ReadLine(std::chrono::milliseconds(50))).empty();)
      lines.push_back(line);
    return lines;
  }

  // The environment with the monitoring settings; the files as given.
  void Start(bool with_settings = true) {
    core::IniFile ini;
    if (with_settings) {
      ini.SetValue("MonitoringEventsImp", "LoadAvgFile", load_);
      ini.SetValue("MonitoringEventsImp", "UptimeFile", uptime_);
      ini.SetValue("MonitoringEventsImp", "NTPPort", std::to_string(kNtpPort));
    }
    clock_ = new test::TestClock(kStart);
    env_ = std::make_unique<VorlanEnv>(ini, clock_);
    env_->ReplaceServiceRegistry(ServiceRegistry::getInst());
    bus_ = &imp::MsgBusImp::GetMsgBus(env_.get());
    manager_ = &SubscriptionManagerImp::SummonFrom(env_.get());
    Duration duration = Duration::FromSeconds(900);
    manager_->Subscribe(std::make_unique<Filter>(), new RecordingConsumer(&received_), duration);
    monitor_ = &env_->SummonImpAs<MonitoringEventsImp>();
  }
  // The states the subscription was queued, handed over on this thread.
  void RunStateJobs() {
    imp::JobQueueManager::SummonFrom(env_.get())
        .ExecutePendingJobs(imp::JobQueueManager::PostRequest);
  }
  static inline SimulatedProviders* providers_ = nullptr;
  static inline vmark::test::BrokerProcess* broker_ = nullptr;
  static inline bool broker_ready_ = false;
  std::shared_ptr<MetadataSink> sink_ = std::make_shared<MetadataSink>();
  std::unique_ptr<VmarkApiOnvifMetadataStreamerTargetRun> target_;
  std::string load_ = std::string(kDir) + "/loadavg";
  std::string uptime_ = std::string(kDir) + "/uptime";
  std::string behaviour_;
  std::unique_ptr<ChildProcess> responder_;
  Received received_;
  test::TestClock* clock_ = nullptr;  // owned by env_
  unsigned elapsed_ = 0;
  std::unique_ptr<VorlanEnv> env_;
  msgbus::IMsgBus* bus_ = nullptr;
  SubscriptionManagerImp* manager_ = nullptr;
  MonitoringEventsImp* monitor_ = nullptr;
};

TEST_F(MonitoringEventsTest, StatesOfASubscriptionMadeWhileTheFirstCycleRuns) {
  WriteFile(load_, "0.20 0.18 0.12 1/80 11206\n");
  WriteFile(uptime_, "3600.00 7000.00\n");
  // Each answer waits, so the first cycle is still asking when the
  // subscription's states are wanted under the manager's lock.
  StartResponder(R"({"delay": 0.5})");
  Start();
  Duration duration = Duration::FromSeconds(60);
  Received pulled;
  manager_->Subscribe(std::make_unique<Filter>(), new RecordingConsumer(&pulled), duration);
  const auto before = std::chrono::steady_clock::now();
  RunStateJobs();
  EXPECT_GT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  const std::vector<std::string> states{
      "ProcessorUsage Initialized Token=cpu Value=0.12",
      "LinkStatus Initialized Token=eth0 Link=true/100/Full",
      "LastReboot Initialized Status=2014-03-07T09:15:30Z",
      "LastClockSynchronization Initialized Status=2014-03-07T10:00:00Z"};
  // The first cycle's list reaches both subscriptions once the states are
  // handed over; the clock synchronisation is the one Changed.
  const std::vector<std::string> first{
      "ProcessorUsage Initialized Token=cpu Value=0.12",
      "LinkStatus Initialized Token=eth0 Link=true/100/Full",
      "LastReboot Initialized Status=2014-03-07T09:15:30Z",
      "LastClockSynchronization Changed Status=2014-03-07T10:00:00Z"};
  ASSERT_TRUE(WaitUntil([&] { return pulled.Count() >= 8; }));
  std::vector<std::string> got = pulled.Take();
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), states);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 4, got.end()), first);
  // The link element is written without xsi:type.
  {
    std::lock_guard<std::mutex> lock(pulled.mutex);
    EXPECT_EQ(pulled.texts[1].find("xsi:type"), std::string::npos) << pulled.texts[1];
  }
  EXPECT_EQ(Requests(), (std::vector<std::string>{"request 1 0 peer", "request 2 17 reftime"}));
  // The subscription made before the monitor only hears the first cycle.
  ASSERT_TRUE(WaitUntil([&] { return received_.Count() >= 4; }));
  EXPECT_EQ(received_.Take(), first);
}

TEST_F(MonitoringEventsTest, ChangesDeletionsAndReturnsOverCycles) {
  WriteFile(load_, "0.20 0.18 0.12 1/80 11206\n");
  WriteFile(uptime_, "3600.00 7000.00\n");
  StartResponder("{}");
  Start();
  monitor_->__Refresh();
  ASSERT_EQ(received_.Take().size(), 4u);
  // Unless a step says otherwise the uptime follows the clock, so that the
  // reboot time stays 09:15:30.
  bool follow_uptime = true;
  auto uptime = [&](const std::string& text) {
    return [&, text] {
      follow_uptime = false;
      WriteFile(uptime_, text);
    };
  };
  auto setting = [&](const char* key, const char* json) {
    return [=, this] { SimulatedProviders::SetSetting(bus_, key, json); };
  };
  auto behave = [&](const char* json) { return [=, this] { Behave(json); }; };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> expected;  // "@now": the cycle's time
  };
  const std::vector<Step> steps{
      {"nothing changed", [] {}, {}},
      {"a new load",
       [&] { WriteFile(load_, "0.30 0.25 0.14 1/80 11207\n"); },
       {"ProcessorUsage Changed Token=cpu Value=0.14"}},
      {"two fields only",
       [&] { WriteFile(load_, "0.30 0.25\n"); },
       {"ProcessorUsage Deleted Token=cpu Value=0.14"}},
      {"unreadable, still gone", [&] { std::filesystem::remove(load_); }, {}},
      {"back",
       [&] { WriteFile(load_, "0.01 0.02 0.03\n"); },
       {"ProcessorUsage Initialized Token=cpu Value=0.03"}},
      {"a second of reboot jitter",
       uptime("3959.00 0\n"),
       {"LastReboot Changed Status=2014-03-07T09:15:31Z"}},
      {"uptime unreadable",
       [&] { follow_uptime = false, std::filesystem::remove(uptime_); },
       {"LastReboot Deleted Status=2014-03-07T09:15:31Z"}},
      {"uptime not a number", uptime("soon 0\n"), {"LastReboot Initialized Status=@now"}},
      {"no link speed",
       setting("[NIC/eth0/Manual]LinkSpeed", ""),
       {"LinkStatus Deleted Token=eth0 Link=true/100/Full",
        "LastReboot Changed Status=2014-03-07T09:15:30Z"}},
      {"speed 0, still gone", setting("[NIC/eth0/Manual]LinkSpeed", "0"), {}},
      {"speed back",
       setting("[NIC/eth0/Manual]LinkSpeed", "1000"),
       {"LinkStatus Initialized Token=eth0 Link=true/1000/Full"}},
      {"duplex alone",
       setting("[NIC/eth0/Manual]FullDuplex", "false"),
       {"LinkStatus Changed Token=eth0 Link=true/1000/Half"}},
      {"a peer of 0",
       behave(R"({"peer": "0"})"),
       {"LastClockSynchronization Changed Status=0001-01-01T00:00:00Z"}},
      {"synchronised again, the fraction dropped",
       behave(R"({"reftime": "0xd6c41720.ff"})"),
       {"LastClockSynchronization Changed Status=2014-03-07T10:00:00Z"}},
      {"a reply counting more than it holds",
       behave(R"({"mode": "short"})"),
       {"LastClockSynchronization Changed Status=0001-01-01T00:00:00Z"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    elapsed_ += 60;
    follow_uptime = true;
    step.change();
    if (follow_uptime)
      WriteFile(uptime_, std::to_string(3600 + elapsed_) + ".00 0\n");
    clock_->Set(kStart + elapsed_);
    monitor_->__Refresh();
    std::vector<std::string> expected = step.expected;
    for (std::string& line : expected) {
      const auto at = line.find("@now");
      if (at != std::string::npos)
        line.replace(at, 4, VorlanTime(static_cast<long>(kStart + elapsed_)).ToXsd(false));
    }
    EXPECT_EQ(received_.Take(), expected);
  }
  // Half a second short of a minute rounds up to one.
  WriteFile(uptime_, std::to_string(3600 + elapsed_ + 59) + ".50 0\n");
  clock_->Set(kStart + elapsed_ + 59, 500000);
  monitor_->__Refresh();
  EXPECT_EQ(received_.Take(), std::vector<std::string>{});
  for (const std::string& line : Requests())
    EXPECT_EQ(line.rfind("request ", 0), 0u) << line;
}

TEST_F(MonitoringEventsTest, SilentDaemonCostsTwoSecondsAndLeavesTheInitialTime) {
  StartResponder(R"({"mode": "silent"})");
  Start();
  const auto before = std::chrono::steady_clock::now();
  monitor_->__Refresh();
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1900));
  // Nothing readable: no files, a silent daemon.
  EXPECT_EQ(received_.Take(),
            (std::vector<std::string>{"LinkStatus Initialized Token=eth0 Link=true/100/Full"}));
  EXPECT_EQ(Requests(), std::vector<std::string>{"request 1 0 peer"});
  Duration duration = Duration::FromSeconds(60);
  Received states;
  manager_->Subscribe(std::make_unique<Filter>(), new RecordingConsumer(&states), duration);
  RunStateJobs();
  EXPECT_EQ(states.Take(),
            (std::vector<std::string>{
                "LinkStatus Initialized Token=eth0 Link=true/100/Full",
                "LastClockSynchronization Initialized Status=" + std::string(kNoTime)}));
}

TEST_F(MonitoringEventsTest, DefaultsWithoutTheSettingsGroupAndQuickDestruction) {
  // /proc/loadavg and /proc/uptime, port 123 where nothing listens.
  Start(false);
  monitor_->__Refresh();
  const std::vector<std::string> first = received_.Take();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_TRUE(std::regex_match(first[0], std::regex("ProcessorUsage Initialized Token=cpu "
                                                    "Value=[0-9]+\\.[0-9]+")))
      << first[0];
  EXPECT_TRUE(std::regex_match(first[2], std::regex("LastReboot Initialized Status=.*Z")))
      << first[2];
  const auto before = std::chrono::steady_clock::now();
  env_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST_F(MonitoringEventsTest, RestartSignalGivesOneShutdownInitiated) {
  StartResponder("{}");
  Start();
  monitor_->__Refresh();
  received_.Take();
  env_->SummonImpAs<DeviceEventsImp>();
  SimulatedProviders::SendRestart(bus_, 5);
  ASSERT_TRUE(WaitUntil([&] { return received_.Count() >= 1; }));
  std::lock_guard<std::mutex> lock(received_.mutex);
  ASSERT_EQ(received_.summaries, std::vector<std::string>{"ShutdownInitiated -"});
  const std::string& xml = received_.texts[0];
  EXPECT_NE(xml.find("tns1:Device/OperationMode/ShutdownInitiated"), std::string::npos);
  // A time and nothing else: no operation, no items.
  EXPECT_TRUE(std::regex_search(
      xml, std::regex(
               "<tt:Message (xmlns:tt=\"[^\"]+\" )?UtcTime=\"[^\"]+\"\\s*(/>|>\\s*</tt:Message>)")))
      << xml;
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
