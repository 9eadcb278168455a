// The generated API between processes: a broker process on the fixed ipc
// endpoints, a demo service process, and this process as initiator. Runs
// inside scripts/isolate. The same executable serves as the two peers
// (--serve-broker, --serve-demo).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"
#include "vmark/core/IpcBroker.h"
#include "vmark/core/Logging.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/demo_initiator.h"
#include "vmark/interfaces/demo_target.h"
#include "vmark/interfaces/log_initiator.h"

extern char** environ;

namespace {

using vmark::test::WaitUntil;

// The demo service of the peer: increment doubles, delayed_event publishes the
// tag at once.
class PeerDemo : public VmarkApiDemoTargetImplBase {
 public:
  PeerDemo() : VmarkApiDemoTargetImplBase(nullptr) {}
  vmark_core_status increment(unsigned int in, unsigned int* orig, unsigned int* inc) override {
    *orig = in;
    *inc = in * 2;
    return VMARK_CORE_STATUS_NO_ERROR;
  }
  vmark_core_status delayedEvent(unsigned int, unsigned int tag) override {
    return sendEventDelayedEvent(tag);
  }
};

int ServeBroker() {
  ::mkdir("/tmp/sockets", 0755);
  vmark::core::IpcBroker::Instance()->Run(false);
  for (;;)
    pause();
}

int ServeDemo(const char* identifier) {
  auto service = std::make_shared<PeerDemo>();
  VmarkApiDemoTargetRun runner(identifier, nullptr, service);
  for (;;)
    pause();
}

class CrossProcessTest : public ::testing::Test {
 protected:
  ~CrossProcessTest() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  void Spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (auto& a : arguments)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ), 0);
    children_.push_back(pid);
  }

  std::vector<pid_t> children_;
};

struct Seen {
  std::mutex mutex;
  std::vector<unsigned int> tags;  // Guarded by mutex.
};

void TagSeen(unsigned int tag, void* context) {
  auto* seen = static_cast<Seen*>(context);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->tags.push_back(tag);
}

TEST_F(CrossProcessTest, DemoServedByAnotherProcess) {
  Spawn({"--serve-broker"});
  Spawn({"--serve-demo", "peer"});
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_demo_initiator_init(nullptr, &initiator, 1, nullptr), 0);
  unsigned int major = 0;
  unsigned int minor = 0;
  // Until the broker has learnt the target it answers status 4 itself.
  ASSERT_TRUE(WaitUntil([&] {
    return vmark_api_demo___get_target_version___send(initiator, "peer", &major, &minor) == 0;
  }));
  EXPECT_EQ(minor, 3u);
  unsigned int orig = 0;
  unsigned int inc = 0;
  EXPECT_EQ(vmark_api_demo_increment_send(initiator, "peer", 21, &orig, &inc), 0);
  EXPECT_EQ(orig, 21u);
  EXPECT_EQ(inc, 42u);
  EXPECT_EQ(vmark_api_demo_increment_send_with_timeout(initiator, "absent", 2000, 1, &orig, &inc),
            4);

  Seen seen;
  vmark_api_demo_delayed_event_register_event_handler(initiator, &TagSeen, &seen);
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(vmark_api_demo_delayed_event_send(initiator, "peer", 0, 77), 0);
    std::lock_guard<std::mutex> lock(seen.mutex);
    return !seen.tags.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.tags.front(), 77u);
  }
  EXPECT_EQ(vmark_api_demo_initiator_deinit(initiator), 0);
}

// A string list handed out by the flat API, released when it goes.
struct Strings {
  char** list = nullptr;
  ~Strings() { vmark_core_free_string_array(list); }
  std::vector<std::string> Get() const {
    std::vector<std::string> texts;
    for (char** slot = list; slot != nullptr && *slot != nullptr; ++slot)
      texts.emplace_back(*slot);
    return texts;
  }
};

struct Targets {
  Strings categories;
  Strings identifiers;
  unsigned char** enabled = nullptr;
  ~Targets() { vmark_core_free_bool_array(enabled); }
  vmark_core_status Fetch(void* initiator, const char* filter) {
    return vmark_api_broker_get_targets_send(initiator, "broker", filter, &categories.list,
                                             &identifiers.list, &enabled);
  }
  std::vector<std::string> Addresses() const {
    std::vector<std::string> addresses;
    const auto c = categories.Get();
    const auto i = identifiers.Get();
    for (std::size_t k = 0; k < c.size() && k < i.size(); ++k)
      addresses.push_back(c[k] + "/" + i[k] + (*enabled[k] != 0 ? "" : " (disabled)"));
    return addresses;
  }
};

struct Announced {
  std::mutex mutex;
  std::vector<std::string> addresses;  // Guarded by mutex.
  bool Has(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
  }
};

void NewTarget(const char* category, const char* identifier, unsigned char enabled, void* context) {
  auto* seen = static_cast<Announced*>(context);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->addresses.push_back(std::string(category) + "/" + identifier + (enabled ? "" : " off"));
}

TEST_F(CrossProcessTest, BrokerServesItsOwnTargets) {
  Spawn({"--serve-broker"});
  void* broker = nullptr;
  ASSERT_EQ(vmark_api_broker_initiator_init(nullptr, &broker, 1, nullptr), 0);
  Announced announced;
  vmark_api_broker_new_target_register_event_handler(broker, &NewTarget, &announced);
  unsigned int major = 0;
  unsigned int minor = 0;
  ASSERT_TRUE(WaitUntil([&] {
    return vmark_api_broker___get_target_version___send(broker, "broker", &major, &minor) == 0;
  }));
  EXPECT_EQ(minor, 2u);
  {
    Targets all;
    ASSERT_EQ(all.Fetch(broker, ""), 0);
    EXPECT_EQ(all.Addresses(), (std::vector<std::string>{"broker/broker", "log/log"}));
    Targets log_only;
    ASSERT_EQ(log_only.Fetch(broker, "log"), 0);
    EXPECT_EQ(log_only.Addresses(), std::vector<std::string>{"log/log"});
    // Nothing matches: three empty lists, which the initiator refuses.
    Targets none;
    EXPECT_EQ(none.Fetch(broker, "lo"), 1);
  }

  // Every target that announces itself is published; the subscription needs
  // a moment to reach the broker, so peers come until one is seen.
  std::string seen_address;
  for (int peer = 0; peer < 20 && seen_address.empty(); ++peer) {
    const std::string identifier = "peer" + std::to_string(peer);
    Spawn({"--serve-demo", identifier});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until && seen_address.empty()) {
      if (announced.Has("demo/" + identifier))
        seen_address = "demo/" + identifier;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_FALSE(seen_address.empty());
  ASSERT_TRUE(WaitUntil([&] {
    Targets attempt;
    if (attempt.Fetch(broker, "demo") != 0)
      return false;
    const auto addresses = attempt.Addresses();
    return std::find(addresses.begin(), addresses.end(), seen_address) != addresses.end();
  }));

  // enable_tcp: the broker listens on its TCP ports too, and answers the same
  // there; a second call changes nothing.
  EXPECT_EQ(vmark_api_broker_enable_tcp_send(broker, "broker"), 0);
  EXPECT_EQ(vmark_api_broker_enable_tcp_send(broker, "broker"), 0);
  EXPECT_EQ(vmark_api_broker_enable_tcp_send_with_timeout(broker, "nobody", 2000), 4);
  void* remote = nullptr;
  ASSERT_EQ(vmark_api_broker_initiator_init(nullptr, &remote, 0, "tcp://127.0.0.1"), 0);
  Targets local;
  Targets over_tcp;
  ASSERT_EQ(local.Fetch(broker, ""), 0);
  ASSERT_TRUE(WaitUntil([&] {
    Targets attempt;
    return attempt.Fetch(remote, "") == 0;
  }));
  ASSERT_EQ(over_tcp.Fetch(remote, ""), 0);
  EXPECT_EQ(over_tcp.Addresses(), local.Addresses());
  EXPECT_EQ(vmark_api_broker_initiator_deinit(remote), 0);
  EXPECT_EQ(vmark_api_broker_initiator_deinit(broker), 0);
}

TEST_F(CrossProcessTest, EnableTcpAnswersFourWhileAPortIsTaken) {
  const int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(6002);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  Spawn({"--serve-broker"});
  void* broker = nullptr;
  ASSERT_EQ(vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr), 0);
  unsigned int major = 0;
  unsigned int minor = 0;
  ASSERT_TRUE(WaitUntil([&] {
    return vmark_api_broker___get_target_version___send(broker, "broker", &major, &minor) == 0;
  }));
  EXPECT_EQ(vmark_api_broker_enable_tcp_send(broker, "broker"), 4);
  close(blocker);
  // Nothing stayed bound: all three ports come once the port is free (the
  // release of a port bound before the failure completes in the background).
  EXPECT_TRUE(WaitUntil([&] { return vmark_api_broker_enable_tcp_send(broker, "broker") == 0; }));
  EXPECT_EQ(vmark_api_broker_initiator_deinit(broker), 0);
}

struct Levels {
  std::mutex mutex;
  std::vector<std::string> events;  // Guarded by mutex.
};

void NewSettings(const char* tag, unsigned system, unsigned console, unsigned debug,
                 void* context) {
  auto* levels = static_cast<Levels*>(context);
  std::lock_guard<std::mutex> lock(levels->mutex);
  levels->events.push_back(std::string(tag) + " " + std::to_string(system) + " " +
                           std::to_string(console) + " " + std::to_string(debug));
}

struct Names {
  char* system = nullptr;
  char* console = nullptr;
  char* debug = nullptr;
  ~Names() {
    std::free(system);
    std::free(console);
    std::free(debug);
  }
  std::string Get(void* log, const char* tag) {
    std::free(system);
    std::free(console);
    std::free(debug);
    system = console = debug = nullptr;
    if (vmark_api_log_get_settings_send(log, "log", tag, &system, &console, &debug) != 0)
      return "<failed>";
    return std::string(system) + " " + console + " " + debug;
  }
};

TEST_F(CrossProcessTest, LogTargetKeepsLevelsAndProgramsFollowThem) {
  Spawn({"--serve-broker"});
  void* log = nullptr;
  ASSERT_EQ(vmark_api_log_initiator_init(nullptr, &log, 1, nullptr), 0);
  Levels levels;
  vmark_api_log_new_settings_register_event_handler(log, &NewSettings, &levels);
  unsigned int major = 0;
  unsigned int minor = 0;
  ASSERT_TRUE(WaitUntil(
      [&] { return vmark_api_log___get_target_version___send(log, "log", &major, &minor) == 0; }));
  EXPECT_EQ(minor, 4u);

  // A tag never seen: the defaults, created by the query.
  Names names;
  EXPECT_EQ(names.Get(log, "T1"), "err notset notset");
  unsigned int s = 0;
  unsigned int c = 0;
  unsigned int d = 0;
  EXPECT_EQ(vmark_api_log_get_settings_core_send(log, "log", "T1", &s, &c, &d), 0);
  EXPECT_EQ((std::vector<unsigned>{s, c, d}), (std::vector<unsigned>{3, 9, 9}));
  Strings tags;
  ASSERT_EQ(vmark_api_log_get_tags_send(log, "log", &tags.list), 0);
  const auto listed = tags.Get();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "T1"), listed.end());
  // The broker's own logging cookie asked for its levels when log/log came.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "VMARK_IPC"), listed.end());

  // Names are exact; a refused change stores nothing.
  EXPECT_EQ(vmark_api_log_set_settings_send(log, "log", "T1", "Debug", "info", "notset"), 1);
  EXPECT_EQ(vmark_api_log_set_settings_send(log, "log", "T1", "audit", "info", "notset"), 1);
  EXPECT_EQ(names.Get(log, "T1"), "err notset notset");

  // Accepted changes are stored and announced (repeated until the
  // subscription has reached the broker).
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(vmark_api_log_set_settings_send(log, "log", "T1", "debug", "info", "notset"), 0);
    std::lock_guard<std::mutex> lock(levels.mutex);
    return !levels.events.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(levels.mutex);
    EXPECT_EQ(levels.events.back(), "T1 7 6 9");
  }
  EXPECT_EQ(names.Get(log, "T1"), "debug info notset");
  // A tag without keys stores nothing but is still announced.
  EXPECT_EQ(vmark_api_log_set_settings_send(log, "log", "T2", "debug", "debug", "debug"), 0);
  EXPECT_EQ(names.Get(log, "T2"), "err notset notset");

  // A logging cookie of this process follows the levels of its own tag.
  void* cookie = nullptr;
  ASSERT_EQ(vmark_core_logging_init("crossproc", &cookie), 0);
  ASSERT_TRUE(WaitUntil([&] {
    Strings now;
    if (vmark_api_log_get_tags_send(log, "log", &now.list) != 0)
      return false;
    const auto t = now.Get();
    return std::find(t.begin(), t.end(), "crossproc") != t.end();
  }));
  int active = 1;
  EXPECT_EQ(vmark_core_logging_is_priority_active(cookie, VMARK_CORE_LOG_PRIORITY_INFO, &active),
            0);
  EXPECT_EQ(active, 0);
  ASSERT_TRUE(WaitUntil([&] {
    EXPECT_EQ(vmark_api_log_set_settings_send(log, "log", "crossproc", "err", "info", "notset"), 0);
    vmark_core_logging_is_priority_active(cookie, VMARK_CORE_LOG_PRIORITY_INFO, &active);
    return active == 1;
  }));
  // Another program's tag changes nothing here.
  EXPECT_EQ(vmark_api_log_set_settings_send(log, "log", "T1", "err", "notset", "notset"), 0);
  EXPECT_EQ(vmark_core_logging_deinit(cookie), 0);
  EXPECT_EQ(vmark_api_log_initiator_deinit(log), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--serve-broker") == 0)
    return ServeBroker();
  if (argc >= 3 && std::strcmp(argv[1], "--serve-demo") == 0)
    return ServeDemo(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
