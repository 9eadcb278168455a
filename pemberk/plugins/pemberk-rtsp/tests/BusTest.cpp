// What the streaming module takes from bus peers on a private bus daemon:
// the device's identity for multicast address templates, and the motion
// state of the video streamer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "MulticastConfigUtils.h"
#include "StreamerTestSupport.h"
#include "VideoRtpStreamer.h"
#include "WireTestSupport.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/IMotionStateProvider.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/pemberk/PemberkEnv.h"

namespace tavik::pemberk {
namespace {

using boost::asio::ip::make_address;
using interfaces::IMotionStateProvider;
using interfaces::INetworkingV2Provider;
using interfaces::InterfaceServer;
using test::LogRecorder;

TEST(MulticastAddressTest, SourceSpecificRanges) {
  const struct {
    const char* address;
    bool ssm;
  } kCases[] = {
      {"232.0.0.0", true},  {"232.255.255.255", true},
      {"232.1.2.3", true},  {"231.255.255.255", false},
      {"233.0.0.0", false}, {"239.1.1.1", false},
      {"ff30::", true},     {"ff30:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"ff30::1%3", true},  {"ff31::", false},
      {"ff32::1", false},   {"ff3e::1", false},
      {"fe80::1", false},   {"::ffff:232.0.0.1", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(vmark::lib::isMulticastAddrSSM(make_address(c.address)), c.ssm);
  }
}

// A networking provider with a fixed reply.
class FakeNetworking : public INetworkingV2Provider {
 public:
  std::string Get(const std::string&) override {
    return R"({"[IPv4/Actual]Address":"10.220.228.181","[NIC/eth0]EUI64":"211:22ff:fe33:4455"})";
  }
};

class MulticastTemplateTest : public interfaces::wiretest::WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    proxy_.reset(INetworkingV2Provider::CreateClient(client_bus_.get()));
    osa::NetworkUtils::SetProvider(proxy_.get());
  }
  void TearDown() override {
    osa::NetworkUtils::SetProvider(nullptr);
    proxy_.reset();
    server_.reset();
    WireTest::TearDown();
  }
  void Serve(INetworkingV2Provider* provider) {
    server_.reset(INetworkingV2Provider::CreateServer(server_bus_.get(), provider));
  }

  FakeNetworking networking_;
  std::unique_ptr<InterfaceServer> server_;
  std::unique_ptr<INetworkingV2Provider> proxy_;
};

constexpr const char* kWarning = "Unable to create valid multicast address: ";

TEST_F(MulticastTemplateTest, TemplatesAreCompletedWithTheDevicesIdentity) {
  Serve(&networking_);
  LogRecorder log({"MulticastConfigUtils"});
  const struct {
    const char* text;
    const char* address;  // the result
    bool ssm;
    const char* warning;  // after kWarning; null: none
  } kCases[] = {
      {"239.10.10.10", "239.10.10.10", false, nullptr},
      {"239.0.0.0", "239.0.0.0", false, nullptr},
      {"232.1.2.3", "232.1.2.3", true, nullptr},
      {"FF03::", "ff03::", false, nullptr},
      {"FF03::20c:29ff:fe6f:1957", "ff03::20c:29ff:fe6f:1957", false, nullptr},
      {"10.1.1.1", "10.1.1.1", false, nullptr},  // not checked for multicast
      {"239.x.x.x", "239.220.228.181", false, nullptr},
      {"232.x", "232.220.228.181", true, nullptr},
      {"ff12::x", "ff12::211:22ff:fe33:4455", false, nullptr},
      {"ff30::y", "ff30::211:22ff:fe33:4455", true, nullptr},
      {"300.x.x.x", "0.0.0.0", false, ""},  // the parser's own words
      {"ff12:1:2:3:4:5:6::x", "0.0.0.0", false, "Badly formatted address string"},
      {"ff12:::", "0.0.0.0", false, ""},  // ':' only: nothing to replace
      {"abc", "0.0.0.0", false, "Badly formatted address string"},
      {"", "0.0.0.0", false, "Badly formatted address string"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto before = log.Lines().size();
    bool ssm = !c.ssm;
    EXPECT_EQ(GetMultiCastIpAddr(c.text, &ssm), make_address(c.address));
    EXPECT_EQ(ssm, c.ssm);
    EXPECT_EQ(GetMultiCastIpAddr(c.text, nullptr), make_address(c.address));
    const auto lines = log.Lines();
    if (c.warning == nullptr) {
      EXPECT_EQ(lines.size(), before);
    } else {
      ASSERT_EQ(lines.size(), before + 2);
      EXPECT_THAT(lines.back(), ::testing::StartsWith(std::string(kWarning) + c.warning));
      EXPECT_GT(lines.back().size(), std::string(kWarning).size());
    }
  }
  bool ssm = true;
  EXPECT_EQ(GetMultiCastIpAddr(nullptr, &ssm), make_address("0.0.0.0"));
  EXPECT_FALSE(ssm);
}

TEST_F(MulticastTemplateTest, AFailingProviderGivesTheUnspecifiedAddress) {
  INetworkingV2Provider nothing;  // answers every call "unimplemented"
  Serve(&nothing);
  LogRecorder log({"MulticastConfigUtils"});
  for (const char* text : {"x.y", "ff12::x"}) {
    SCOPED_TRACE(text);
    bool ssm = true;
    EXPECT_EQ(GetMultiCastIpAddr(text, &ssm), make_address("0.0.0.0"));
    EXPECT_FALSE(ssm);
    EXPECT_EQ(
        log.Lines().back(),
        std::string(kWarning) + "DBUS call com.vantrel.networkingV2::Get failed: unimplemented");
  }
  server_.reset();  // before `nothing` goes
  bool ssm = true;
  EXPECT_EQ(GetMultiCastIpAddr("239.x.x.x", &ssm), make_address("0.0.0.0"));
  EXPECT_FALSE(ssm);
}

// A motion-state provider whose changes the test fires.
class FakeMotionState : public IMotionStateProvider {
 public:
  int GetCurrentIdleState() const override { return 0; }
  void Change(int state) { on_state_change_.FireEvent(state); }
};

class MotionStateTest : public interfaces::wiretest::WireTest {};

TEST_F(MotionStateTest, TheVideoStreamerHearsStateChangesAndChangesNothing) {
  FakeMotionState motion;
  std::unique_ptr<InterfaceServer> server(
      IMotionStateProvider::CreateServer(server_bus_.get(), &motion));
  LogRecorder log({"RTP-view_videoRtpStreamer"});
  PemberkEnv env;
  RtpStreamer::InitialConfig config;
  config.vantrelStreamId = 1;
  VideoRtpStreamer streamer("view_video", &env, nullptr, config, false);
  const auto key_frame = test::MakeBuffer(
      test::ToBytes(std::string("\0\0\0\1\x67\x42\xe0\x1f\xaa\0\0\0\1\x68\xce\x3c\x80", 17)),
      VideoRtpStreamer::kH264, {{"width", 320}, {"height", 240}});
  streamer.PacketizeAndSendBuffer(*key_frame, test::FrameTime(0, 40));
  const auto sdp = streamer.getLiveStreamSDP("t", make_address("0.0.0.0"), 0, 1);
  const auto lines = log.Lines().size();

  // The proxy subscribes on its connection's thread: fire until one lands.
  ASSERT_TRUE(tavik::testing::WaitUntil([&] {
    motion.Change(3);
    return log.Count("Motion state changed to 3") > 0;
  }));
  EXPECT_EQ(log.Lines().size(),
            lines + static_cast<std::size_t>(log.Count("Motion state changed to 3")));
  EXPECT_EQ(streamer.getLiveStreamSDP("t", make_address("0.0.0.0"), 0, 1), sdp);
  EXPECT_EQ(streamer.GetDestCount(), 0u);
  EXPECT_TRUE(streamer.isEnabled());
}

}  // namespace
}  // namespace tavik::pemberk
