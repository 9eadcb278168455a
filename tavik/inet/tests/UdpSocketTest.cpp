#include "tavik/inet/UdpSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SocketTestUtil.h"
#include "tavik/core/Delegate.h"
#include "tavik/inet/MulticastServer.h"
#include "tavik/inet/SocketException.h"
#include "tavik/inet/UdpServer.h"
#include "tavik/osa/TimeSpan.h"

// Run isolated: fixed ports, multicast routed to the loopback interface.

namespace tavik::osa {
namespace {

using testing::CatchSocketException;
using testing::WaitFor;

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

TEST(UdpSocketTest, ReportsSenderAndDestination) {
  UdpSocket receiver("127.0.0.1", 0, 0);
  UdpSocket sender("127.0.0.1", 0, 0);
  ASSERT_NE(receiver.GetLocalPort(), 0);
  EXPECT_EQ(sender.SendTo(Bytes("ping"), 4, "127.0.0.1", receiver.GetLocalPort()), 4);
  unsigned char buf[2] = {};
  UdpSocket::Info info;
  // A datagram longer than the buffer is cut.
  EXPECT_EQ(receiver.RecvFrom(buf, sizeof(buf), info, 10), 2);
  EXPECT_EQ(std::memcmp(buf, "pi", 2), 0);
  EXPECT_STREQ(info.source.ipv4, "127.0.0.1");
  EXPECT_EQ(info.source.port, sender.GetLocalPort());
  EXPECT_STREQ(info.destination.ipv4, "127.0.0.1");
  EXPECT_EQ(info.destination.port, receiver.GetLocalPort());
  EXPECT_STREQ(info.destination.ipv6, "");
}

TEST(UdpSocketTest, Ipv6SocketAlsoReceivesIpv4ThroughItsCompanion) {
  std::unique_ptr<UdpSocket> receiver;
  try {
    receiver = std::make_unique<UdpSocket>("::1", 0, 0);
  } catch (const SocketException& e) {
    GTEST_SKIP() << "no IPv6 loopback: " << e.what();
  }
  const uint16_t port = receiver->GetLocalPort();
  UdpSocket v6_sender("::1", 0, 0);
  UdpSocket v4_sender("127.0.0.1", 0, 0);
  v6_sender.SendTo(Bytes("six"), 3, "::1", port);
  unsigned char buf[16];
  UdpSocket::Info info;
  EXPECT_EQ(receiver->RecvFrom(buf, sizeof(buf), info, 10), 3);
  EXPECT_STREQ(info.source.ipv6, "::1");
  EXPECT_STREQ(info.destination.ipv6, "::1");
  EXPECT_STREQ(info.source.ipv4, "");

  v4_sender.SendTo(Bytes("four"), 4, "127.0.0.1", port);
  EXPECT_EQ(receiver->RecvFrom(buf, sizeof(buf), info, 10), 4);
  EXPECT_STREQ(info.source.ipv4, "127.0.0.1");
  EXPECT_STREQ(info.destination.ipv4, "127.0.0.1");
  EXPECT_STREQ(info.source.ipv6, "");
  EXPECT_EQ(info.destination.port, port);

  // IPv4 destinations leave through the companion.
  UdpSocket v4_receiver("127.0.0.1", 0, 0);
  receiver->SendTo(Bytes("back"), 4, "127.0.0.1", v4_receiver.GetLocalPort());
  EXPECT_EQ(v4_receiver.RecvFrom(buf, sizeof(buf), info, 10), 4);
  EXPECT_EQ(info.source.port, port);
}

TEST(UdpSocketTest, RefusesBadAddresses) {
  SocketException host = CatchSocketException([] { UdpSocket s("camera", 0, 0); });
  EXPECT_STREQ(host.what(), "Invalid Address");
  EXPECT_EQ(host.GetError(), SocketException::kAddressError);

  // The wildcard IPv6 address falls back to IPv4 where no IPv6 is configured.
  UdpSocket any("::", 0, 0);
  UdpSocket v4("0.0.0.0", 0, 0);
  for (const char* destination : {"::1", "camera"}) {
    SCOPED_TRACE(destination);
    SocketException e = CatchSocketException([&] { v4.SendTo(Bytes("x"), 1, destination, 9); });
    EXPECT_STREQ(e.what(), "Invalid Address");
    EXPECT_EQ(e.GetError(), SocketException::kSystemError);
  }
  SocketException bind_error = CatchSocketException([] { UdpSocket s("10.9.8.7", 0, 0); });
  EXPECT_STREQ(bind_error.what(), "Unable to bind socket");
  EXPECT_EQ(bind_error.GetError(), SocketException::kAddressError);
}

TEST(UdpSocketTest, MembershipErrors) {
  UdpSocket v4("0.0.0.0", 0, 1);
  const struct {
    std::function<void()> call;
    const char* message;
  } kCases[] = {
      {[&] { v4.AddMembership("ff02::c"); },
       "UdpSocket::AddMembership(ff02::c): IPv6 address on IPv4 socket"},
      {[&] { v4.DropMembership("nonsense"); },
       "UdpSocket::DropMembership(nonsense): invalid address"},
      {[&] { v4.AddSourceMembership("232.1.1.1", "ff02::1"); },
       "UdpSocket::AddSourceMembership(ff02::1): invalid address"},
      {[&] { v4.DropMembership("239.1.2.3"); },
       "UdpSocket::DropMembership(239.1.2.3): IP_DROP_MEMBERSHIP failed with errno: 99"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    SocketException e = CatchSocketException(c.call);
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.GetError(), SocketException::kSystemError);
  }
  EXPECT_NO_THROW(v4.AddMembership("239.1.2.3"));
  EXPECT_NO_THROW(v4.AddSourceMembership("232.1.1.1", "127.0.0.1"));
  EXPECT_NO_THROW(v4.DropSourceMembership("232.1.1.1", "127.0.0.1"));

  try {
    UdpSocket v6("::1", 0, 0);
    SocketException e = CatchSocketException([&] { v6.AddSourceMembership("ff3e::1", "::1"); });
    EXPECT_STREQ(e.what(),
                 "UdpSocket::AddSourceMembership(ff3e::1): IPv6 does not support source-specific "
                 "multicast");
  } catch (const SocketException&) {
    // no IPv6 loopback here
  }
}

TEST(UdpSocketTest, TimeoutAndStickyCancel) {
  UdpSocket socket("127.0.0.1", 0, 0);
  unsigned char buf[8];
  UdpSocket::Info info;
  SocketException timeout =
      CatchSocketException([&] { socket.RecvFrom(buf, sizeof(buf), info, 0); });
  EXPECT_STREQ(timeout.what(), "Timeout");
  EXPECT_EQ(timeout.GetError(), SocketException::kTimeout);

  std::thread waiter([&] {
    UdpSocket::Info i;
    SocketException e = CatchSocketException([&] { socket.RecvFrom(buf, sizeof(buf), i, ~0u); });
    EXPECT_STREQ(e.what(), "Socket was closed");
  });
  socket.CancelRecv();
  waiter.join();
  socket.SendTo(Bytes("q"), 1, "127.0.0.1", socket.GetLocalPort());
  SocketException again = CatchSocketException([&] { socket.RecvFrom(buf, sizeof(buf), info, 5); });
  EXPECT_STREQ(again.what(), "Socket was closed");
}

// Records datagrams; can hold the receive thread inside the callback.
class Inbox : public IUdpBufferAccept {
 public:
  void AcceptBuffer(const unsigned char* data, int length, UdpSocket::Info& info) override {
    std::unique_lock<std::mutex> lock(mutex_);
    received_.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    sources_.push_back(info.source.GetAddr() != nullptr ? info.source.GetAddr() : "");
    cv_.notify_all();
    cv_.wait(lock, [this] { return !hold_; });
  }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void Hold(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = hold;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> received_;
  std::vector<std::string> sources_;
  bool hold_ = false;
};

TEST(UdpServerTest, NewestOnlyOptionSkipsQueuedDatagrams) {
  const uint16_t kPort = 40123;
  UdpServer server("127.0.0.1", kPort, 1500, UdpServer::kNewestOnly);
  Inbox inbox;
  inbox.Hold(true);
  server.Start(&inbox);
  UdpSocket sender("127.0.0.1", 0, 0);
  sender.SendTo(Bytes("first"), 5, "127.0.0.1", kPort);
  ASSERT_TRUE(WaitFor([&] { return inbox.Received().size() == 1; }));
  for (const char* text : {"a", "b", "third"}) {
    sender.SendTo(Bytes(text), static_cast<unsigned>(std::strlen(text)), "127.0.0.1", kPort);
  }
  inbox.Hold(false);
  ASSERT_TRUE(WaitFor([&] { return inbox.Received().size() == 2; }));
  EXPECT_EQ(inbox.Received()[1], "third");
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
}

TEST(UdpServerTest, StopWakesServerOnAnyAddressAndRestarts) {
  const uint16_t kPort = 40124;
  UdpServer server("127.0.0.2", kPort, 512, 0);
  Inbox inbox;
  EXPECT_THROW(server.Start(nullptr), Exception);
  server.Start(&inbox);
  EXPECT_TRUE(server.IsRunning());
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  server.Start(&inbox);
  UdpSocket sender("127.0.0.1", 0, 0);
  sender.SendTo(Bytes("hi"), 2, "127.0.0.2", kPort);
  ASSERT_TRUE(WaitFor([&] { return inbox.Received().size() == 1; }));
  server.Stop();
  server.Stop();
  EXPECT_EQ(inbox.Received(), std::vector<std::string>{"hi"});
}

TEST(UdpServerTest, SendsFromItsOwnPortOnlyWhileItHasASocket) {
  const uint16_t kPort = 40125;
  UdpServer server("127.0.0.1", kPort, 512, 0);
  const unsigned char* text = Bytes("reply");
  EXPECT_STREQ(CatchSocketException([&] { server.SendTo(text, 5, "127.0.0.1", 9); }).what(),
               "Invalid Socket");
  Inbox inbox;
  server.Start(&inbox);
  UdpSocket peer("127.0.0.1", 0, 0);
  EXPECT_EQ(server.SendTo(text, 5, "127.0.0.1", peer.GetLocalPort()), 5);
  unsigned char buffer[16];
  UdpSocket::Info info;
  ASSERT_EQ(peer.RecvFrom(buffer, sizeof(buffer), info, 5), 5);
  EXPECT_EQ(info.source.port, kPort);
  server.Stop();
  EXPECT_STREQ(CatchSocketException([&] { server.SendTo(text, 5, "127.0.0.1", 9); }).what(),
               "Invalid Socket");
}

// Counts event firings.
struct EventCounter {
  std::atomic<int> started{0};
  std::atomic<int> failed{0};
  void OnStart() { ++started; }
  void OnError() { ++failed; }
};

TEST(MulticastServerTest, JoinsGroupAndReceives) {
  MulticastServer server("0.0.0.0", 1900, 4096, 0, 3, TimeSpan(1000), TimeSpan(1000));
  server.AddMembership("239.255.255.250");
  EventCounter counter;
  server.AddOnStartDelegate(core::CreateDelegate(&counter, &EventCounter::OnStart));
  server.AddOnErrorDelegate(core::CreateDelegate(&counter, &EventCounter::OnError));
  Inbox inbox;
  EXPECT_THROW(server.Start(nullptr, 0, 0), Exception);
  server.Start(&inbox);
  ASSERT_TRUE(WaitFor([&] { return counter.started == 1; }));
  UdpSocket sender("127.0.0.1", 0, 0);
  sender.SendTo(Bytes("M-SEARCH"), 8, "239.255.255.250", 1900);
  ASSERT_TRUE(WaitFor([&] { return inbox.Received().size() == 1; }));
  EXPECT_EQ(inbox.Received()[0], "M-SEARCH");
  server.Stop();
  EXPECT_EQ(counter.failed, 0);
}

TEST(MulticastServerTest, GivesUpAfterEveryAttemptFailed) {
  // Nothing can bind an address that no interface has.
  MulticastServer server("10.9.8.7", 1901, 512, 0, 4, TimeSpan(1000), TimeSpan(2000));
  EventCounter counter;
  server.AddOnErrorDelegate(core::CreateDelegate(&counter, &EventCounter::OnError));
  server.AddOnStartDelegate(core::CreateDelegate(&counter, &EventCounter::OnStart));
  Inbox inbox;
  const auto began = std::chrono::steady_clock::now();
  server.Start(&inbox);
  ASSERT_TRUE(WaitFor([&] { return counter.failed == 1; }));
  // Waits of 1 ms before attempts 2 and 3, 2 ms before attempt 4.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::microseconds(4000));
  server.Stop();
  EXPECT_EQ(counter.started, 0);
}

TEST(MulticastServerTest, EarlyHalfOfTheRetriesRoundedUpWaitsTheFirstDelay) {
  // Three attempts: the retries before attempts 2 and 3 are both early and
  // wait 1 ms; the hour-long second delay is never waited.
  MulticastServer server("10.9.8.7", 1903, 512, 0, 3, TimeSpan(1000), TimeSpan(3600LL * 1000000));
  EventCounter counter;
  server.AddOnErrorDelegate(core::CreateDelegate(&counter, &EventCounter::OnError));
  Inbox inbox;
  server.Start(&inbox);
  EXPECT_TRUE(WaitFor([&] { return counter.failed == 1; }));
  server.Stop();
}

TEST(MulticastServerTest, StopEndsALongWaitPromptly) {
  MulticastServer server("10.9.8.7", 1902, 512, 0, 10, TimeSpan(3600LL * 1000000),
                         TimeSpan(3600LL * 1000000));
  EventCounter counter;
  server.AddOnErrorDelegate(core::CreateDelegate(&counter, &EventCounter::OnError));
  Inbox inbox;
  server.Start(&inbox, 4096, 0);
  const auto began = std::chrono::steady_clock::now();
  server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(counter.failed, 0);
}

}  // namespace
}  // namespace tavik::osa
