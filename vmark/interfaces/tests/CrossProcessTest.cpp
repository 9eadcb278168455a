// The generated API between processes: a broker process on the fixed ipc
// endpoints, a demo service process, and this process as initiator. Runs
// inside scripts/isolate. The same executable serves as the two peers
// (--serve-broker, --serve-demo).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vmark/core/IpcBroker.h"
#include "vmark/interfaces/broker_initiator.h"
#include "vmark/interfaces/demo_initiator.h"
#include "vmark/interfaces/demo_target.h"
#include "vmark/interfaces/log_initiator.h"

extern char** environ;

namespace {

constexpr auto kWait = std::chrono::seconds(15);

template <typename F>
bool WaitUntil(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--serve-broker") == 0)
    return ServeBroker();
  if (argc >= 3 && std::strcmp(argv[1], "--serve-demo") == 0)
    return ServeDemo(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
