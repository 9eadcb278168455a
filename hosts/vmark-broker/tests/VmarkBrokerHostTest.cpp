// Runs inside scripts/isolate: starts the broker program on its fixed ipc
// endpoints and drives it from Python with raw ZeroMQ sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::seconds(20);

// The peers: a target, an initiator and a subscriber, each a raw socket.
constexpr char kPeerScript[] = R"PY(
import json, sys, time, zmq

ctx = zmq.Context()
def sock(kind, endpoint):
    s = ctx.socket(kind)
    s.setsockopt(zmq.LINGER, 0)
    s.setsockopt(zmq.RCVTIMEO, 10000)
    s.connect(endpoint)
    return s

target = sock(zmq.DEALER, "ipc:///tmp/sockets/vmark_targ_router.ipc")
init = sock(zmq.DEALER, "ipc:///tmp/sockets/vmark_init_router.ipc")
sub = sock(zmq.SUB, "ipc:///tmp/sockets/vmark_init_pub.ipc")
sub.setsockopt(zmq.SUBSCRIBE, b"demo/")

def expect(actual, wanted, what):
    if actual != wanted:
        print("%s: got %r, wanted %r" % (what, actual, wanted))
        sys.exit(1)

# Unknown target: the broker answers itself.
init.send_multipart([b"", b"CMD", b"demo/py", b"", b"u0", b'{"command":"hello"}'])
expect(init.recv_multipart(),
       [b"", b"RSP", b"demo/py", b"", b"u0", b'{ "response" : "hello", "status" : 4 }'],
       "unknown target")

# Malformed messages change nothing.
init.send_multipart([b"", b"CMD", b"demo/py"])
target.send_multipart([b"", b"BAD", b"demo/py", b"", b"", b""])

target.send_multipart([b"", b"RDY", b"demo/py", b"", b"", b""])
# Until the ready message is handled, commands get error answers: each try
# has its own request id, and only the answer to the routed one counts.
deadline = time.time() + 10
attempt = 0
while True:
    attempt += 1
    init.send_multipart([b"", b"CMD", b"demo/py", b"", b"u1-%d" % attempt, b'{"command":"hello"}'])
    if target.poll(200):
        break
    if time.time() > deadline:
        print("command never reached the target")
        sys.exit(1)
frames = target.recv_multipart()
expect(frames[1], b"CMD", "command type")
expect(len(frames[2]), 5, "initiator identity length")
expect(frames[2][0], 0, "initiator identity first byte")
expect(json.loads(frames[5]), {"command": "hello"}, "command payload")

target.send_multipart([b"", b"RSP", frames[2], b"", frames[4], b'{"response":"hello","status":0}'])
while True:
    reply = init.recv_multipart()
    if reply[4] == frames[4]:
        break
expect(reply, [b"", b"RSP", b"demo/py", b"", frames[4], b'{"response":"hello","status":0}'],
       "response")

deadline = time.time() + 10
while True:
    target.send_multipart([b"", b"EVT", b"demo/py", b"", b"", b'{"event":"tick"}'])
    if sub.poll(200):
        break
    if time.time() > deadline:
        print("event never published")
        sys.exit(1)
expect(sub.recv_multipart(), [b"demo/py", b"", b"EVT", b"demo/py", b"", b"", b'{"event":"tick"}'],
       "event")
print("ok")
)PY";

class VmarkBrokerHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (fixed ipc endpoints)";
    }
    dir_ = fs::temp_directory_path() / ("vmark-broker-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (notify_fd_ >= 0)
      ::close(notify_fd_);
    if (!dir_.empty())
      fs::remove_all(dir_);
  }

  void StartBroker() {
    const std::string notify_path = (dir_ / "notify").string();
    notify_fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(notify_fd_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, notify_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(notify_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", notify_path.c_str(), 1);
    char* argv[] = {const_cast<char*>(VMARK_BROKER_PROGRAM), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, VMARK_BROKER_PROGRAM, nullptr, nullptr, argv, environ), 0);
    ::unsetenv("NOTIFY_SOCKET");
  }

  // Waits for a notification that holds the text.
  bool WaitForNotify(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd item{notify_fd_, POLLIN, 0};
      if (::poll(&item, 1, 100) <= 0)
        continue;
      char buffer[512];
      const ssize_t n = ::recv(notify_fd_, buffer, sizeof buffer - 1, 0);
      if (n > 0 &&
          std::string(buffer, static_cast<std::size_t>(n)).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // The broker's exit status after SIGTERM, or -1 when it does not end.
  int Terminate() {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int notify_fd_ = -1;
};

TEST_F(VmarkBrokerHostTest, RoutesForPeersInOtherProcessesAndStopsOnSigterm) {
  fs::remove_all("/tmp/sockets");  // the program makes the directory itself
  StartBroker();
  ASSERT_TRUE(WaitForNotify("READY=1"));

  const fs::path script = dir_ / "peers.py";
  std::ofstream(script) << kPeerScript;
  const std::string command = std::string(TAVIK_PYTHON) + " " + script.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, "ok\n");

  EXPECT_EQ(Terminate(), 0);
}

}  // namespace
