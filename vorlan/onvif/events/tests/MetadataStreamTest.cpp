// A published event reaches the RTSP metadata track, inside scripts/isolate:
// the broker program and the pipeline host running the camera's metadata
// pipeline (its sections of hosts/pemberk-host/camera.ini: the ONVIF
// metadata source and the presentation "metadata"); a raw RTSP client plays
// the track over TCP and xmllint reads the document it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "EventTestSupport.h"
#include "PeerProcesses.h"
#include "RawRtspClient.h"
#include "TestBus.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/onvif/eventing/Message.h"
#include "tavik/vorlan/onvif/eventing/SubscriptionManagerImp.h"
#include "tavik/vorlan/onvif/eventing/WsTopic.h"
#include "vmark/interfaces/broker_initiator.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

const std::string kDir = "/tmp/vorlan-metadata-stream";

// The sections of the camera's description that make up its metadata
// pipeline, as they stand there, under a list of that pipeline alone.
std::string MetadataPipeline() {
  std::ifstream in(std::string(TAVIK_SOURCE_DIR) + "/hosts/pemberk-host/camera.ini");
  const std::vector<std::string> wanted = {"[Metadata]", "[MetadataSource]", "[MetadataRecording]",
                                           "[MetadataRtsp]"};
  std::string out = "[pemberk]\nt.pipelines = Metadata\n";
  bool keep = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[')
      keep = std::find(wanted.begin(), wanted.end(), line) != wanted.end();
    if (keep)
      out += line + "\n";
  }
  return out;
}

bool TargetListed(const char* category) {
  void* broker = nullptr;
  if (vmark_api_broker_initiator_init(nullptr, &broker, 0, nullptr) != 0)
    return false;
  const bool found = tavik::testing::WaitUntil([&] {
    char** categories = nullptr;
    char** identifiers = nullptr;
    unsigned char** enabled = nullptr;
    if (vmark_api_broker_get_targets_send(broker, "broker", category, &categories, &identifiers,
                                          &enabled) != 0)
      return false;
    const bool listed = identifiers != nullptr && identifiers[0] != nullptr;
    vmark_core_free_string_array(categories);
    vmark_core_free_string_array(identifiers);
    _vmark_core_free_array(enabled);
    return listed;
  });
  vmark_api_broker_initiator_deinit(broker);
  return found;
}

// The payload of an RTP packet in an interleaved frame, and its marker.
bool Payload(const std::string& frame, std::string* payload) {
  const std::string rtp = frame.substr(4);
  if (rtp.size() < 12)
    return false;
  std::size_t offset = 12 + 4 * (static_cast<unsigned char>(rtp[0]) & 0x0f);
  if ((rtp[0] & 0x10) != 0 && rtp.size() >= offset + 4) {
    const std::size_t words = static_cast<unsigned char>(rtp[offset + 2]) << 8 |
                              static_cast<unsigned char>(rtp[offset + 3]);
    offset += 4 + 4 * words;
  }
  if (offset <= rtp.size())
    payload->append(rtp, offset, std::string::npos);
  return (static_cast<unsigned char>(rtp[1]) & 0x80) != 0;
}

bool XmllintAccepts(const std::string& xml) {
  const std::string path = kDir + "/document.xml";
  std::ofstream(path) << xml;
  return std::system(("xmllint --noout " + path).c_str()) == 0;
}

TEST(MetadataStreamTest, APublishedMessageArrivesWholeInTheMetadataTrack) {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  if (isolated == nullptr || std::string(isolated) != "1")
    GTEST_SKIP() << "needs scripts/isolate (the broker's endpoints, RTSP on 554)";
  std::filesystem::create_directories(kDir);
  vmark::test::BrokerProcess broker;
  ASSERT_TRUE(broker.Start(VMARK_BROKER_PROGRAM));
  std::ofstream(kDir + "/camera.ini") << MetadataPipeline();
  std::ofstream(kDir + "/settings.ini") << "[Applications/pemberk]\nlog.level = 4\n";
  setenv("TAVIK_SETTINGS_LOCALFILE", (kDir + "/settings.ini").c_str(), 1);
  setenv("LD_LIBRARY_PATH", PEMBERK_MODULE_DIR, 1);
  tavik::testing::ChildProcess host({PEMBERK_HOST_PROGRAM, kDir + "/camera.ini"});
  unsetenv("TAVIK_SETTINGS_LOCALFILE");
  unsetenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(TargetListed("onvif_metadata_streamer"));

  ASSERT_TRUE(tavik::testing::WaitUntil([&] {
    pemberk::RawClient probe;
    return probe.connected() && pemberk::RawClient::Status(
                                    probe.Request("DESCRIBE", "rtsp://127.0.0.1/metadata")) == 200;
  }));
  pemberk::RawClient client;
  const std::string sdp = client.Request("DESCRIBE", "rtsp://127.0.0.1/metadata");
  ASSERT_EQ(pemberk::RawClient::Status(sdp), 200) << sdp;
  std::smatch control;
  ASSERT_TRUE(std::regex_search(sdp, control,
                                std::regex("m=application[^]*a=control:([^*\\r\\n][^\\r\\n]*)")))
      << sdp;
  ASSERT_EQ(pemberk::RawClient::Status(
                client.Request("SETUP", "rtsp://127.0.0.1/metadata/" + control[1].str(),
                               "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
            200);
  ASSERT_EQ(pemberk::RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/metadata")), 200);

  core::IniFile settings;
  VorlanEnv env(settings, nullptr);
  env.ReplaceServiceRegistry(ServiceRegistry::getInst());
  SubscriptionManagerImp& manager = SubscriptionManagerImp::SummonFrom(&env);
  Message message(&env, WsTopic("tns1:Device/Trigger/DigitalInput", false, nullptr),
                  VorlanTime(1394187330L));
  message.SetOperation(Message::Changed)
      .AddSource("InputToken", "1")
      .AddData("LogicalState", "true");
  manager.OnMessage(message);

  // RTP packets of channel 0 up to the one that ends the document.
  std::string document;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    const std::string frame = client.ReadInterleaved();
    if (frame.size() > 4 && frame[1] == 0)
      ended = Payload(frame, &document);
  }
  ASSERT_TRUE(ended) << document;
  const auto start = document.find("<tt:MetadataStream");
  ASSERT_NE(start, std::string::npos) << document;
  document.erase(0, start);
  std::string sent = message.ToXml();
  sent.erase(sent.find(" xmlns:tt=\"http://www.onvif.org/ver10/schema\""), 45);
  EXPECT_NE(document.find(sent), std::string::npos) << document << "\n---\n" << sent;
  EXPECT_TRUE(XmllintAccepts(document)) << document;
}

}  // namespace
}  // namespace tavik::vorlan::onvif::eventing
