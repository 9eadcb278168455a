// The daemon's process frame in a child process: notifications to a test
// NOTIFY_SOCKET, the settings dump on SIGUSR1, the shutdown on SIGTERM that
// stops the DHCP client, and the refusal to run without a bus.

#include "netsetd/Daemon.h"

#include <gtest/gtest.h>
#include <linux/ethtool.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "NetsetdTestSupport.h"
#include "netsetd/Dhcp.h"
#include "netsetd/Link.h"

namespace netsetd {
namespace {

using testing::ReadFile;
using testing::WaitUntil;

int AcceptingIoctl(int, unsigned long, void* data) {
  auto* cmd = reinterpret_cast<ethtool_cmd*>(static_cast<ifreq*>(data)->ifr_data);
  if (cmd->cmd == ETHTOOL_GSET) {
    cmd->speed = 100;
    cmd->duplex = 1;
    cmd->supported = 0x2f;
  }
  return 0;
}

bool g_bus_up = true;

class DaemonTest : public testing::NetsetdGround {
 protected:
  void SetUp() override {
    NetsetdGround::SetUp();
    ASSERT_TRUE(testing::MakeVethEth0());
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(notify_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/tmp/notify.sock");
    ASSERT_EQ(::bind(notify_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{20, 0};
    ::setsockopt(notify_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setenv("NOTIFY_SOCKET", "/tmp/notify.sock", 1);
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(notify_);
    ::unsetenv("NOTIFY_SOCKET");
  }

  void Start(bool bus_up, bool settable_link) {
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      if (settable_link) {
        set_ethtool_ioctl_for_testing(AcceptingIoctl);
      }
      g_bus_up = bus_up;
      DaemonBus bus;
      bus.connect = [] { return g_bus_up; };
      bus.disconnect = [] {};
      bus.register_provider = [] { return true; };
      std::_Exit(netsetd_main(bus));
    }
  }

  std::string Notification() {
    char buffer[256];
    const ssize_t n = ::recv(notify_, buffer, sizeof buffer, 0);
    return n < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(n));
  }

  int Exit() {
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int notify_ = -1;
  pid_t child_ = -1;
};

TEST_F(DaemonTest, RunsUntilTerminatedAndStopsTheDhcpClient) {
  Start(true, true);
  ASSERT_EQ(Notification(), "READY=1");
  ASSERT_TRUE(WaitUntil([] { return ::access(kDhcpv4PidFile, R_OK) == 0; }));
  const pid_t client = std::stoi(ReadFile(kDhcpv4PidFile));

  ::kill(child_, SIGUSR1);
  ASSERT_TRUE(WaitUntil([] {
    return ReadFile("/tmp/.netsetd/current_settings.txt").find("[NIC/eth0]MTU = 1500\n") !=
           std::string::npos;
  }));
  EXPECT_EQ(ReadFile("/tmp/.netsetd/current_settings.txt").rfind("[Settings]Apply = true\n", 0),
            0u);

  ::kill(child_, SIGTERM);
  EXPECT_EQ(Exit(), 0);
  EXPECT_TRUE(WaitUntil([&] { return ::kill(client, 0) != 0; }));
}

TEST_F(DaemonTest, ClientThatEndsByItselfIsReaped) {
  Start(true, true);
  ASSERT_EQ(Notification(), "READY=1");
  ASSERT_TRUE(WaitUntil([] { return ::access(kDhcpv4PidFile, R_OK) == 0; }));
  const std::string proc = "/proc/" + testing::ReadFile(kDhcpv4PidFile);
  const std::string stat = proc.substr(0, proc.find('\n')) + "/stat";
  ASSERT_EQ(::access(stat.c_str(), F_OK), 0);
  ::kill(std::stoi(testing::ReadFile(kDhcpv4PidFile)), SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return ::access(stat.c_str(), F_OK) != 0; }));
  ::kill(child_, SIGTERM);
  EXPECT_EQ(Exit(), 0);
}

TEST_F(DaemonTest, FailedStartUpApplyIsReportedAndTheDaemonRunsOn) {
  Start(true, false);  // a veth's link mode cannot be set
  EXPECT_EQ(Notification(), "ERRNO=5");
  EXPECT_EQ(Notification(), "READY=1");
  ::kill(child_, SIGINT);
  EXPECT_EQ(Exit(), 0);
}

TEST_F(DaemonTest, WithoutABusItFails) {
  Start(false, true);
  EXPECT_EQ(Notification(), "ERRNO=5");
  EXPECT_NE(Exit(), 0);
  EXPECT_EQ(::access(kDhcpv4PidFile, F_OK), -1);
}

}  // namespace
}  // namespace netsetd
