#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "CastrelUserDataInjector.h"
#include "tavik/core/IniFile.h"
#include "tavik/crypto/GCryptInit.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr timeval kTime{1700000000, 250000};

// Keeps the units the injector passes on.
class UnitSink : public vmark::rtp::BufferSink {
 public:
  struct Unit {
    Bytes bytes;
    bool last;
  };
  void sendBuffer(const unsigned char* data, unsigned int length, const timeval&,
                  bool last) override {
    units.push_back({Bytes(data, data + length), last});
  }
  void flush() override {}
  std::vector<Unit> units;
};

bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

std::string CommittedKey() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/vms-256.key");
  std::string hex;
  in >> hex;
  return hex;
}

class InjectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { crypto::GCryptInit::InitializeGcrypt(true); }

  std::unique_ptr<CastrelH264UserDataInjector> Make(frame_signing_mode mode, bool with_key) {
    core::IniFile ini;
    if (with_key) {
      ini.SetValue("Applications/castrel-events/Keys", "PrivateKey", CommittedKey());
      ini.SetValue("Device/ReadOnly", "DeviceId", "TESTDEVICE1");
      ini.SetValue("Device/ReadOnly/Udn", "Camera", "uuid:cam");
    }
    settings::TavikSettingsClient client(settings::TavikSettingsClient::kLocal, ini);
    return std::make_unique<CastrelH264UserDataInjector>(config_, client, nullptr, mode, nullptr,
                                                         sink_);
  }

  void Send(CastrelH264UserDataInjector& injector, Bytes nal, bool last = false) {
    injector.sendBuffer(nal.data(), static_cast<unsigned>(nal.size()), kTime, last);
  }

  DefaultPluginConfiguration config_{"video"};
  std::shared_ptr<UnitSink> sink_ = std::make_shared<UnitSink>();
};

TEST_F(InjectorTest, ParameterSetsPassWithoutUserData) {
  auto injector = Make(kSignAll, true);
  Send(*injector, {0x27, 0x42, 0xE0, 0x1F});  // SPS with nal_ref_idc 1
  Send(*injector, {0x08, 0xCE});              // PPS with nal_ref_idc 0
  ASSERT_EQ(sink_->units.size(), 2u);
  EXPECT_EQ(sink_->units[0].bytes, (Bytes{0x67, 0x42, 0xE0, 0x1F}));
  EXPECT_EQ(sink_->units[1].bytes, (Bytes{0x08, 0xCE}));
}

TEST_F(InjectorTest, EverySliceGetsItsOwnSeiAndItsReferencePriority) {
  const struct {
    const char* name;
    Bytes nal;
    unsigned char sent_header;
  } kCases[] = {
      {"IDR with nal_ref_idc 1", {0x25, 0x88}, 0x65},
      {"I slice with nal_ref_idc 2", {0x41, 0xB8}, 0x61},
      {"P slice with nal_ref_idc 3", {0x61, 0x9A}, 0x41},
      {"B slice with nal_ref_idc 0", {0x01, 0xA0}, 0x01},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    sink_->units.clear();
    auto injector = Make(kSigningDisabled, false);
    Send(*injector, c.nal, true);
    ASSERT_EQ(sink_->units.size(), 2u);
    EXPECT_EQ(sink_->units[0].bytes[0], 0x06);
    EXPECT_TRUE(Contains(sink_->units[0].bytes, "VNTO"));
    EXPECT_FALSE(sink_->units[0].last);
    EXPECT_EQ(sink_->units[1].bytes[0], c.sent_header);
    EXPECT_TRUE(sink_->units[1].last);
  }
}

TEST_F(InjectorTest, SigningModeDecidesWhichSlicesCarryAToken) {
  const Bytes idr = {0x65, 0x88};
  const Bytes p = {0x41, 0x9A};
  const struct {
    frame_signing_mode mode;
    bool with_key;
    bool idr_signed;
    bool p_signed;
  } kCases[] = {
      {kSigningDisabled, true, false, false},
      {kSignIFramesOnly, true, true, false},
      {kSignAll, true, true, true},
      {kSignAll, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.with_key ? " with key" : " without key"));
    sink_->units.clear();
    auto injector = Make(c.mode, c.with_key);
    Send(*injector, idr);
    Send(*injector, p);
    ASSERT_EQ(sink_->units.size(), 4u);
    EXPECT_EQ(Contains(sink_->units[0].bytes, "VNTS"), c.idr_signed);
    EXPECT_EQ(Contains(sink_->units[2].bytes, "VNTS"), c.p_signed);
  }
}

TEST_F(InjectorTest, SigningModeChangesFromTheNextUnit) {
  auto injector = Make(kSigningDisabled, true);
  Send(*injector, {0x41, 0x9A});
  injector->setSigningMode(kSignAll);
  Send(*injector, {0x41, 0x9A});
  ASSERT_EQ(sink_->units.size(), 4u);
  EXPECT_FALSE(Contains(sink_->units[0].bytes, "VNTS"));
  EXPECT_TRUE(Contains(sink_->units[2].bytes, "VNTS"));
}

// Keeps the packets of the audio injector.
class PacketSink : public vmark::rtp::PacketSink {
 public:
  void sendRtpPacket(const vmark::rtp::RtpPacketInfo&,
                     std::span<const boost::asio::const_buffer> pieces) override {
    Bytes packet;
    for (const auto& p : pieces) {
      const auto* data = static_cast<const unsigned char*>(p.data());
      packet.insert(packet.end(), data, data + p.size());
    }
    packets.push_back(packet);
  }
  std::uint16_t getNextSequenceNumber() const override { return 0; }
  std::size_t getMaxPacketSize() const override { return 12 + 200; }
  std::vector<Bytes> packets;
};

TEST(AudioInjectorTest, AppendsTheTimeStampBlockWhenItFits) {
  auto sink = std::make_shared<PacketSink>();
  CastrelAudioUserDataInjector injector(
      nullptr, nullptr, std::make_shared<vmark::rtp::StreamInfo>(8000), sink, 96, 1, 8);
  const Bytes samples(160, 0x55);
  injector.sendBuffer(samples.data(), 160, kTime, false);
  ASSERT_EQ(sink->packets.size(), 1u);
  const Bytes& p = sink->packets[0];
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 160), samples);
  EXPECT_EQ(Bytes(p.begin() + 160, p.begin() + 168),
            (Bytes{0x00, 0x00, 0x01, 0xB2, 'V', 'N', 'T', 'O'}));

  // Samples that leave no room for the block go alone.
  const Bytes more(190, 0x55);
  injector.sendBuffer(more.data(), 190, kTime, false);
  ASSERT_EQ(sink->packets.size(), 2u);
  EXPECT_EQ(sink->packets[1], more);
}

}  // namespace
}  // namespace tavik::pemberk
