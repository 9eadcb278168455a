// The settings server object in this process (no daemon): its shutdown
// order and its worker pool. Runs inside scripts/isolate: the socket is the
// system's fixed one.

#include "tavik/settings/server/TavikSettingsServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "SettingsTestSupport.h"
#include "tavik/core/Logger.h"

namespace tavik::settings::server {
namespace {

using Clock = std::chrono::steady_clock;
using settings::testing::WaitFor;

class Peer {
 public:
  Peer() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, "/tmp/sockets/tavik-settings-server", sizeof(addr.sun_path) - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~Peer() { ::close(fd_); }
  bool Connected() const { return connected_; }
  void Send(const std::string& text) {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // Everything up to and including the line ".", or "<closed>".
  std::string Reply() {
    std::string text;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (text.size() < 2 || text.compare(text.size() - 2, 2, ".\n") != 0) {
      pollfd pfd{fd_, POLLIN, 0};
      if (Clock::now() > end || ::poll(&pfd, 1, 100) < 0) {
        return text + "<timeout>";
      }
      if (pfd.revents == 0) {
        continue;
      }
      char chunk[1024];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        return text + "<closed>";
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(TavikSettingsServerTest, StopsAcceptingOnSigtermButServesOpenConnectionsUntilDestroyed) {
  char pattern[] = "/tmp/settings-server-object.XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  settings::testing::LogCapture capture;

  auto server = std::make_unique<TavikSettingsServer>(
      settings::testing::Ini("[TavikSettingsServer]\nDataDir = " + dir +
                             "\nStartupScriptsDir = " + dir + "/none\n"),
      false);
  std::thread runner([&] { server->Run(); });

  std::unique_ptr<Peer> first;
  ASSERT_TRUE(WaitFor([&] {
    first = std::make_unique<Peer>();
    return first->Connected();
  }));
  Peer second;
  ASSERT_TRUE(second.Connected());
  first->Send("merge\n[g]\nk = 1\n.\nget delimited\ng\n.\n");
  EXPECT_EQ(first->Reply(), "data\n[g]\nk = 1\n\n.\n");
  second.Send("get delimited\ng\n.\n");
  EXPECT_EQ(second.Reply(), "data\n[g]\nk = 1\n\n.\n");

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  runner.join();
  struct sigaction action {};
  ::sigaction(SIGTERM, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);

  // Open connections are still served; new ones are not accepted.
  second.Send("get delimited\ng\n.\n");
  EXPECT_EQ(second.Reply(), "data\n[g]\nk = 1\n\n.\n");
  EXPECT_FALSE(Peer().Connected());

  server->PruneConnections();
  EXPECT_TRUE(capture.Contains("Pruned 0 connections, 2 remaining"));

  server.reset();
  EXPECT_EQ(first->Reply(), "<closed>");
  EXPECT_EQ(second.Reply(), "<closed>");
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

std::size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(TavikSettingsServerTest, WorkersOfClosedConnectionsEnd) {
  char pattern[] = "/tmp/settings-server-object.XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  settings::testing::LogCapture capture;
  auto server = std::make_unique<TavikSettingsServer>(
      settings::testing::Ini("[TavikSettingsServer]\nDataDir = " + dir +
                             "\nStartupScriptsDir = " + dir + "/none\n"),
      false);
  std::thread runner([&] { server->Run(); });
  std::unique_ptr<Peer> first;
  ASSERT_TRUE(WaitFor([&] {
    first = std::make_unique<Peer>();
    return first->Connected();
  }));
  first->Send("merge\n[g]\nk = 1\n.\nget delimited\ng\n.\n");
  EXPECT_EQ(first->Reply(), "data\n[g]\nk = 1\n\n.\n");
  first.reset();
  const std::size_t before = ThreadCount();
  {
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 100; ++i) {
      peers.push_back(std::make_unique<Peer>());
      ASSERT_TRUE(peers.back()->Connected());
    }
    for (auto& peer : peers) {
      peer->Send("get delimited\ng\n.\n");
      EXPECT_EQ(peer->Reply(), "data\n[g]\nk = 1\n\n.\n");
    }
    // The first connection's worker waits for the next one.
    EXPECT_GE(ThreadCount(), before + 99);
  }
  // A few workers wait for the next connection; the others end and are
  // deleted while the server runs.
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before + 4; })) << ThreadCount();
  EXPECT_TRUE(WaitFor([&] { return capture.Contains(", 4 remaining"); }));
  Peer later;
  later.Send("get delimited\ng\n.\n");
  EXPECT_EQ(later.Reply(), "data\n[g]\nk = 1\n\n.\n");

  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  runner.join();
  server.reset();
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace tavik::settings::server
