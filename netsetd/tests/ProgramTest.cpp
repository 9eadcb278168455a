// The netsetd program on a private bus, with python3-dbus as the outside
// client: answers to Get and Set as exact texts, the change signals, and the
// process's start and end.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NetsetdTestSupport.h"
#include "TestBus.h"
#include "netsetd/Dhcp.h"

namespace netsetd {
namespace {

using tavik::testing::ChildProcess;

std::string ClientScript() {
  return std::string(TAVIK_SOURCE_DIR) + "/netsetd/tests/netsetd_bus_client.py";
}

// A datagram socket standing for the service manager (NOTIFY_SOCKET).
class NotifySocket {
 public:
  NotifySocket() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/tmp/program-notify.sock");
    ::unlink(address.sun_path);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setenv("NOTIFY_SOCKET", address.sun_path, 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }
  std::string Next() {
    char buffer[256];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? "<none>" : std::string(buffer, static_cast<std::size_t>(n));
  }
  // The notifications up to and including "READY=1", or up to the first
  // that does not come in time.
  std::vector<std::string> UntilReady() {
    std::vector<std::string> seen;
    for (;;) {
      char buffer[256];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) {
        return seen;
      }
      seen.emplace_back(buffer, static_cast<std::size_t>(n));
      if (seen.back() == "READY=1") {
        return seen;
      }
    }
  }

 private:
  int fd_ = -1;
};

class ProgramTest : public testing::NetsetdGround {
 protected:
  void SetUp() override {
    NetsetdGround::SetUp();
    ASSERT_TRUE(testing::MakeVethEth0());
    bus_ = std::make_unique<tavik::testing::PrivateBusDaemon>();
    web_.emplace("lighttpd-angel");
    ntp_.emplace("ntp-angel");
  }
  void TearDown() override {
    daemon_.reset();
    bus_.reset();
  }

  void StartDaemon() {
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{NETSETD_PROGRAM});
    // The first answer shows the daemon serves.
    ASSERT_EQ(Call("Get", R"({"settings":["[Settings]Apply"]})"),
              R"({"success":true,"errors":[],"[Settings]Apply":true})");
  }

  std::string Call(const std::string& method, const std::string& request) {
    ChildProcess client({TAVIK_PYTHON, ClientScript(), "call", bus_->address(), method, request});
    std::string line = client.ReadLine();
    client.Wait();
    return line;
  }

  // A listener for `count` signals, ready when returned.
  std::unique_ptr<ChildProcess> Watch(int count) {
    auto watcher = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_PYTHON, ClientScript(), "watch", bus_->address(), std::to_string(count)});
    EXPECT_EQ(watcher->ReadLine(), "ready");
    return watcher;
  }

  std::unique_ptr<tavik::testing::PrivateBusDaemon> bus_;
  std::unique_ptr<ChildProcess> daemon_;
  std::optional<testing::Angel> web_;
  std::optional<testing::Angel> ntp_;
};

TEST_F(ProgramTest, AnswersGetAndSetThroughTheBus) {
  StartDaemon();
  const struct {
    const char* method;
    const char* request;
    const char* answer;
  } cases[] = {
      {"Get", R"({"settings":["[NIC/eth0]MTU","[NIC/eth0]MTU"]})",
       R"({"success":true,"errors":[{"key":"[NIC/eth0]MTU","code":8,"msg":"Ignoring repeated get request for key"}],"[NIC/eth0]MTU":1500})"},
      {"Get", R"({"settings":["[No]Such","[Settings]Apply"]})",
       R"({"success":true,"errors":[{"key":"[No]Such","code":7,"msg":"Unknown key"}],"[Settings]Apply":true})"},
      {"Get", R"({"settings":["[TCP/Port]InUse","[NIC/eth0]MAC"]})",
       R"({"success":true,"errors":[],"[TCP/Port]InUse":null,"[NIC/eth0]MAC":"001122334455"})"},
      {"Get", R"({"settings":"[NIC/eth0]MTU"})",
       R"({"success":false,"errors":[{"code":2,"msg":"The provided JSON did not have a setting array"}]})"},
      {"Set", R"({"[NTP]Enabled":false,"[IPv4/Actual]Address":"192.168.7.7"})",
       R"({"success":false,"errors":[]})"},
      {"Set", R"({"[NTP]Enabled":false,"[Webserver/HTTP]Enabled":false})",
       R"({"success":false,"errors":[{"key":"[Webserver/HTTP]Enabled","code":10,"msg":"HTTP and HTTPS cannot both be disabled"},{"key":"[Webserver/HTTPS]Enabled","code":10,"msg":"HTTP and HTTPS cannot both be disabled"}]})"},
      {"Set", R"({"[No]Such":1,"[NTP]Enabled":false,"[Hostname]Domain":"example.com"})",
       R"({"success":true,"errors":[{"key":"[No]Such","code":7,"msg":"Could not set unknown setting"}]})"},
      {"Set", R"({"[Settings]Apply":false,"[NTP]Enabled":true})", R"({"success":true,"errors":[]})"},
      {"Get", R"({"settings":["[Settings]Apply","[NTP]Enabled"]})",
       R"({"success":true,"errors":[],"[Settings]Apply":false,"[NTP]Enabled":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.method, c.request), c.answer) << c.method << " " << c.request;
  }
}

TEST_F(ProgramTest, ManualIpv4AddressIsHeldAndSignalled) {
  StartDaemon();
  auto watcher = Watch(1);
  EXPECT_EQ(Call("Set", R"({"[IPv4/DHCP]Enabled":false,"[IPv4/Manual]Address":"192.168.7.10"})"),
            R"({"success":true,"errors":[]})");
  EXPECT_EQ(watcher->ReadLine(), "IPv4AddressChange 192.168.7.10");
  ChildProcess ip({"ip", "-4", "-o", "addr", "show", "dev", "eth0"});
  EXPECT_NE(ip.ReadLine().find("inet 192.168.7.10/"), std::string::npos);
}

TEST_F(ProgramTest, OneSetGivesIpv4ThenEachAddedAddress) {
  testing::Store("[IPv6]Enabled", "true");
  testing::Store("[IPv6/Stateful]Enabled", "false");
  StartDaemon();
  auto watcher = Watch(3);
  EXPECT_EQ(Call("Set", R"({"[IPv4/DHCP]Enabled":false,"[IPv4/Manual]Address":"192.168.7.10",)"
                        R"("[IPv6/Manual]Addresses":["2001:db8::5/64","2001:db8::6/64"]})"),
            R"({"success":true,"errors":[]})");
  EXPECT_EQ(watcher->ReadLine(), "IPv4AddressChange 192.168.7.10");
  EXPECT_EQ(watcher->ReadLine(), "IPv6AddressAdded 2001:db8::5");
  EXPECT_EQ(watcher->ReadLine(), "IPv6AddressAdded 2001:db8::6");
}

TEST_F(ProgramTest, MtuSetIsSignalled) {
  StartDaemon();
  auto watcher = Watch(1);
  EXPECT_EQ(Call("Set", R"({"[NIC/eth0]MTU":1400})"), R"({"success":true,"errors":[]})");
  EXPECT_EQ(watcher->ReadLine(), "MTUChange 1400");
  EXPECT_EQ(testing::ReadFile("/sys/class/net/eth0/mtu"), "1400\n");
}

TEST_F(ProgramTest, ReportsReadyDumpsOnUsr1AndEndsOnTermination) {
  NotifySocket notify;
  pid_t daemon = -1;
  char* argv[] = {const_cast<char*>(NETSETD_PROGRAM), nullptr};
  ASSERT_EQ(::posix_spawn(&daemon, NETSETD_PROGRAM, nullptr, nullptr, argv, environ), 0);
  // A veth's link mode cannot be set: the start-up apply fails, the daemon
  // serves all the same.
  EXPECT_EQ(notify.UntilReady(), (std::vector<std::string>{"ERRNO=5", "READY=1"}));
  EXPECT_EQ(Call("Get", R"({"settings":["[NIC/eth0]MAC"]})"),
            R"({"success":true,"errors":[],"[NIC/eth0]MAC":"001122334455"})");
  ASSERT_TRUE(testing::WaitUntil([] { return ::access(kDhcpv4PidFile, R_OK) == 0; }));
  const pid_t client = std::stoi(testing::ReadFile(kDhcpv4PidFile));
  ::kill(daemon, SIGUSR1);
  EXPECT_TRUE(testing::WaitUntil([] {
    return testing::ReadFile("/tmp/.netsetd/current_settings.txt")
               .find("[NIC/eth0]MAC = \"001122334455\"\n") != std::string::npos;
  }));
  ::kill(daemon, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(daemon, &status, 0), daemon);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(testing::WaitUntil([&] { return ::kill(client, 0) != 0; }));
}

TEST_F(ProgramTest, WithoutABusTheProcessFails) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/no-such-bus", 1);
  NotifySocket notify;
  ChildProcess daemon({NETSETD_PROGRAM});
  EXPECT_EQ(notify.Next(), "ERRNO=5");
  const int status = daemon.Wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace netsetd
