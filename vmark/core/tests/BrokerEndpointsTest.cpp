// Runs inside scripts/isolate: the broker binds its fixed ipc endpoints under
// a private /tmp and its fixed TCP ports in a private network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSockets.h"
#include "vmark/core/IpcBroker.h"

namespace {

using vmark::core::IpcBroker;
using vmark::test::MakeSocket;
using vmark::test::ReceiveFrames;
using vmark::test::SendFrames;
using Frames = std::vector<std::string>;

// Listens on a loopback-wide TCP port, as another program would.
class PortHolder {
 public:
  explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(fd_, 1) == 0;
  }
  ~PortHolder() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

class BrokerEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (fixed endpoints and ports)";
    }
    context_ = vmark::core::context::getContext();
  }
  void TearDown() override {
    sockets_.clear();
    IpcBroker::Destroy();
    if (context_ != nullptr)
      vmark::core::context::freeContext();
  }

  zmq::socket_t& Connect(zmq::socket_type type, const std::string& endpoint) {
    sockets_.push_back(MakeSocket(*context_, type));
    sockets_.back().connect(endpoint);
    return sockets_.back();
  }

  // A target announced on the endpoint, a command routed to it and answered.
  void ExpectRoundTrip(const std::string& target_endpoint, const std::string& initiator_endpoint) {
    zmq::socket_t& target = Connect(zmq::socket_type::dealer, target_endpoint);
    SendFrames(target, {"", "RDY", "demo/tcp", "", "", ""});
    zmq::socket_t& initiator = Connect(zmq::socket_type::dealer, initiator_endpoint);
    // The ready message and the command take different connections: retry
    // the command until the target is known.
    std::optional<Frames> command;
    const auto deadline = std::chrono::steady_clock::now() + vmark::test::kDeadline;
    while (!command && std::chrono::steady_clock::now() < deadline) {
      if (IpcBroker::Instance()->IpcToZmq("demo/tcp").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      SendFrames(initiator, {"", "CMD", "demo/tcp", "", "u1", R"({"command":"c"})"});
      command = ReceiveFrames(target);
    }
    ASSERT_TRUE(command);
    SendFrames(target, {"", "RSP", (*command)[2], "", "u1", "{}"});
    auto response = ReceiveFrames(initiator);
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, (Frames{"", "RSP", "demo/tcp", "", "u1", "{}"}));
  }

  zmq::context_t* context_ = nullptr;
  std::list<zmq::socket_t> sockets_;
};

TEST_F(BrokerEndpointsTest, NeedsTheSocketDirectoryAndStartsOnceItExists) {
  std::filesystem::remove_all("/tmp/sockets");
  try {
    IpcBroker::Instance()->Run(false);
    FAIL() << "Run without /tmp/sockets succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "new zmq failed");
  }
  EXPECT_FALSE(IpcBroker::Instance()->InProc());
  EXPECT_THROW(IpcBroker::Instance()->EnableTcp(), std::runtime_error);  // idle

  std::filesystem::create_directory("/tmp/sockets");
  IpcBroker::Instance()->Run(false);
  for (const char* name :
       {"vmark_init_router.ipc", "vmark_init_pub.ipc", "vmark_targ_router.ipc"}) {
    EXPECT_TRUE(std::filesystem::exists(std::string("/tmp/sockets/") + name)) << name;
  }
  ExpectRoundTrip(vmark::core::kTargRouterIpc, vmark::core::kInitRouterIpc);
}

TEST_F(BrokerEndpointsTest, TcpStaysClosedUntilEnabledAndBindsAllOrNone) {
  IpcBroker::Instance()->Run(false);
  {
    // Closed: another program may take the ports.
    PortHolder probe(6001);
    EXPECT_TRUE(probe.bound());
  }
  {
    PortHolder taken(6002);
    ASSERT_TRUE(taken.bound());
    EXPECT_THROW(IpcBroker::Instance()->EnableTcp(), zmq::error_t);
    // The port bound before the failing one is released again (ZeroMQ
    // closes a listener on its I/O thread, so shortly after the call).
    bool released = false;
    const auto deadline = std::chrono::steady_clock::now() + vmark::test::kDeadline;
    while (!released && std::chrono::steady_clock::now() < deadline) {
      released = PortHolder(6001).bound();
      if (!released)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(released);
  }
  IpcBroker::Instance()->EnableTcp();
  EXPECT_NO_THROW(IpcBroker::Instance()->EnableTcp());  // already open: nothing to do
  PortHolder probe(6003);
  EXPECT_FALSE(probe.bound());
  ExpectRoundTrip("tcp://127.0.0.1:6003", "tcp://127.0.0.1:6001");

  // The ipc endpoints stay served beside the TCP ones.
  zmq::socket_t& initiator = Connect(zmq::socket_type::dealer, vmark::core::kInitRouterIpc);
  SendFrames(initiator, {"", "CMD", "demo/none", "", "u2", R"({"command":"c"})"});
  auto answer = ReceiveFrames(initiator);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[5], R"({ "response" : "c", "status" : 4 })");
}

}  // namespace
