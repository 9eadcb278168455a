#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <regex>
#include <thread>

#include "CastrelTestSupport.h"
#include "castrel/events/GenaEventSource.h"
#include "castrel/events/GenaServer.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/HttpParser.h"

namespace castrel::events {
namespace {

using castrel::testing::Callback;
using castrel::testing::LogRecorder;
using Clock = std::chrono::steady_clock;

class TestSource : public GenaEventSource {
 public:
  explicit TestSource(const std::string& path, bool initial = true)
      : GenaEventSource("TestSource", Identifier(path)), initial_(initial) {
    SetState({{"state", "idle"}});
  }
  static EventSourceIdentifier Identifier(const std::string& path) {
    EventSourceIdentifier id;
    id.SetEventUri("uuid:cam/urn:vantrel-com:serviceId:MotionDetection-1");
    id.SetServiceType("urn:schemas-vantrel-com:service:MotionDetection:1");
    id.SetDeviceType("urn:schemas-vantrel-com:device:Camera:1");
    id.SetEventSubUrl(path);
    return id;
  }
  bool ShouldReturnInitialStateOnSubscribe() const override { return initial_; }
  using GenaEventSource::Publish;

 private:
  bool initial_;
};

// A free port that refuses connections.
int RefusingPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::string Subscribe(const std::string& path, const std::string& callback,
                      const std::string& extra = "") {
  return "SUBSCRIBE " + path + " HTTP/1.1\r\nHOST: cam\r\nNT: upnp:event\r\nCALLBACK: " + callback +
         "\r\nTIMEOUT: Second-60\r\n" + extra + "\r\n";
}

std::string Sid(const std::string& answer) {
  std::smatch m;
  if (std::regex_search(answer, m, std::regex("SID: (uuid:[0-9a-f-]{36})\r\n")))
    return m[1];
  return "";
}

class GenaTest : public ::testing::Test {
 protected:
  // The server without its socket: requests go through HandleText.
  void Make(std::vector<std::unique_ptr<GenaEventSource>> sources) {
    manager_ = std::make_unique<SubscriptionManager>(nullptr, std::move(sources));
  }
  std::string Handle(const std::string& text, const std::string& client = "192.0.2.9") {
    HandleResult r = HandleFull(text, client);
    return r.answer;
  }
  struct HandleResult {
    std::string answer;
    _uuid_t added;
  };
  HandleResult HandleFull(const std::string& text, const std::string& client = "192.0.2.9") {
    tavik::inet::HttpRequest request;
    HandleResult out;
    try {
      std::istringstream in(text);
      tavik::inet::HttpParser().Parse(in, request);
      tavik::inet::HttpResponse response;
      out.added = manager_->HandleRequest(client, request, response);
      std::ostringstream wire;
      tavik::inet::HttpFormatter().Format(wire, response);
      out.answer = wire.str();
    } catch (const std::exception&) {
      out.answer = "";
    }
    return out;
  }

  std::unique_ptr<SubscriptionManager> manager_;
};

TEST_F(GenaTest, AnswersTheRequestTable) {
  Make({});
  const std::string ok = Handle(Subscribe("/event/MotionDetection-1", "<http://192.0.2.1/cb>"));
  EXPECT_TRUE(std::regex_match(
      ok, std::regex("HTTP/1.0 200 OK\r\nSID: uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                     "[0-9a-f]{4}-[0-9a-f]{12}\r\nTIMEOUT: Second-900\r\n\r\n")))
      << ok;
  const std::string sid = Sid(ok);
  std::string upper = sid;
  for (std::size_t i = 5; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  const struct {
    std::string request;
    std::string answer;
  } kCases[] = {
      {"SUBSCRIBE /e HTTP/1.1\r\nCALLBACK: <http://192.0.2.1/>\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {"SUBSCRIBE /e HTTP/1.1\r\nNT: upnp:propchange\r\nCALLBACK: <http://192.0.2.1/>\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {"SUBSCRIBE /e HTTP/1.1\r\nNT: upnp:event\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      // Renewal: the SID as sent, upper case included.
      {"SUBSCRIBE /e HTTP/1.1\r\nSID: " + upper + "\r\n\r\n",
       "HTTP/1.0 200 OK\r\nSID: " + upper + "\r\nTIMEOUT: Second-900\r\n\r\n"},
      {"SUBSCRIBE /e HTTP/1.1\r\nSID: " + sid + "\r\nNT: upnp:event\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {"SUBSCRIBE /e HTTP/1.1\r\nSID: " + sid.substr(5) + "\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {"UNSUBSCRIBE /e HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n\r\n"},
      {"UNSUBSCRIBE /e HTTP/1.1\r\nSID: " + sid + "\r\nCALLBACK: <http://x/>\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {"UNSUBSCRIBE /e HTTP/1.1\r\nSID: uuid:00000000-0000-0000-0000-000000000000\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {"UNSUBSCRIBE /e HTTP/1.1\r\nSID: " + sid + "\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"},
      {"SUBSCRIBE /e HTTP/1.1\r\nSID: " + sid + "\r\n\r\n",
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      // Callbacks that delivery could not reach, or too many of them.
      {Subscribe("/e", "<not a url>"), "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {Subscribe("/e", "http://192.0.2.1/"), "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {Subscribe("/e", "<http://192.0.2.1/><http://cam.example/>"),
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {Subscribe("/e", "<file:///etc/passwd>"), "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {Subscribe("/e", "<https://192.0.2.1/>"), "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {Subscribe("/e", "<http:///cb>"), "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      {Subscribe("/e",
                 "<http://192.0.2.1/a><http://192.0.2.1/b><http://192.0.2.1/c>"
                 "<http://192.0.2.1/d><http://192.0.2.1/e>"),
       "HTTP/1.0 412 Precondition Failed\r\n\r\n"},
      // No answer at all.
      {"GET /e HTTP/1.1\r\n\r\n", ""},
      {"NOTIFY /e HTTP/1.1\r\n\r\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Handle(c.request), c.answer);
  }
  EXPECT_EQ(manager_->GetSubscriptionCount(), 0u);
}

TEST_F(GenaTest, TheTableHoldsAtMost256AndOneClientAQuarter) {
  Make({});
  const std::string callback = "<http://192.0.2.1/><http://[2001:db8::1]:8080/><HTTP://192.0.2.2/>";
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(Handle(Subscribe("/e", callback), "10.0.0.1").substr(0, 15), "HTTP/1.0 200 OK");
  EXPECT_EQ(Handle(Subscribe("/e", callback), "10.0.0.1"),
            "HTTP/1.0 503 Service Unavailable\r\n\r\n");
  for (int i = 64; i < 256; ++i) {
    const std::string client = "10.0.1." + std::to_string(i / 64);
    ASSERT_EQ(Handle(Subscribe("/e", callback), client).substr(0, 15), "HTTP/1.0 200 OK");
  }
  EXPECT_EQ(Handle(Subscribe("/e", callback), "10.0.2.1"),
            "HTTP/1.0 503 Service Unavailable\r\n\r\n");
  // A CALLBACK without any URL has nowhere to send.
  Make({});
  LogRecorder log;
  EXPECT_EQ(Handle(Subscribe("/e", "http://192.0.2.1/")),
            "HTTP/1.0 412 Precondition Failed\r\n\r\n");
  EXPECT_TRUE(log.Contains("Failed to find any callback urls in header 'http://192.0.2.1/'"));
  EXPECT_EQ(manager_->GetSubscriptionCount(), 0u);
}

TEST_F(GenaTest, NotifiesTheExactBytesInSeqOrder) {
  auto owned = std::make_unique<TestSource>("/event/MotionDetection-1");
  TestSource* source = owned.get();
  std::vector<std::unique_ptr<GenaEventSource>> sources;
  sources.push_back(std::move(owned));
  Make(std::move(sources));
  Callback peer;
  LogRecorder log;
  const std::string refused = "<http://127.0.0.1:" + std::to_string(RefusingPort()) + "/a>";
  const std::string good = "<http://127.0.0.1:" + std::to_string(peer.port()) + "/cb?x=1>";
  const auto r = HandleFull(Subscribe("/event/MotionDetection-1", refused + good));
  ASSERT_FALSE(r.added.IsEmpty());
  manager_->SendInitialNotify(r.added);
  const std::string body0 =
      "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\" "
      "osid=\"\" status=\"0\" isCombined=\"0\" requireAck=\"0\" "
      "eventURI=\"uuid:cam/urn:vantrel-com:serviceId:MotionDetection-1\" "
      "serviceType=\"urn:schemas-vantrel-com:service:MotionDetection:1\" "
      "deviceType=\"urn:schemas-vantrel-com:device:Camera:1\"><e:property><state>idle</state>"
      "</e:property>\n</e:propertyset>\n";
  const std::string first = peer.Next();
  EXPECT_EQ(first,
            "NOTIFY /cb HTTP/1.1\r\nCONTENT-LENGTH: " + std::to_string(body0.size()) +
                "\r\nCONTENT-TYPE: text/xml\r\nHOST: 127.0.0.1:" + std::to_string(peer.port()) +
                "\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSEQ: 0\r\nSID: " + Sid(r.answer) +
                "\r\n\r\n" + body0);
  // The refusing callback failed first, logged.
  manager_->Flush();
  const auto errors = log.At(tavik::core::Logger::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Failed to send GENA notify to callback 'http://127.0.0.1:"),
            std::string::npos);

  // Variables in name order, values as they are.
  source->Publish({{"b", "<x>&"}, {"a", "1"}});
  const std::string second = peer.Next();
  EXPECT_NE(second.find("SEQ: 1\r\n"), std::string::npos);
  EXPECT_NE(second.find("requireAck=\"0\" eventURI"), std::string::npos);
  EXPECT_NE(second.find("Camera:1\"><e:property><a>1</a></e:property>\n"
                        "<e:property><b><x>&</b></e:property>\n</e:propertyset>\n"),
            std::string::npos)
      << second;
  // Each publication replaces the whole state.
  EXPECT_EQ(source->GetState(), (GenaEventSource::Variables{{"a", "1"}, {"b", "<x>&"}}));
}

TEST_F(GenaTest, CallbacksGetHostPortAndAPath) {
  auto owned = std::make_unique<TestSource>("/e", false);
  TestSource* source = owned.get();
  std::vector<std::unique_ptr<GenaEventSource>> sources;
  sources.push_back(std::move(owned));
  Make(std::move(sources));
  Callback peer;
  // With the source-IP header every callback's host becomes the whole
  // X-Forwarded-For value; port and path stay.
  const auto r =
      HandleFull(Subscribe("/e", "<http://198.51.100.7:" + std::to_string(peer.port()) + ">",
                           "VANTREL-USE-SOURCE-IP: 1\r\nX-Forwarded-For: 127.0.0.1\r\n"));
  ASSERT_FALSE(r.added.IsEmpty());
  LogRecorder log;
  manager_->SendInitialNotify(r.added);  // this source declines
  EXPECT_TRUE(log.Contains("Skipping initial NOTIFY"));
  source->Publish({{"state", "motion"}});
  const std::string text = peer.Next();
  EXPECT_EQ(text.rfind("NOTIFY / HTTP/1.1\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("HOST: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("SEQ: 0\r\n"), std::string::npos);
}

// A loopback port whose accept queue is full: a connect to it hangs until
// the caller's own time-out.
class StalledListener {
 public:
  StalledListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 0);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~StalledListener() {
    for (int filler : fillers_)
      close(filler);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  int fillers_[2] = {-1, -1};
};

TEST_F(GenaTest, TheFiringThreadNeverWaitsOnASubscriber) {
  auto owned = std::make_unique<TestSource>("/e");
  TestSource* source = owned.get();
  std::vector<std::unique_ptr<GenaEventSource>> sources;
  sources.push_back(std::move(owned));
  Make(std::move(sources));
  // Each NOTIFY to this subscriber waits out its 1 s connect: sent from the
  // firing thread, the two events below would take 40 s.
  StalledListener stalled;
  const std::string callback = "<http://127.0.0.1:" + std::to_string(stalled.port()) + "/>";
  for (int i = 0; i < 20; ++i)
    ASSERT_FALSE(HandleFull(Subscribe("/e", callback)).added.IsEmpty());
  auto fired = std::async(std::launch::async, [source] {
    source->Publish({{"state", "motion"}});
    source->Publish({{"state", "idle"}});
  });
  EXPECT_EQ(fired.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(GenaTest, ANewSubscriptionsWaitHoldsNoOtherSubscriber) {
  auto declining = std::make_unique<TestSource>("/a", false);
  TestSource* a_source = declining.get();
  std::vector<std::unique_ptr<GenaEventSource>> sources;
  sources.push_back(std::move(declining));
  sources.push_back(std::make_unique<TestSource>("/b"));
  Make(std::move(sources));
  // B's initial NOTIFY waits far longer than this test runs.
  manager_->SetInitialNotifyDelay(std::chrono::hours(1));
  Callback a_peer, b_peer;
  const auto a =
      HandleFull(Subscribe("/a", "<http://127.0.0.1:" + std::to_string(a_peer.port()) + "/>"));
  ASSERT_FALSE(a.added.IsEmpty());
  const auto b =
      HandleFull(Subscribe("/b", "<http://127.0.0.1:" + std::to_string(b_peer.port()) + "/>"));
  ASSERT_FALSE(b.added.IsEmpty());
  manager_->SendInitialNotify(b.added);
  a_source->Publish({{"state", "motion"}});
  const std::string text = a_peer.Next(std::chrono::seconds(10));
  EXPECT_NE(text.find("SID: " + Sid(a.answer) + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<state>motion</state>"), std::string::npos) << text;
}

// The lifetime clock of the subscriptions, set by the test.
std::atomic<std::int64_t> test_now_us{1000000};
std::int64_t TestNow() {
  return test_now_us.load();
}

TEST_F(GenaTest, ARenewedSubscriptionLivesAFullTimeoutFromItsRenewal) {
  Subscription::SetClockForTesting(&TestNow);
  auto owned = std::make_unique<TestSource>("/e", false);
  TestSource* source = owned.get();
  std::vector<std::unique_ptr<GenaEventSource>> sources;
  sources.push_back(std::move(owned));
  Make(std::move(sources));
  Callback renewed_peer, lapsed_peer;
  const auto renewed = HandleFull(
      Subscribe("/e", "<http://127.0.0.1:" + std::to_string(renewed_peer.port()) + "/>"));
  const auto lapsed =
      HandleFull(Subscribe("/e", "<http://127.0.0.1:" + std::to_string(lapsed_peer.port()) + "/>"));
  ASSERT_FALSE(renewed.added.IsEmpty());
  ASSERT_FALSE(lapsed.added.IsEmpty());
  constexpr std::int64_t kSecond = 1000000;
  test_now_us += 800 * kSecond;
  EXPECT_EQ(Handle("SUBSCRIBE /e HTTP/1.1\r\nSID: " + Sid(renewed.answer) + "\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nSID: " + Sid(renewed.answer) + "\r\nTIMEOUT: Second-900\r\n\r\n");
  // Past the first deadline (900 s): only the renewed one is told.
  test_now_us += 200 * kSecond;
  source->Publish({{"state", "motion"}});
  const std::string text = renewed_peer.Next(std::chrono::seconds(10));
  EXPECT_NE(text.find("SID: " + Sid(renewed.answer) + "\r\n"), std::string::npos) << text;
  manager_->Flush();
  EXPECT_EQ(lapsed_peer.Next(std::chrono::milliseconds(200)), "");
  EXPECT_EQ(manager_->GetSubscriptionCount(), 1u);
  // A full timeout after the renewal it ends too.
  test_now_us += 701 * kSecond;
  source->Publish({{"state", "idle"}});
  manager_->Flush();
  EXPECT_EQ(renewed_peer.Next(std::chrono::milliseconds(200)), "");
  EXPECT_EQ(manager_->GetSubscriptionCount(), 0u);
  manager_.reset();
  Subscription::SetClockForTesting(nullptr);
}

// A listener whose accept queue is full: connections to it hang until the
// connecting side gives up.
class HangingPeer {
 public:
  HangingPeer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 0);
    for (int& filler : fillers_) {
      filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~HangingPeer() {
    for (int filler : fillers_)
      close(filler);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_;
  int port_ = 0;
  int fillers_[2] = {-1, -1};
};

TEST_F(GenaTest, DeliveryToOneSubscriberNeverWaitsOnAnother) {
  auto owned = std::make_unique<TestSource>("/e", false);
  TestSource* source = owned.get();
  std::vector<std::unique_ptr<GenaEventSource>> sources;
  sources.push_back(std::move(owned));
  Make(std::move(sources));
  HangingPeer hanging;
  std::string stuck;
  for (int i = 0; i < 2; ++i)
    stuck += "<http://127.0.0.1:" + std::to_string(hanging.port()) + "/" + std::to_string(i) + ">";
  ASSERT_FALSE(HandleFull(Subscribe("/e", stuck), "192.0.2.1").added.IsEmpty());
  Callback peer;
  ASSERT_FALSE(
      HandleFull(Subscribe("/e", "<http://127.0.0.1:" + std::to_string(peer.port()) + "/>"),
                 "192.0.2.2")
          .added.IsEmpty());
  LogRecorder log;
  // Whichever subscription comes first in the table, the second event finds
  // the stuck subscriber's first NOTIFY still trying its callbacks.
  for (const char* state : {"motion", "idle"}) {
    source->Publish({{"state", state}});
    const std::string text = peer.Next();
    EXPECT_NE(text.find(std::string("<state>") + state + "</state>"), std::string::npos) << text;
  }
  EXPECT_LT(log.At(tavik::core::Logger::kError).size(), 2u);
  manager_->Flush();
  EXPECT_EQ(log.At(tavik::core::Logger::kError).size(), 4u);
}

TEST(UuidTest, FormatsAndParses) {
  const unsigned char bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                   0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  const _uuid_t id(bytes);
  EXPECT_EQ(id.ToString(2), "01234567-89ab-cdef-1032-547698badcfe");
  EXPECT_EQ(id.ToString(3), "0123456789abcdef1032547698badcfe");
  EXPECT_EQ(id.ToString(0), "{01234567-89ab-cdef-1032-547698badcfe}");
  _uuid_t back;
  EXPECT_EQ(SubscriptionManager::ParseSID(back, "uuid:01234567-89AB-cdef-1032-547698BADCFE"), 16);
  EXPECT_EQ(back, id);
  EXPECT_TRUE(_uuid_t().IsEmpty());
  EXPECT_FALSE(_uuid_t(1).IsEmpty());
}

}  // namespace
}  // namespace castrel::events
