#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "CastrelTestSupport.h"
#include "castrel/events/UpnpRootDevice.h"
#include "castrel/events/UpnpRootDeviceMgr.h"
#include "castrel/events/UpnpSsdp.h"
#include "tavik/inet/HttpFormatter.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/interfaces/IVantrelServicesProvider.h"
#include "tavik/osa/Exception.h"

namespace castrel::events {
namespace {

using castrel::testing::LogRecorder;
using castrel::testing::TempDir;
using tavik::inet::UpnpRequest;
using tavik::inet::UpnpResponse;
using Clock = std::chrono::steady_clock;

// The networking service as the device URL needs it.
class FixedAddress : public tavik::interfaces::INetworkingV2Provider {
 public:
  std::string Get(const std::string& /*request*/) override {
    return R"({"[IPv4/Actual]Address":"192.0.2.5"})";
  }
};

class Registry : public tavik::interfaces::IVantrelServicesProvider {
 public:
  std::string GetServicesByDeviceType(const std::string& type) const override {
    if (type == "urn:schemas-vantrel-com:device:Camera:1") {
      return R"({"services":[{"enabled":true,"serviceId":"m","url":"/c","eventUrl":"/e",)"
             R"("scpdUrl":"/d","ns":"urn:schemas-vantrel-com:service:MotionDetection:1"}]})";
    }
    return R"({"services":[]})";
  }
};

// Keeps the wire text and destination of every message sent.
class RecordingSender : public IUpnpSender {
 public:
  struct Sent {
    std::string wire;
    std::string destination;
    std::string nt_or_st;
    std::string usn;
  };
  void Send(const UpnpRequest& request) override {
    Record(request, request.GetNT(), request.GetUSN(), request.GetDest());
  }
  void Send(const UpnpResponse& response) override {
    Record(response, response.GetST(), response.GetUSN(), response.GetDest());
  }
  std::vector<Sent> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<std::string> Pairs() const {
    std::vector<std::string> out;
    for (const auto& s : All())
      out.push_back(s.nt_or_st + " | " + s.usn);
    return out;
  }
  bool WaitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto deadline = Clock::now() + limit;
    while (All().size() < n) {
      if (Clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  template <class M>
  void Record(const M& message, const char* a, const char* b, const _ipaddr_t& dest) {
    std::ostringstream out;
    tavik::inet::HttpFormatter().Format(out, message);
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({out.str(),
                     std::string(dest.GetAddr() != nullptr ? dest.GetAddr() : "") + ":" +
                         std::to_string(dest.GetPort()),
                     a != nullptr ? a : "", b != nullptr ? b : ""});
  }
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

constexpr const char* kTree = R"(<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType><UDN>uuid:R</UDN><deviceList>
<device><deviceType>urn:schemas-vantrel-com:device:Camera:1</deviceType><UDN>uuid:C</UDN>
</device></deviceList></device></root>)";

class UpnpSsdpTest : public ::testing::Test {
 protected:
  void SetUp() override { tavik::osa::NetworkUtils::SetProvider(&address_); }
  void TearDown() override { tavik::osa::NetworkUtils::SetProvider(nullptr); }

  FixedAddress address_;
  Registry registry_;
};

TEST_F(UpnpSsdpTest, AnnouncesAndWithdrawsTheTreePerPort) {
  UpnpRootDevice root(&registry_);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kTree);
  RecordingSender sender;
  UpnpNotifier notifier({{"1900", "1900"}, {"1901", "1902"}}, &sender);
  notifier.AdvertiseDevice("http://192.0.2.5:80/Device.xml", root);
  const std::vector<std::string> alive = {
      "upnp:rootdevice | uuid:R::upnp:rootdevice",
      "uuid:R | uuid:R",
      "urn:schemas-upnp-org:device:Basic:1 | uuid:R::urn:schemas-upnp-org:device:Basic:1",
      "uuid:C | uuid:C",
      "urn:schemas-vantrel-com:device:Camera:1 | uuid:C::urn:schemas-vantrel-com:device:Camera:1",
      "urn:schemas-vantrel-com:service:MotionDetection:1 | "
      "uuid:C::urn:schemas-vantrel-com:service:MotionDetection:1",
  };
  std::vector<std::string> both = alive;
  both.insert(both.end(), alive.begin(), alive.end());
  EXPECT_EQ(sender.Pairs(), both);
  const auto sent = sender.All();
  EXPECT_EQ(sent[0].wire,
            "NOTIFY * HTTP/1.1\r\nCACHE-CONTROL: max-age=1800\r\nHOST: 239.255.255.250:1900\r\n"
            "LOCATION: http://192.0.2.5:80/Device.xml\r\nNT: upnp:rootdevice\r\n"
            "NTS: ssdp:alive\r\nSERVER: castrel-events\r\nUSN: uuid:R::upnp:rootdevice\r\n\r\n");
  EXPECT_EQ(sent[0].destination, "239.255.255.250:1900");
  EXPECT_EQ(sent[6].destination, "239.255.255.250:1901");
  EXPECT_NE(sent[6].wire.find("HOST: 239.255.255.250:1902\r\n"), std::string::npos);

  RecordingSender bye;
  UpnpNotifier(std::vector<NotifyPort>{{"1900", "1900"}}, &bye)
      .DeviceByeBye("http://192.0.2.5:80/Device.xml", root);
  EXPECT_EQ(bye.Pairs(), (std::vector<std::string>{
                             "upnp:rootdevice | uuid:R",
                             "uuid:R | uuid:R",
                             "uuid:C | uuid:C",
                             "urn:schemas-vantrel-com:service:MotionDetection:1 | "
                             "uuid:C::urn:schemas-vantrel-com:service:MotionDetection:1",
                         }));
  EXPECT_EQ(bye.All()[0].wire,
            "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
            "NTS: ssdp:byebye\r\nPRAGMA: \r\nUSN: uuid:R\r\n\r\n");

  // No port: nothing; a model never generated: the model's failure.
  RecordingSender none;
  UpnpNotifier(std::vector<NotifyPort>{}, &none).AdvertiseDevice("u", root);
  EXPECT_TRUE(none.All().empty());
  UpnpRootDevice empty(nullptr);
  EXPECT_THROW(UpnpNotifier(std::vector<NotifyPort>{{"1900", "1900"}}, &none)
                   .AdvertiseDevice("u", empty),
               tavik::osa::Exception);
  EXPECT_TRUE(none.All().empty());
}

TEST_F(UpnpSsdpTest, AnswersSearchTargetsFromTheModel) {
  UpnpRootDevice root(&registry_);
  root.GenerateFromXml("http://0.0.0.0/Device.xml", kTree);
  const std::string long_target = "urn:schemas-vantrel-com:device:" + std::string(169, 'x');
  const struct {
    std::string target;
    bool recognised;
    std::vector<std::string> answers;
  } kCases[] = {
      {"ssdp:all", true,
       {"upnp:rootdevice | uuid:R::upnp:rootdevice", "uuid:R | uuid:R",
        "urn:schemas-upnp-org:device:Basic:1 | uuid:R::urn:schemas-upnp-org:device:Basic:1",
        "uuid:C | uuid:C",
        "urn:schemas-vantrel-com:device:Camera:1 | "
        "uuid:C::urn:schemas-vantrel-com:device:Camera:1",
        "urn:schemas-vantrel-com:service:MotionDetection:1 | "
        "uuid:C::urn:schemas-vantrel-com:service:MotionDetection:1"}},
      {"upnp:rootdevice", true, {"upnp:rootdevice | uuid:R::upnp:rootdevice"}},
      {"uuid:R", true, {"uuid:R | uuid:R::upnp:rootdevice", "uuid:R | uuid:R"}},
      {"uuid:C", true, {"uuid:C | uuid:C"}},
      {"uuid:nobody", true, {}},
      {"urn:schemas-vantrel-com:device:Camera:1", true,
       {"urn:schemas-vantrel-com:device:Camera:1 | "
        "uuid:C::urn:schemas-vantrel-com:device:Camera:1"}},
      {"urn:schemas-upnp-org:device:Basic:1", true,
       {"urn:schemas-upnp-org:device:Basic:1 | uuid:R::urn:schemas-upnp-org:device:Basic:1"}},
      {"urn:schemas-vantrel-com:device:Camera", true, {}},
      {"urn:schemas-vantrel-com:service:MotionDetection:1", true,
       {"urn:schemas-vantrel-com:service:MotionDetection:1 | "
        "uuid:C::urn:schemas-vantrel-com:service:MotionDetection:1"}},
      {"urn::schemas", false, {}},
      {"urn:", false, {}},
      {":::", false, {}},
      {"other:x", false, {}},
      {long_target, true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    LogRecorder log;
    RecordingSender sender;
    UpnpSearchResponder responder(&sender);
    _ipaddr_t searcher("192.0.2.77:5000");
    EXPECT_EQ(responder.RespondToSearch("http://192.0.2.5:80/Device.xml", root, c.target,
                                        searcher, 0),
              c.recognised);
    ASSERT_TRUE(sender.WaitFor(c.answers.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sender.Pairs(), c.answers);
    for (const auto& s : sender.All())
      EXPECT_EQ(s.destination, "192.0.2.77:5000");
    if (c.target == long_target) {
      EXPECT_TRUE(log.Contains("ST header is 200 bytes, truncating to 127 bytes. Original: '" +
                               long_target + "'"));
    }
  }
  RecordingSender sender;
  UpnpSearchResponder responder(&sender);
  responder.RespondToSearch("http://192.0.2.5:80/Device.xml", root, "upnp:rootdevice",
                            _ipaddr_t("192.0.2.77:5000"), 0);
  ASSERT_TRUE(sender.WaitFor(1));
  EXPECT_EQ(sender.All()[0].wire,
            "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\n"
            "LOCATION: http://192.0.2.5:80/Device.xml\r\nPRAGMA: \r\nSERVER: castrel-events\r\n"
            "ST: upnp:rootdevice\r\nUSN: uuid:R::upnp:rootdevice\r\n\r\n");
}

TEST_F(UpnpSsdpTest, DelayedAnswersLeaveInDueOrderAndAFullQueueSendsTheEarliest) {
  LogRecorder log;
  RecordingSender sender;
  UpnpSearchResponder responder(&sender);
  auto& delayed = responder.GetDelayedSender();
  auto answer = [](const std::string& st) {
    UpnpResponse r;
    r.SetCode(200);
    r.SetST(st.c_str());
    r.SetUSN("u");
    return r;
  };
  const auto start = Clock::now();
  delayed.queueResponse(400, answer("late"));
  delayed.queueResponse(100, answer("early"));
  ASSERT_TRUE(sender.WaitFor(2));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(sender.Pairs(), (std::vector<std::string>{"early | u", "late | u"}));

  for (int i = 0; i < 100; ++i)
    delayed.queueResponse(60000 + static_cast<unsigned>(i), answer("q" + std::to_string(i)));
  EXPECT_EQ(delayed.Queued(), 100u);
  delayed.queueResponse(70000, answer("q100"));
  EXPECT_TRUE(log.Contains("m-search delayed response queue full"));
  ASSERT_EQ(sender.All().size(), 3u);
  EXPECT_EQ(sender.Pairs()[2], "q0 | u");
  EXPECT_EQ(delayed.Queued(), 100u);
  // Destruction drops the rest at once.
}

TEST_F(UpnpSsdpTest, TheManagerAcceptsOnlyWellFormedSearches) {
  TempDir dir;
  std::ofstream(dir / "in.xml") << kTree;
  RecordingSender sender;
  const DeviceXmlFile files{"http://0.0.0.0/Device.xml", dir / "in.xml", dir / "out.xml"};
  auto mgr = std::make_unique<UpnpRootDeviceMgr>(files, std::vector<NotifyPort>{{"1900", "1900"}},
                                                 static_cast<tavik::settings::TavikSettingsClient*>(nullptr),
                                                 &sender);
  const struct {
    const char* method;
    const char* st;  // null: no header
    const char* mx;
    bool taken;
  } kCases[] = {
      {"M-SEARCH", "ssdp:all", "1", true},
      {"M-SEARCH", "upnp:rootdevice", "1", true},
      {"M-SEARCH", "uuid:nobody", "120", true},  // taken, nothing to answer
      {"M-SEARCH", "urn:schemas-upnp-org:device:Basic:1", "1", true},
      {"M-SEARCH", "uuid:R", "1", true},
      {"M-SEARCH", "ssdp:all", "0", false},
      {"M-SEARCH", "ssdp:all", "121", false},
      {"M-SEARCH", "ssdp:all", nullptr, false},
      {"M-SEARCH", "ssdp:all", "x1", false},
      {"M-SEARCH", "ssdp:alive", "1", false},
      {"M-SEARCH", "", "1", false},
      {"M-SEARCH", nullptr, "1", false},
      {"M-SEARCH", "urn:x", "1", false},
      {"NOTIFY", "ssdp:all", "1", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + (c.st ? c.st : "(none)") + " " +
                 (c.mx ? c.mx : "(none)"));
    UpnpRequest request;
    request.SetMethodName(c.method);
    if (c.st != nullptr)
      request.SetHeader("st", c.st);
    if (c.mx != nullptr)
      request.SetHeader("mx", c.mx);
    request.SetSource(_ipaddr_t("192.0.2.77:5000"));
    EXPECT_EQ(mgr->Receive(request), c.taken);
  }
  UpnpResponse response;
  EXPECT_FALSE(mgr->Receive(response));
  // The answers of the accepted searches leave within their MX.
  // (No registry here: the camera has no services.)
  ASSERT_TRUE(sender.WaitFor(5 + 1 + 1 + 2, std::chrono::seconds(3)));

  // ForceAdvertise writes the description and announces; the destruction
  // withdraws, also without an announcement.
  mgr->ForceAdvertise(true);
  EXPECT_FALSE(castrel::testing::ReadFile(dir / "out.xml").empty());
  const std::size_t before = sender.All().size();
  mgr.reset();
  const auto all = sender.All();
  ASSERT_EQ(all.size(), before + 3);
  EXPECT_NE(all.back().wire.find("NTS: ssdp:byebye"), std::string::npos);
  EXPECT_NE(all[before - 1].wire.find("LOCATION: http://192.0.2.5:80/Device.xml"),
            std::string::npos);

  RecordingSender quiet;
  auto fresh = std::make_unique<UpnpRootDeviceMgr>(
      files, std::vector<NotifyPort>{{"1900", "1900"}},
      static_cast<tavik::settings::TavikSettingsClient*>(nullptr), &quiet);
  fresh.reset();
  EXPECT_EQ(quiet.All().size(), 3u);
  try {
    UpnpRootDeviceMgr missing({"u", dir / "none.xml", dir / "o.xml"}, {},
                              static_cast<tavik::settings::TavikSettingsClient*>(nullptr), &quiet);
    ADD_FAILURE();
  } catch (const tavik::osa::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to open file " + dir / "none.xml");
  }
}

}  // namespace
}  // namespace castrel::events
