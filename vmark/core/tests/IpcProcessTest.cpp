// The IPC across processes: a broker and a target in processes of their own
// on the fixed ipc endpoints (so these tests run isolated), the initiator here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "vmark/core/Ipc.h"

extern char** environ;

namespace {

using vmark::test::Text;
using vmark::test::WaitUntil;

// A running peer; closing its input ends it.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> all = {VMARK_IPC_PEER};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VMARK_IPC_PEER, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  ~Peer() { Stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // True once the peer printed "ready".
  bool Ready() {
    if (pid_ < 0)
      return false;
    std::string line;
    char c = 0;
    while (::read(output_, &c, 1) == 1 && c != '\n')
      line += c;
    return line == "ready";
  }
  void Stop() {
    if (input_ >= 0)
      ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (output_ >= 0)
      ::close(output_);
    output_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

class IpcProcessTest : public ::testing::Test {
 protected:
  IpcProcessTest() {
    EXPECT_TRUE(broker_.Ready());
    EXPECT_TRUE(target_.Ready());
    EXPECT_EQ(vmark_core_ipc_initiator_init(nullptr, nullptr, &initiator_), 0);
  }
  ~IpcProcessTest() override { vmark_core_ipc_deinit(initiator_); }

  // Sends until the target's echo comes back: the target's announcement may
  // reach the broker after the first commands (answered with status 4 then).
  std::string Exchange(const char* payload) {
    std::string answer;
    for (int attempt = 0; attempt < 100 && answer != payload; ++attempt) {
      const std::string uuid = "req-" + std::to_string(attempt);
      if (vmark_core_ipc_initiator_command_send(initiator_, "demo", "peer", uuid.c_str(),
                                                payload) != 0)
        return "";
      Text category, identifier, received_uuid, response;
      if (vmark::test::ReceiveResponse(initiator_, category, identifier, received_uuid, response) !=
          0)
        return "";
      EXPECT_EQ(received_uuid.str(), uuid);
      answer = response.str();
      if (answer != payload)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return answer;
  }

  Peer broker_{{"broker"}};
  Peer target_{{"target", "demo", "peer"}};
  void* initiator_ = nullptr;
};

TEST_F(IpcProcessTest, CommandReachesTargetInAnotherProcessAndResponseComesBack) {
  EXPECT_EQ(Exchange("{\"command\" : \"Echo\"}"), "{\"command\" : \"Echo\"}");
  // The address is known now: a second exchange succeeds at once.
  Text category, identifier, uuid, response;
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator_, "demo", "peer", "again", "{}"), 0);
  ASSERT_EQ(vmark::test::ReceiveResponse(initiator_, category, identifier, uuid, response), 0);
  EXPECT_EQ(category.str(), "demo");
  EXPECT_EQ(identifier.str(), "peer");
  EXPECT_EQ(uuid.str(), "again");
}

TEST_F(IpcProcessTest, EventsOfTheOtherProcessReachTheSubscriber) {
  ASSERT_EQ(Exchange("{}"), "{}");
  ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator_, "demo"), 0);
  Text category, payload;
  ASSERT_TRUE(WaitUntil([&] {
    Exchange("{\"event\" : \"Echoed\"}");
    return vmark_core_ipc_initiator_event_receive(initiator_, 0, &category, &payload) == 0;
  }));
  EXPECT_EQ(category.str(), "demo");
  EXPECT_EQ(payload.str().substr(0, 1), "{");
}

TEST_F(IpcProcessTest, ResponseWaitTimesOutWhenTheTargetHasGone) {
  ASSERT_EQ(Exchange("{}"), "{}");
  target_.Stop();
  // The broker still routes to the departed target's connection; nothing
  // answers, and the wait ends with 4.
  ASSERT_EQ(vmark_core_ipc_initiator_command_send(initiator_, "demo", "peer", "lost", "{}"), 0);
  Text a, b, c, d;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vmark_core_ipc_initiator_response_receive(initiator_, 300, &a, &b, &c, &d), 4);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

}  // namespace

TEST_F(IpcProcessTest, CommandOfAThreadThatEndsRightAfterSendingStillArrives) {
  ASSERT_EQ(Exchange("{}"), "{}");
  ASSERT_EQ(vmark_core_ipc_initiator_event_subscribe(initiator_, "demo"), 0);
  Text category, payload;
  ASSERT_TRUE(WaitUntil([&] {
    Exchange("{\"event\" : \"Probe\"}");
    return vmark_core_ipc_initiator_event_receive(initiator_, 0, &category, &payload) == 0;
  }));
  while (vmark_core_ipc_initiator_event_receive(initiator_, 0, &category, &payload) == 0) {
  }

  // The target publishes every command it gets as an event: the commands of
  // threads that end at once must all show up.
  constexpr int kThreads = 20;
  for (int i = 0; i < kThreads; ++i) {
    std::thread sender([&, i] {
      const std::string command = "{\"fire\" : " + std::to_string(i) + "}";
      EXPECT_EQ(
          vmark_core_ipc_initiator_command_send(initiator_, "demo", "peer", "f", command.c_str()),
          0);
    });
    sender.join();
  }
  int fired = 0;
  EXPECT_TRUE(WaitUntil([&] {
    Text c, p;
    if (vmark_core_ipc_initiator_event_receive(initiator_, 0, &c, &p) == 0 &&
        p.str().find("fire") != std::string::npos)
      ++fired;
    return fired == kThreads;
  })) << fired
      << " of " << kThreads;
}
