#include "tavik/inet/TcpSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "SocketTestUtil.h"
#include "tavik/inet/IpAddr.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/inet/SocketException.h"

// These tests run in a private mount and network namespace (tmpfs over /tmp):
// they use /tmp/sockets and fixed addresses freely.

namespace tavik::osa {
namespace {

using testing::CatchSocketException;
using testing::SignalCounter;
using testing::WaitFor;

TEST(IpAddrTest, ParsesHostPortAndBracketForms) {
  const struct {
    const char* text;
    const char* ipv4;
    const char* ipv6;
    uint16_t port;
  } kCases[] = {
      {"192.168.0.1:8080", "192.168.0.1", "", 8080},
      {"[fe80::1]:554", "", "fe80::1", 554},
      {"[fe80::1]", "", "fe80::1", 0},
      {"fe80::1", "", "fe80::1", 0},
      {"[fe80::1", "", "", 0},
      {"10.0.0.1/24", "10.0.0.1", "", 24},
      {"camera-name", "camera-name", "", 0},
      {"a-host-name-16ch", "", "", 0},
      {"a-host-name-16ch:80", "", "", 80},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    _ipaddr_t addr(c.text);
    EXPECT_STREQ(addr.ipv4, c.ipv4);
    EXPECT_STREQ(addr.ipv6, c.ipv6);
    EXPECT_EQ(addr.GetPort(), c.port);
  }
}

TEST(IpAddrTest, SlotsAreIndependentAndGetAddrPrefersIpv4) {
  _ipaddr_t addr;
  EXPECT_EQ(addr.GetAddr(), nullptr);
  addr.SetAddr("[ff02::c]:1900");
  EXPECT_STREQ(addr.GetAddr(), "ff02::c");
  addr.SetAddr("239.255.255.250");
  EXPECT_STREQ(addr.GetAddr(), "239.255.255.250");
  EXPECT_STREQ(addr.ipv6, "ff02::c");
  EXPECT_EQ(addr.GetPort(), 1900);
  addr.SetAddr(nullptr);
  EXPECT_STREQ(addr.GetAddr(), "239.255.255.250");
}

TEST(NetworkUtilsTest, ClassifiesAddresses) {
  const struct {
    const char* text;
    int family;
    bool multicast;
  } kCases[] = {
      {"239.255.255.250", AF_INET, true},
      {"224.0.0.1", AF_INET, true},
      {"240.0.0.1", AF_INET, false},
      {"192.168.1.1", AF_INET, false},
      {"FF02::C", AF_INET6, true},
      {"ff05::1:3", AF_INET6, true},
      {"fe80::1", AF_INET6, false},
      {"::1", AF_INET6, false},
      {"camera", 0, false},
      {"", 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NetworkUtils::IpAddressFamily(c.text), c.family);
    EXPECT_EQ(NetworkUtils::IsMulticastAddress(c.text), c.multicast);
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(TcpSocketTest, LocalNamesMapUnderSocketDirectory) {
  const struct {
    const char* name;
    const char* path;
  } kCases[] = {
      {"vorlan-server", "/tmp/sockets/vorlan-server"},
      {"/tmp/sockets/x", "/tmp/sockets/x"},
      {"a/b", "/tmp/sockets/a/b"},
      {"/var/run/x", "/tmp/sockets//var/run/x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      TcpSocket listener(c.name, 0);
      EXPECT_EQ(listener.GetLocalAddress(), c.path);
      EXPECT_EQ(listener.GetFamily(), AF_UNIX);
      EXPECT_EQ(listener.GetLocalPort(), 0);
      EXPECT_TRUE(S_ISSOCK(ModeOf(c.path)));
      EXPECT_EQ(ModeOf(c.path) & 07777, 0660u);
    }
    // Closing the listening side removes its socket file.
    EXPECT_NE(access(c.path, F_OK), 0);
  }
}

// errno of a connect to `path` by a child running as user and group nobody
// (65534), 0 when it connects.
int ConnectAsNobody(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(255);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    _exit(result == 0 ? 0 : errno);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TcpSocketTest, LocalServicesRefuseOtherUsers) {
  const struct {
    const char* group;
    gid_t gid;
  } kCases[] = {{"", 0}, {"nogroup", 65534}, {"4321", 4321}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.group);
    ASSERT_EQ(setenv("TAVIK_SOCKET_GROUP", c.group, 1), 0);
    const mode_t old = umask(0);
    TcpSocket listener("private-service", 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(lstat("/tmp/sockets/private-service", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, c.gid);
    if (c.gid == 0) {
      EXPECT_EQ(ConnectAsNobody("/tmp/sockets/private-service"), EACCES);
    }
  }
  ASSERT_EQ(setenv("TAVIK_SOCKET_GROUP", "no-such-group-here", 1), 0);
  EXPECT_EQ(CatchSocketException([] { TcpSocket listener("private-service", 0); }).GetError(),
            SocketException::kRequestError);
  unsetenv("TAVIK_SOCKET_GROUP");
}

TEST(TcpSocketTest, CreatesDirectoriesWithFixedModeWhateverTheUmask) {
  const mode_t old = umask(0);
  {
    TcpSocket listener("m/n/server", 0);
    EXPECT_EQ(ModeOf("/tmp/sockets/m") & 07777, 0755u);
    EXPECT_EQ(ModeOf("/tmp/sockets/m/n") & 07777, 0755u);
  }
  umask(old);
}

TEST(TcpSocketTest, RefusesLinkedSocketDirectory) {
  ASSERT_EQ(mkdir("/tmp/elsewhere", 0777), 0);
  ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/sockets/linked"), 0);
  for (bool connect_side : {false, true}) {
    SCOPED_TRACE(connect_side);
    SocketException e = CatchSocketException([&] {
      if (connect_side) {
        TcpSocket client;
        client.Connect("linked/service", 0, 1);
      } else {
        TcpSocket listener("linked/service", 0);
      }
    });
    EXPECT_EQ(e.GetError(), SocketException::kRequestError);
  }
  EXPECT_NE(access("/tmp/elsewhere/service", F_OK), 0);
}

TEST(TcpSocketTest, ListeningSideReplacesOnlyStaleSockets) {
  {
    FILE* f = fopen("/tmp/sockets/plain-file", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  SocketException e = CatchSocketException([] { TcpSocket listener("plain-file", 0); });
  EXPECT_EQ(e.GetError(), SocketException::kAddressError);
  // A local socket is named by its path.
  EXPECT_STREQ(e.what(),
               "Unable to bind socket to /tmp/sockets/plain-file:0 -- Address already in use (98)");
  EXPECT_TRUE(S_ISREG(ModeOf("/tmp/sockets/plain-file")));

  // A socket file left behind by an earlier run is replaced.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/tmp/sockets/stale");
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  close(stale);
  TcpSocket listener("stale", 0);
  EXPECT_EQ(listen(listener.getHandle(), 1), 0);
}

TEST(TcpSocketTest, RefusesLongOrUnprintableNames) {
  const std::string base = "/tmp/sockets/";
  const std::string fits(107 - base.size(), 'n');
  EXPECT_NO_THROW(TcpSocket listener(fits.c_str(), 0));

  const struct {
    std::string name;
    const char* message;
  } kCases[] = {
      {fits + "n", "Address Too Long"},
      {"tab\tname", "Address Contains Invalid Character"},
      {"high\x80name", "Address Contains Invalid Character"},
      {"del\x7fname", "Address Contains Invalid Character"},
      // The length is tested first.
      {fits + "\t", "Address Too Long"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SocketException e = CatchSocketException([&] { TcpSocket listener(c.name.c_str(), 0); });
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.GetError(), SocketException::kRequestError);
    SocketException e2 = CatchSocketException([&] {
      TcpSocket client;
      client.Connect(c.name.c_str(), 0, 1);
    });
    EXPECT_STREQ(e2.what(), c.message);
  }
}

TEST(TcpSocketTest, WildcardAndLinkLocalHosts) {
  // The namespace has only loopback addresses: no IPv6 is configured.
  TcpSocket any("::", 0);
  EXPECT_EQ(any.GetLocalAddress(), "0.0.0.0");
  EXPECT_EQ(any.GetFamily(), AF_INET);
  EXPECT_NE(any.GetLocalPort(), 0);

  // A link-local address gets the wired interface as scope; there is no
  // such interface here, so the text names a local socket, under the name as
  // given, where a client connecting to the same text finds it.
  TcpSocket link_local("fe80::1", 0);
  EXPECT_EQ(link_local.GetLocalAddress(), "/tmp/sockets/fe80::1");
  ASSERT_EQ(listen(link_local.getHandle(), 1), 0);
  TcpSocket client;
  EXPECT_NO_THROW(client.Connect("fe80::1", 0, 2));

  SocketException e = CatchSocketException([] { TcpSocket scoped("FE80::1%lo", 0); });
  EXPECT_EQ(e.GetError(), SocketException::kAddressError);
  EXPECT_EQ(std::string(e.what()).rfind("Unable to bind socket to FE80::1%lo:0 -- ", 0), 0u)
      << e.what();
}

TEST(TcpSocketTest, ConnectFailures) {
  {
    TcpSocket client;
    SocketException e = CatchSocketException([&] { client.Connect("nobody-listens", 0, 5); });
    EXPECT_STREQ(e.what(), "connect failed: errno(2): No such file or directory");
    EXPECT_EQ(e.GetError(), SocketException::kSystemError);
  }
  {
    TcpSocket client;
    SocketException e = CatchSocketException([&] { client.Connect("127.0.0.1", 1, 2); });
    const std::string text = e.what();
    // Loopback refuses either at once or after the wait.
    if (e.GetError() == SocketException::kTimeout) {
      EXPECT_EQ(text, "Timeout: Failed to establish connection to 127.0.0.1:1 after 2 seconds");
    } else {
      EXPECT_EQ(text, "connect failed: errno(111): Connection refused");
    }
  }
  {
    TcpSocket not_connected;
    SocketException e = CatchSocketException([&] { not_connected.Send("x", 1); });
    EXPECT_STREQ(e.what(), "Socket Not Connected");
    EXPECT_EQ(e.GetError(), SocketException::kRequestError);
  }
}

TEST(TcpSocketTest, ConnectToSilentListenerTimesOut) {
  // A listener whose queue is full answers no further handshakes.
  TcpSocket listener("127.0.0.1", 0);
  ASSERT_EQ(listen(listener.getHandle(), 0), 0);
  const uint16_t port = listener.GetLocalPort();
  std::vector<std::unique_ptr<TcpSocket>> fillers;
  for (int i = 0; i < 8; ++i) {
    auto filler = std::make_unique<TcpSocket>();
    try {
      filler->Connect("127.0.0.1", port, 1);
    } catch (const SocketException& e) {
      ASSERT_EQ(e.GetError(), SocketException::kTimeout) << e.what();
      SUCCEED();
      EXPECT_EQ(std::string(e.what()), "Timeout: Failed to establish connection to 127.0.0.1:" +
                                           std::to_string(port) + " after 1 seconds");
      return;
    }
    fillers.push_back(std::move(filler));
  }
  FAIL() << "every connect completed";
}

// Receives until `expected` bytes came or the peer closed; returns the count.
std::size_t ReceiveAll(TcpSocket& socket, std::size_t expected) {
  std::size_t got = 0;
  char chunk[65536];
  while (got < expected) {
    const int n = socket.Recv(chunk, sizeof(chunk), 20);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A connected TCP pair over loopback.
struct TcpPair {
  TcpSocket listener{"127.0.0.1", 0};
  std::unique_ptr<TcpSocket> client = std::make_unique<TcpSocket>();
  std::unique_ptr<TcpSocket> server;

  TcpPair() {
    EXPECT_EQ(listen(listener.getHandle(), 4), 0);
    client->Connect("127.0.0.1", listener.GetLocalPort(), 5);
    int fd = -1;
    EXPECT_TRUE(
        WaitFor([&] { return (fd = accept(listener.getHandle(), nullptr, nullptr)) >= 0; }));
    server = std::make_unique<TcpSocket>(static_cast<SOCKET>(fd), 0, nullptr);
  }
};

TEST(TcpSocketTest, ExchangesDataAndReportsPeers) {
  TcpPair pair;
  EXPECT_EQ(pair.client->SendAll("hello", 5), 5);
  char buf[16] = {};
  EXPECT_EQ(pair.server->Peek(buf, sizeof(buf)), 5);
  std::memset(buf, 0, sizeof(buf));
  EXPECT_EQ(pair.server->Recv(buf, sizeof(buf), 5), 5);
  EXPECT_STREQ(buf, "hello");

  EXPECT_EQ(pair.server->GetRemoteAddress(), "127.0.0.1");
  sockaddr_in self = {};
  socklen_t len = sizeof(self);
  getsockname(pair.client->getHandle(), reinterpret_cast<sockaddr*>(&self), &len);
  EXPECT_EQ(pair.server->GetRemotePort(), ntohs(self.sin_port));
  EXPECT_EQ(pair.client->GetRemotePort(), pair.listener.GetLocalPort());

  // A large send is taken whole even though the socket fills up.
  const std::string big(1 << 20, 'z');
  std::thread reader([&] { EXPECT_EQ(ReceiveAll(*pair.server, big.size()), big.size()); });
  EXPECT_EQ(pair.client->SendAll(big.data(), static_cast<unsigned>(big.size())),
            static_cast<int>(big.size()));
  reader.join();

  pair.client.reset();
  EXPECT_EQ(pair.server->Recv(buf, sizeof(buf), 5), 0);
}

TEST(TcpSocketTest, ReceiveTimeoutAndStickyCancel) {
  TcpPair pair;
  char buf[8];
  SocketException timeout = CatchSocketException([&] { pair.server->Recv(buf, sizeof(buf), 0); });
  EXPECT_STREQ(timeout.what(), "Timeout");
  EXPECT_EQ(timeout.GetError(), SocketException::kTimeout);

  // A cancel from another thread wakes a waiting receive ...
  std::thread waiter([&] {
    SocketException e = CatchSocketException([&] { pair.server->Recv(buf, sizeof(buf), ~0u); });
    EXPECT_STREQ(e.what(), "Socket was closed");
    EXPECT_EQ(e.GetError(), SocketException::kSystemError);
  });
  pair.server->CancelRecv();
  waiter.join();
  // ... and stays in force, even with data queued.
  pair.client->SendAll("data", 4);
  for (int i = 0; i < 2; ++i) {
    SocketException e = CatchSocketException([&] { pair.server->Recv(buf, sizeof(buf), 5); });
    EXPECT_STREQ(e.what(), "Socket was closed");
  }
  // Sending is not affected.
  EXPECT_EQ(pair.server->Send("ok", 2), 2);
  EXPECT_EQ(pair.client->Recv(buf, sizeof(buf), 5), 2);
}

TEST(TcpSocketTest, InterruptedWaitIsReportedAsSelectFailure) {
  SignalCounter signals(SIGUSR1);

  TcpPair pair;
  std::atomic<bool> done{false};
  std::string message;
  int error = -1;
  std::thread waiter([&] {
    try {
      char buf[8];
      pair.server->Recv(buf, sizeof(buf), 30);
    } catch (const SocketException& e) {
      message = e.what();
      error = e.GetError();
    }
    done = true;
  });
  const pthread_t handle = waiter.native_handle();
  EXPECT_TRUE(WaitFor([&] {
    if (!done) {
      pthread_kill(handle, SIGUSR1);
    }
    return done.load();
  }));
  waiter.join();
  EXPECT_EQ(message, "select failed: errno(4): Interrupted system call");
  EXPECT_EQ(error, SocketException::kSystemError);
}

// A signal while a send waits for room is not a failure: the message goes
// out whole.
TEST(TcpSocketTest, InterruptedSendWaitGoesOn) {
  SignalCounter signals(SIGUSR1);

  TcpPair pair;
  const std::string big(4 << 20, 's');  // far more than the socket holds
  std::atomic<bool> done{false};
  int sent = 0;
  std::string failure;
  std::thread sender([&] {
    try {
      sent = pair.client->SendAll(big.data(), static_cast<unsigned>(big.size()));
    } catch (const SocketException& e) {
      failure = e.what();
    }
    done = true;
  });
  // Interrupt the waiting sender several times before reading anything.
  const int before = SignalCounter::Deliveries();
  EXPECT_TRUE(WaitFor([&] {
    if (!done) {
      pthread_kill(sender.native_handle(), SIGUSR1);
    }
    return done.load() || SignalCounter::Deliveries() >= before + 5;
  }));
  const std::size_t got = ReceiveAll(*pair.server, big.size());
  sender.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(sent, static_cast<int>(big.size()));
  EXPECT_EQ(got, big.size());
}

TEST(TcpSocketTest, LocalSocketConnectionsReportPaths) {
  TcpSocket listener("peer-test", 0);
  ASSERT_EQ(listen(listener.getHandle(), 4), 0);
  TcpSocket client;
  client.Connect("peer-test", 0, 5);
  EXPECT_EQ(client.GetFamily(), AF_UNIX);
  int fd = -1;
  ASSERT_TRUE(WaitFor([&] { return (fd = accept(listener.getHandle(), nullptr, nullptr)) >= 0; }));
  TcpSocket server(static_cast<SOCKET>(fd), 2000, nullptr);
  EXPECT_EQ(client.GetRemoteAddress(), "/tmp/sockets/peer-test");
  EXPECT_EQ(client.GetRemotePort(), 0);
  EXPECT_EQ(server.GetRemoteAddress(), "");
  EXPECT_EQ(server.GetLocalPort(), 0);

  // A full path is used unchanged by the client too.
  TcpSocket again;
  again.Connect("/tmp/sockets/peer-test", 0, 5);
  EXPECT_EQ(again.GetRemoteAddress(), "/tmp/sockets/peer-test");
}

TEST(TcpSocketTest, RejectsBadConstructorArguments) {
  SocketException family = CatchSocketException([] { TcpSocket s(uint16_t{AF_PACKET}); });
  EXPECT_STREQ(family.what(), "Invalid family passed to constructor");
  SocketException invalid =
      CatchSocketException([] { TcpSocket s(static_cast<SOCKET>(-1), 0, nullptr); });
  EXPECT_STREQ(invalid.what(), "Invalid socket passed to constructor");

  // A descriptor that is not connected is left to the caller.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  SocketException peer =
      CatchSocketException([&] { TcpSocket s(static_cast<SOCKET>(fd), 0, nullptr); });
  EXPECT_STREQ(peer.what(), "getpeername failed");
  EXPECT_EQ(close(fd), 0);
}

}  // namespace
}  // namespace tavik::osa
