// Stream controllers and the process's RTSP server handle over the real
// settings store; in a namespace of their own (/etc/settings, port 554).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "MetadataRtpStreamer.h"
#include "RtpStreamController.h"
#include "RtspInterface.h"
#include "RtspServerMediaInterface.h"
#include "RtspSink.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/IniPluginConfig.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/rtsp/Server.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* isolated = std::getenv("TAVIK_ISOLATED");
    if (isolated == nullptr || std::string(isolated) != "1") {
      GTEST_SKIP() << "needs scripts/isolate (the settings store, RTSP on 554)";
    }
    for (const auto& entry : fs::directory_iterator("/etc/settings")) {
      fs::remove_all(entry.path());
    }
    ASSERT_EQ(vmark_core_settings_init("ctl"), VMARK_CORE_STATUS_NO_ERROR);
  }
  void TearDown() override { vmark_core_settings_deinit(); }

  // A metadata controller of the section `name` of `ini_text`.
  std::unique_ptr<RtpStreamController> Make(const std::string& ini_text,
                                            const std::string& name) {
    inis_.push_back(std::make_unique<core::IniFile>());
    inis_.back()->LoadFromString(ini_text);
    configs_.push_back(std::make_unique<IniPluginConfig>(inis_.back().get(), name));
    return std::make_unique<RtpStreamController>(
        &env_, *configs_.back(), ServerMediaSubsession::kMetadata,
        [](const RtpStreamer::InitialConfig& c) { return MetadataRtpStreamer::create(c, false); });
  }

  static int GetInt(const char* key) {
    int v = 0;
    EXPECT_EQ(vmark_core_settings_get_int_value(key, &v), VMARK_CORE_STATUS_NO_ERROR) << key;
    return v;
  }

  PemberkEnv env_;
  std::vector<std::unique_ptr<core::IniFile>> inis_;
  std::vector<std::unique_ptr<IniPluginConfig>> configs_;
};

const char* kTwoSinks =
    "[A]\nt.plugin.type = MetadataRtspSink\nconfigapi.name = meta_a\ntransport.group = enc\n"
    "stream0.unicast.presentation.name = s1\nstream0.unicast.track.name = t1\n"
    "[B]\nt.plugin.type = MetadataRtspSink\nconfigapi.name = meta_b\ntransport.group = enc\n";

TEST_F(ControllerTest, OneServerForEveryHandleWithTheStoredDefaults) {
  auto a = Make(kTwoSinks, "A");
  vmark::rtsp::Server* server = RtspInterface::server();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->getServerPort(), 554);
  EXPECT_EQ(server->getHttpTunnelServerPort(), 86);
  EXPECT_EQ(GetInt("rtsp.session.timeout.secs"), 900);
  EXPECT_EQ(GetInt("meta_a.dscp"), 32);
  EXPECT_EQ(GetInt("meta_a.mtu"), 1450);
  EXPECT_EQ(GetInt("meta_a.mcast.ttl"), 10);
  EXPECT_EQ(GetInt("rtp.resource.leftover"), -1);
  {
    auto b = Make(kTwoSinks, "B");
    EXPECT_EQ(RtspInterface::usageCount(), 2);
    EXPECT_EQ(RtspInterface::server(), server);
    // B names no sub-stream: no subsessions, but its live streamer.
    EXPECT_TRUE(b->getMediaSubsessions().empty());
    EXPECT_NE(b->getLiveMediaStreamer(), nullptr);
  }
  EXPECT_EQ(RtspInterface::usageCount(), 1);
  EXPECT_EQ(RtspInterface::mediaInterface()->getMediaPresentationForPath("s1/").size(), 1u);
  a.reset();
  EXPECT_EQ(RtspInterface::usageCount(), 0);
  EXPECT_EQ(RtspInterface::server(), nullptr);
  EXPECT_EQ(RtspInterface::mediaInterface(), nullptr);
}

TEST_F(ControllerTest, AFailedStartLeavesNothingAndTheNextHandleRetries) {
  ASSERT_EQ(vmark_core_settings_set_default_int_value("rtsp.portnum", 8554), 0);
  const int blocker = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(8554);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  EXPECT_ANY_THROW(Make(kTwoSinks, "A"));
  EXPECT_EQ(RtspInterface::usageCount(), 0);
  EXPECT_EQ(RtspInterface::server(), nullptr);
  close(blocker);
  auto a = Make(kTwoSinks, "A");
  EXPECT_EQ(RtspInterface::server()->getServerPort(), 8554);
}

TEST_F(ControllerTest, AnEmptyNameMakesKeysTheStoreRefuses) {
  try {
    Make("[A]\nt.plugin.type = MetadataRtspSink\nstream0.unicast.presentation.name = s1\n", "A");
    FAIL() << "no exception";
  } catch (const VmarkApiException& e) {
    EXPECT_EQ(e.status(), VMARK_CORE_STATUS_INVALID_PARAMS);
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Failed vmark api call: vmark_core_settings_set_default_string_value("
                  "KEY(kMulticastAddress), \"\") (",
                  0),
              0u)
        << e.what();
  }
  EXPECT_EQ(RtspInterface::usageCount(), 0);
}

TEST_F(ControllerTest, ParametersThroughTheSharedChannel) {
  auto a = Make(kTwoSinks, "A");
  auto b = Make(kTwoSinks, "B");
  env_.GetCommObject("enc_framerate_max")->Set(30000);
  env_.GetCommObject("enc_framerate_div")->Set(1);
  env_.GetCommObject("enc_bitrate_max")->Set(4000000);
  struct Case {
    const char* name;
    const char* value;
    vmark::rtsp::ResponseCode code;
  } cases[] = {
      {"frames.per.kilo.second", "15000", vmark::rtsp::Ok},
      {"frames.per.kilo.second", "7000", vmark::rtsp::InvalidRange},
      {"frames.per.kilo.second", "0", vmark::rtsp::ParameterNotUnderstood},
      {"bits.per.second", "4000001", vmark::rtsp::InvalidRange},
      {"bits.per.second", "abc", vmark::rtsp::ParameterNotUnderstood},
      {"bits.per.second", " 0x3D0900 ", vmark::rtsp::Ok},
      {"bits.per.second.max", "1", vmark::rtsp::ParameterIsReadOnly},
      {"frames.per.kilo.second.max", "1", vmark::rtsp::ParameterIsReadOnly},
      {"no.such", "1", vmark::rtsp::ParameterNotUnderstood},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a->testAndSetParameter(c.name, c.value, true), c.code) << c.name << "=" << c.value;
  }
  std::string value;
  EXPECT_EQ(b->getParameter("frames.per.kilo.second", value), vmark::rtsp::Ok);
  EXPECT_EQ(value, "15000");
  EXPECT_EQ(b->getParameter("bits.per.second", value), vmark::rtsp::Ok);
  EXPECT_EQ(value, "4000000");
  EXPECT_EQ(b->getParameter("force.iframe", value), vmark::rtsp::ParameterNotUnderstood);
  EXPECT_EQ(a->testAndSetParameter("force.iframe", "", true), vmark::rtsp::Ok);
  EXPECT_EQ(b->getParameter("force.iframe", value), vmark::rtsp::Ok);
  EXPECT_EQ(value, "1");
  env_.GetCommObject("enc_framerate_div")->Set(0);
  EXPECT_EQ(b->getParameter("frames.per.kilo.second", value), vmark::rtsp::InternalServerError);
}

TEST_F(ControllerTest, DisablingWithdrawsThePresentationAndIsStored) {
  auto a = Make(kTwoSinks, "A");
  RtspServerMediaInterface* media = RtspInterface::mediaInterface();
  a->setEnabled(false);
  EXPECT_THROW(media->getMediaPresentationForPath("s1"), vmark::rtsp::protocol_error);
  EXPECT_FALSE(a->getLiveMediaStreamer()->isEnabled());
  a->setEnabled(false);
  unsigned char stored = 1;
  EXPECT_EQ(vmark_core_settings_get_bool_value("meta_a.enabled", &stored), 0);
  EXPECT_EQ(stored, 0);
  a->setEnabled(true);
  EXPECT_EQ(media->getMediaPresentationForPath("s1").size(), 1u);
  // The live streamer is never taken away from its controller.
  a->removeStreamer(a->getLiveMediaStreamer(), true);
  EXPECT_NE(a->getLiveMediaStreamer(), nullptr);
  EXPECT_EQ(a->GetDestCount(), 0);
}

TEST_F(ControllerTest, AMulticastTwinCannotJoinAUnicastPresentation) {
  auto a = Make(kTwoSinks, "A");
  EXPECT_THROW(Make("[C]\nt.plugin.type = MetadataRtspSink\nconfigapi.name = meta_c\n"
                    "stream0.unicast.presentation.name = s2\nstream0.unicast.track.name = t\n"
                    "stream0.multicast.presentation.name = s1\nstream0.multicast.track.name = m\n",
                    "C"),
               std::runtime_error);
  EXPECT_EQ(RtspInterface::mediaInterface()->getMediaPresentationForPath("s1").size(), 1u);
  EXPECT_THROW(RtspInterface::mediaInterface()->getMediaPresentationForPath("s2"),
               vmark::rtsp::protocol_error);
}

}  // namespace
}  // namespace tavik::pemberk
