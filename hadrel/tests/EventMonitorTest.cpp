#include "tavik/hadrel/EventMonitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "HadrelTestSupport.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/hadrel/EventSource.h"
#include "tavik/hadrel/HandlerRegistry.h"

namespace tavik::hadrel {
namespace {

using testing::LogRecorder;
using testing::TempDir;

// What the test handlers saw, process-wide.
struct Seen {
  std::string handler;  // its "Name" setting
  std::string description;
  std::string type;
};
std::mutex g_mutex;
std::vector<Seen> g_seen;                      // Guarded by g_mutex.
std::map<std::string, ConfigGroup> g_configs;  // Guarded by g_mutex.
int g_alive = 0;                               // Guarded by g_mutex.

class TestHandler : public EventHandler {
 public:
  explicit TestHandler(std::string fixed_name = "") : name_(std::move(fixed_name)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_alive;
  }
  ~TestHandler() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_alive;
  }
  void Configure(const ConfigGroup& group) override {
    EventHandler::Configure(group);
    name_ = tavik::core::IniFile::GetValueFromGroup(group, "Name");
    configured_ = true;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_configs[name_] = group;
  }
  bool IsConfigured() const override { return configured_ || !name_.empty(); }
  void PerformAction(Event& event) override {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.push_back({name_, event.Describe(), event.GetEventType()});
  }

 private:
  std::string name_;
  bool configured_ = false;
};

std::vector<Seen> SeenBy(const std::string& handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<Seen> out;
  for (const auto& s : g_seen) {
    if (s.handler == handler)
      out.push_back(s);
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class EventMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavik::testing::SharedBusDaemon();
    registry_.Register({"Test",
                        [](HadrelEnv*) -> std::unique_ptr<EventHandler> {
                          return std::make_unique<TestHandler>();
                        },
                        0});
    registry_.Register({"Always",
                        [](HadrelEnv*) -> std::unique_ptr<EventHandler> {
                          return std::make_unique<TestHandler>("always");
                        },
                        1});
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.clear();
    g_configs.clear();
  }

  // The settings of the daemon as a test writes them.
  tavik::core::IniFile Settings() const {
    tavik::core::IniFile ini;
    ini.LoadFromString(
        "[Applications/hadrel/Server]\nType = Pipe\n"
        "[Applications/hadrel/Server/Pipe]\nPath = " +
        dir_ / "hadrel.pipe" +
        "\n"
        "[Events/Source#1]\nType = Timer\n"
        "[Events/Source#1/Timer]\nInterval.sec = 3600\n"
        "[Events/Source#3]\nType = System\n"
        "[Events/Source#5]\nType = Timer\n"
        "[Events/Source#7]\nType = Nonsense\n"
        "[Events/Handler#10]\nType = Test\n"
        "[Events/Handler#10/Test]\nName = ten\n"
        "[Events/Handler#10/SourceIds]\n0 = Events/Source#1\n"
        "[Events/Handler#2]\nType = Test\nEnabledDays = X\nExtra = 1\n"
        "[Events/Handler#2/Test]\nName = two\nEnabledDays = UMTWRFS\n"
        "[Events/Handler#2/SourceIds]\n0 = Events/Source#1\n"
        "[Events/Handler#3]\nType = Test\n"
        "[Events/Handler#3/Test]\nName = system\n"
        "[Events/Handler#3/SourceIds]\n0 = Events/Source#3\n"
        "[Events/Handler#4]\nType = Test\n"
        "[Events/Handler#4/Test]\nName = msgbus\nPassword = secret\n"
        "[Events/Handler#4/SourceIds]\n0 = Applications/hadrel/MsgBus\n"
        "[Events/Handler#5]\nType = Test\n"
        "[Events/Handler#5/Test]\nName = orphan\n"
        "[Events/Handler#5/SourceIds]\n0 = Events/Source#1\n1 = Events/Nowhere\n"
        "2 = Events/Source#3\n"
        "[Events/Handler#6]\nType = Test\n"
        "[Events/Handler#6/Test]\nName = nosources\n"
        "[Events/Handler#8]\nType = Unknown\n"
        "[Events/Handler#8/SourceIds]\n0 = Events/Source#1\n");
    return ini;
  }

  // Writes through a descriptor held open until the test ends, so that a
  // block written before the server has opened the FIFO is not discarded.
  void WriteBlock(const std::string& block) {
    if (hold_ < 0) {
      hold_ = ::open((dir_ / "hadrel.pipe").c_str(), O_RDWR | O_CLOEXEC);
    }
    ASSERT_GE(hold_, 0);
    ASSERT_EQ(::write(hold_, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  }
  void TearDown() override {
    if (hold_ >= 0)
      ::close(hold_);
  }

  static std::set<std::string> Ids(EventMonitor& monitor) {
    std::set<std::string> ids;
    for (const auto& [id, source] : monitor.GetSources())
      ids.insert(id);
    return ids;
  }

  TempDir dir_;
  HandlerRegistry registry_;
  int hold_ = -1;
};

TEST_F(EventMonitorTest, BuildsSourcesAndAttachesHandlersFromTheSettings) {
  LogRecorder log;
  EventMonitor monitor(&registry_);
  monitor.Configure(Settings());

  EXPECT_EQ(Ids(monitor), (std::set<std::string>{"Applications/hadrel/MsgBus",
                                                 "Applications/hadrel/Server", "Events/Source#1"}));
  // The timer fired once at start: handler groups in byte order (10 before 2),
  // the always-on handler last, on every source.
  ASSERT_TRUE(WaitUntil([] { return SeenBy("always").size() == 1; }));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> order;
    for (const auto& s : g_seen)
      order.push_back(s.handler);
    EXPECT_EQ(order, (std::vector<std::string>{"ten", "two", "orphan", "always"}));
    EXPECT_EQ(g_seen[0].description, "{Event: TimerEvent}");
    // The subgroup's keys win; the handler group's other keys are added.
    EXPECT_EQ(g_configs["two"].at("EnabledDays"), "UMTWRFS");
    EXPECT_EQ(g_configs["two"].at("Extra"), "1");
    EXPECT_EQ(g_configs["two"].count("Type"), 1u);
    EXPECT_EQ(g_configs.count("nosources"), 0u);
  }

  // A "System" source group is served by the event server under that id.
  WriteBlock("[System]\nreason=boot\n.\n");
  ASSERT_TRUE(
      WaitUntil([] { return SeenBy("system").size() == 1 && SeenBy("always").size() == 2; }));
  EXPECT_EQ(SeenBy("system")[0].description, "{Event: MotionEvent}");
  EXPECT_EQ(SeenBy("orphan").size(), 1u);  // its ids after the failing one were never attached

  // The message bus source reaches the handler naming it.
  tavik::testing::RunPeer({"emit", tavik::testing::SharedBusDaemon().address(),
                           "/com/vantrel/analytics", "com.vantrel.analytics", "AnalyticsAlert",
                           "ssssiisissss",
                           R"(["s", "c", "r", "d", 0, 0, "t", 1, "x", "y", "m", "u"])"});
  ASSERT_TRUE(
      WaitUntil([] { return SeenBy("msgbus").size() == 1 && SeenBy("always").size() == 3; }));
  EXPECT_EQ(SeenBy("msgbus")[0].description, "{Event: MsgBusEvent}");
  EXPECT_EQ(SeenBy("msgbus")[0].type, "AnalyticsAlert");

  const auto warnings = log.At(tavik::core::Logger::kWarning);
  auto warned = [&](const std::string& text) {
    return std::find(warnings.begin(), warnings.end(), text) != warnings.end();
  };
  EXPECT_TRUE(warned("\tError LoadSources: no group Events/Source#5/Timer exists in IniFile"));
  EXPECT_TRUE(warned("\tUnknown EventSource: Nonsense"));
  EXPECT_TRUE(warned("Error LoadHandlers: no group Events/Nowhere exists in IniFile"));
  EXPECT_TRUE(log.Contains("CreateHandlerByName failed for Unknown"));
  EXPECT_TRUE(log.Contains("Handler Test has no sources"));
  EXPECT_TRUE(log.Contains("Password = ********"));
  EXPECT_FALSE(log.Contains("secret"));
  EXPECT_TRUE(log.Contains("***************************************************************"));
}

TEST_F(EventMonitorTest, ReloadRebuildsTheSameNetworkAndReleasesTheOldHandlers) {
  EventMonitor monitor(&registry_);
  monitor.Configure(Settings());
  ASSERT_TRUE(WaitUntil([] { return SeenBy("always").size() == 1; }));
  int alive_first = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    alive_first = g_alive;
  }
  // ten, two, system, msgbus, orphan and the always-on one.
  EXPECT_EQ(alive_first, 6);
  const auto ids = Ids(monitor);

  monitor.Configure(Settings());
  EXPECT_EQ(Ids(monitor), ids);
  ASSERT_TRUE(WaitUntil([] { return SeenBy("always").size() == 2; }));
  EXPECT_EQ(SeenBy("ten").size(), 2u);
  EXPECT_EQ(SeenBy("two").size(), 2u);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_alive, alive_first);
  }
  WriteBlock("[Door]\n.\n");
  ASSERT_TRUE(WaitUntil([] { return SeenBy("always").size() == 3; }));
  EXPECT_EQ(SeenBy("always")[2].type, "Door");
}

TEST_F(EventMonitorTest, WithoutAnEventServerServerIdsAreSkipped) {
  LogRecorder log;
  tavik::core::IniFile ini = Settings();
  ini.SetValue("Applications/hadrel/Server", "Type", "Socket");
  EventMonitor monitor(&registry_);
  monitor.Configure(ini);
  EXPECT_TRUE(log.Contains("\tError LoadServers: We currently only support pipe servers"));
  EXPECT_EQ(Ids(monitor), (std::set<std::string>{"Applications/hadrel/MsgBus", "Events/Source#1"}));
  EXPECT_TRUE(log.Contains("No event server to serve Events/Source#3, skipped"));
  ASSERT_TRUE(WaitUntil([] { return SeenBy("always").size() == 1; }));

  // Nothing valid at all: only the message bus source.
  monitor.Configure(tavik::core::IniFile());
  EXPECT_EQ(Ids(monitor), std::set<std::string>{"Applications/hadrel/MsgBus"});
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_alive, 1);  // the always-on handler of this configuration
  }
}

}  // namespace
}  // namespace tavik::hadrel
