// The streamers without outside peers: SDP sections, format switches, the
// wait for parameter sets, destinations and the process-wide state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "AudioRtpStreamer.h"
#include "MetadataRtpStreamer.h"
#include "StreamerTestSupport.h"
#include "Udp.h"
#include "VideoRtpStreamer.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/pemberk/RecordingManager.h"
#include "vmark/trackvault/Trackvault.h"

namespace tavik::pemberk {
namespace {

namespace pt = boost::posix_time;
using boost::asio::ip::make_address;
using boost::asio::ip::udp;
using test::Bytes;
using test::FrameTime;
using test::LogRecorder;
using test::MakeBuffer;
using test::ToBytes;
using ::testing::HasSubstr;
using ::testing::Not;

const boost::asio::ip::address kAny = make_address("0.0.0.0");

// An H.264 access unit: parameter sets (profile-level-id 42e01f, or 640028
// with `other`) and an IDR slice.
Bytes KeyFrame(bool other = false) {
  const std::string sps =
      other ? std::string("\x67\x64\x00\x28\xac", 5) : std::string("\x67\x42\xe0\x1f\xaa", 5);
  return ToBytes(std::string("\0\0\0\1", 4) + sps + std::string("\0\0\0\1\x68\xce\x3c\x80", 8) +
                 std::string("\0\0\0\1\x65\x88\x84\x00\x33", 9));
}

std::unique_ptr<Buffer> H264Buffer(const Bytes& unit) {
  return MakeBuffer(unit, VideoRtpStreamer::kH264, {{"width", 320}, {"height", 240}});
}

RtpStreamer::InitialConfig Config(std::int32_t stream_id = 0) {
  RtpStreamer::InitialConfig config;
  config.vantrelStreamId = stream_id;
  return config;
}

std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

class FakeConfiguration : public DefaultPluginConfiguration {
 public:
  FakeConfiguration(std::string key, std::string value)
      : DefaultPluginConfiguration("view_video"), key_(std::move(key)), value_(std::move(value)) {}
  std::string GetStringOrDefault(const char* key, const char* default_value) const override {
    return key == key_ ? value_ : default_value;
  }

 private:
  std::string key_;
  std::string value_;
};

class NullTunnel : public vmark::rtp::TcpInterleavedDest::Tunnel {
 public:
  int sendData(unsigned char, const std::vector<boost::asio::const_buffer>&, int) override {
    return 0;
  }
};

TEST(RtpStreamerTest, PayloadTypesAreReservedAudioThenVideoThenMetadata) {
  EXPECT_EQ(AudioRtpStreamer::_audioDynamicPayloadTypeId, 96);
  EXPECT_EQ(VideoRtpStreamer::_videoDynamicPayloadTypeId, 97);
  EXPECT_EQ(MetadataRtpStreamer::_metadataDynamicPayloadTypeId, 98);
  const int first = vmark::rtp::RtpPacketizer::reserveDynamicPayloadTypeId();
  EXPECT_EQ(vmark::rtp::RtpPacketizer::reserveDynamicPayloadTypeId(), first + 1);
}

TEST(RtpStreamerTest, MediaAndConnectionLines) {
  auto scoped = boost::asio::ip::make_address_v6("ff05::1");
  scoped.scope_id(7);
  const struct {
    RtpStreamer::sdpMediaType type;
    boost::asio::ip::address address;
    unsigned short port;
    const char* expected;
  } kCases[] = {
      {RtpStreamer::kSdpVideo, kAny, 5000, "m=video 0 RTP/AVP 97\r\nc=IN IP4 0.0.0.0\r\n"},
      {RtpStreamer::kSdpVideo, make_address("192.0.2.1"), 5000,
       "m=video 0 RTP/AVP 97\r\nc=IN IP4 192.0.2.1\r\n"},
      {RtpStreamer::kSdpVideo, make_address("239.1.2.3"), 5560,
       "m=video 5560 RTP/AVP 97\r\nc=IN IP4 239.1.2.3/10\r\n"},
      {RtpStreamer::kSdpAudio, make_address("224.0.0.1"), 5000,
       "m=audio 5000 RTP/AVP 97\r\nc=IN IP4 224.0.0.1/10\r\n"},
      {RtpStreamer::kSdpAudio, make_address("240.0.0.1"), 5000,
       "m=audio 0 RTP/AVP 97\r\nc=IN IP4 240.0.0.1\r\n"},
      {RtpStreamer::kSdpApplication, make_address("ff05::1"), 5000,
       "m=application 5000 RTP/AVP 97\r\nc=IN IP6 ff05::1/10\r\n"},
      {RtpStreamer::kSdpVideo, scoped, 5000,
       "m=video 5000 RTP/AVP 97\r\nc=IN IP6 ff05::1%7/10\r\n"},
      {RtpStreamer::kSdpVideo, make_address("::"), 5000, "m=video 0 RTP/AVP 97\r\nc=IN IP6 ::\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(RtpStreamer::sdpMediaAndControlLines(c.type, 97, c.address, c.port, 10), c.expected);
  }
  EXPECT_EQ(ThrownText([] {
              RtpStreamer::sdpMediaTypeToString(static_cast<RtpStreamer::sdpMediaType>(3));
            }),
            "Unsupported media type");
}

TEST(RtpStreamerTest, TimeStampsOfBothTimeFormsAgreeAndFollowTheReference) {
  MetadataRtpStreamer streamer(Config(), false);
  const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
  for (const auto& [s, us] : std::vector<std::pair<unsigned, unsigned>>{
           {0, 0}, {1700000000, 1}, {1700000000, 999999}, {4000000000u, 500000}}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(streamer.rtpTimeStamp(osa::TimeStruct(s, us)),
              streamer.rtpTimeStamp(epoch + pt::seconds(s) + pt::microseconds(us)));
  }
  const pt::ptime t = epoch + pt::seconds(1700000000);
  const std::uint32_t before = streamer.rtpTimeStamp(t);
  streamer.adjustRtpTimestampReference(pt::seconds(1));
  EXPECT_EQ(streamer.rtpTimeStamp(t), before - 90000);
  // A special operand makes a special reference, which the clock ignores.
  streamer.adjustRtpTimestampReference(pt::time_duration(pt::not_a_date_time));
  streamer.adjustRtpTimestampReference(pt::time_duration(pt::pos_infin));
  EXPECT_EQ(streamer.rtpTimeStamp(t), before - 90000);
}

TEST(RtpStreamerTest, DestinationsAndTheInterleavedCount) {
  MetadataRtpStreamer streamer(Config(), false);
  const vmark::rtp::Destination unicast =
      vmark::rtp::UnicastDest{make_address("127.0.0.1"), 5000, 5001};
  const vmark::rtp::Destination interleaved =
      vmark::rtp::TcpInterleavedDest{std::make_shared<NullTunnel>(), 0, 1};
  const vmark::rtp::Destination stranger =
      vmark::rtp::TcpInterleavedDest{std::make_shared<NullTunnel>(), 2, 3};
  const udp::endpoint source(make_address("127.0.0.1"), 5001);

  streamer.AddDest(unicast, source, {});
  EXPECT_EQ(streamer.GetDestCount(), 1u);
  EXPECT_EQ(streamer.GetTcpDestCount(), 0);
  streamer.AddDest(interleaved, udp::endpoint(), {});
  EXPECT_EQ(streamer.GetTcpDestCount(), 1);
  EXPECT_FALSE(streamer.DeleteDest(stranger, udp::endpoint()));
  EXPECT_EQ(streamer.GetTcpDestCount(), 1);
  EXPECT_TRUE(streamer.DeleteDest(interleaved, udp::endpoint()));
  EXPECT_EQ(streamer.GetTcpDestCount(), 0);

  streamer.startAutoMulticast();
  EXPECT_EQ(streamer.GetDestCount(), 2u);
  streamer.stopAutoMulticast();
  EXPECT_EQ(streamer.GetDestCount(), 1u);

  streamer.setEnabled(false);
  EXPECT_FALSE(streamer.isEnabled());
  EXPECT_EQ(streamer.GetDestCount(), 0u);
  streamer.AddDest(unicast, source, {});
  streamer.setEnabled(false);  // no change: the destination stays
  EXPECT_EQ(streamer.GetDestCount(), 1u);
  streamer.setEnabled(true);
  EXPECT_EQ(streamer.GetDestCount(), 1u);
}

TEST(RtpStreamerTest, ReconfigureReachesTheSenderOrThrows) {
  MetadataRtpStreamer streamer(Config(), false);
  streamer.reconfigure("239.1.2.3", 5560, 0, 10, 46, 1200);
  EXPECT_EQ(streamer.rtpSender()->getMulticastAddress(), make_address("239.1.2.3"));
  EXPECT_EQ(streamer.rtpSender()->getMulticastPort(), 5560);
  EXPECT_EQ(streamer.rtpSender()->getTtl(), 10);
  EXPECT_THROW(streamer.reconfigure("not an address", 1, 0, 1, 0, 1200), std::invalid_argument);
  EXPECT_THROW(streamer.reconfigure(nullptr, 1, 0, 1, 0, 1200), std::invalid_argument);
  EXPECT_EQ(streamer.rtpSender()->getMulticastAddress(), make_address("239.1.2.3"));
}

TEST(RtpStreamerTest, TheLoggingChannelLivesWithTheStreamers) {
  ASSERT_EQ(RtpStreamer::instanceCount(), 0);
  EXPECT_EQ(RtpStreamer::logCookie(), nullptr);
  auto first = std::make_unique<MetadataRtpStreamer>(Config(), false);
  void* cookie = RtpStreamer::logCookie();
  EXPECT_NE(cookie, nullptr);
  {
    AudioRtpStreamer second(Config(), "", true);
    EXPECT_EQ(RtpStreamer::instanceCount(), 2);
    EXPECT_EQ(RtpStreamer::logCookie(), cookie);
  }
  first.reset();
  EXPECT_EQ(RtpStreamer::instanceCount(), 0);
  EXPECT_EQ(RtpStreamer::logCookie(), nullptr);
  MetadataRtpStreamer again(Config(), false);
  EXPECT_NE(RtpStreamer::logCookie(), nullptr);
}

TEST(RtpStreamerTest, StreamersOnManyThreadsKeepTheCountRight) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 20; ++j) {
        MetadataRtpStreamer streamer(Config(), j % 2 == 0);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(RtpStreamer::instanceCount(), 0);
  EXPECT_EQ(RtpStreamer::logCookie(), nullptr);
}

TEST(RtpStreamerTest, AFailedSenderGivesItsShareOfTheChannelBack) {
  MetadataRtpStreamer holder(Config(), false);
  auto config = Config();
  config.sourcePort = holder.rtpSender()->getRtpPort();
  EXPECT_THROW(MetadataRtpStreamer(config, false), std::system_error);
  EXPECT_EQ(RtpStreamer::instanceCount(), 1);
}

// --- video ---

TEST(VideoRtpStreamerTest, LiveH264SectionGolden) {
  const struct {
    std::int32_t stream_id;
    boost::asio::ip::address address;
    const char* host;  // null: the default
    const char* expected;
  } kCases[] = {
      {18, kAny, nullptr,
       "m=video 0 RTP/AVP 97\r\n"
       "c=IN IP4 0.0.0.0\r\n"
       "a=rtpmap:97 H264/90000\r\n"
       "a=fmtp:97 packetization-mode=1;profile-level-id=42e01f;"
       "sprop-parameter-sets=Z0LgH6o=,aM48gA==\r\n"
       "a=control:stream1/track1\r\n"
       "a=label:vantrel.1.1.2\r\n"
       "a=extmap:1 http://www.vantrel.com/042010/ext.htm#lowLatency\r\n"},
      {0, make_address("ff05::1"), "camera.example",
       "m=video 5560 RTP/AVP 97\r\n"
       "c=IN IP6 ff05::1/10\r\n"
       "a=rtpmap:97 H264/90000\r\n"
       "a=fmtp:97 packetization-mode=1;profile-level-id=42e01f;"
       "sprop-parameter-sets=Z0LgH6o=,aM48gA==\r\n"
       "a=control:stream1/track1\r\n"
       "a=extmap:1 http://camera.example/042010/ext.htm#lowLatency\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    FakeConfiguration config(c.host != nullptr ? VideoRtpStreamer::kLowLatencyHostKey : "",
                             c.host != nullptr ? c.host : "");
    VideoRtpStreamer streamer("view_video", nullptr, &config, Config(c.stream_id), false);
    streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame()), FrameTime(0, 40));
    EXPECT_EQ(streamer.getLiveStreamSDP("stream1/track1", c.address, 5560, 10), c.expected);
  }
}

TEST(VideoRtpStreamerTest, DescribeWaitsForTheParameterSets) {
  VideoRtpStreamer streamer("view_video", nullptr, nullptr, Config(), false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownText([&] { streamer.getLiveStreamSDP("c", kAny, 0, 1); }),
            "Couldn't get H264 config strings");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));

  // A key frame during the wait ends it at once.
  auto describe =
      std::async(std::launch::async, [&] { return streamer.getLiveStreamSDP("c", kAny, 0, 1); });
  EXPECT_EQ(describe.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  const auto fed = std::chrono::steady_clock::now();
  streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame()), FrameTime(0, 40));
  EXPECT_THAT(describe.get(), HasSubstr("profile-level-id=42e01f"));
  EXPECT_LT(std::chrono::steady_clock::now() - fed, std::chrono::milliseconds(1000));

  // An empty buffer clears the format parameters: the next DESCRIBE waits
  // for the next key frame.
  streamer.PacketizeAndSendBuffer(*H264Buffer({}), FrameTime(1, 40));
  auto again =
      std::async(std::launch::async, [&] { return streamer.getLiveStreamSDP("c", kAny, 0, 1); });
  EXPECT_EQ(again.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame(true)), FrameTime(2, 40));
  EXPECT_THAT(again.get(), HasSubstr("profile-level-id=640028"));
}

TEST(VideoRtpStreamerTest, SdpInfoIsUpdatedOnlyWhenTheParameterSetsChange) {
  LogRecorder log({"RTP-view_videoRtpStreamer"});
  VideoRtpStreamer streamer("view_video", nullptr, nullptr, Config(), false);
  for (int i = 0; i < 5; ++i) {
    streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame()), FrameTime(i, 40));
  }
  EXPECT_EQ(log.Count("Updating SDP info"), 1);
  streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame(true)), FrameTime(5, 40));
  EXPECT_EQ(log.Count("Updating SDP info"), 2);
  // After an empty buffer the same sets are announced again.
  streamer.PacketizeAndSendBuffer(*H264Buffer({}), FrameTime(6, 40));
  EXPECT_EQ(log.Count("Clearing SDP info"), 1);
  streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame(true)), FrameTime(7, 40));
  EXPECT_EQ(log.Count("Updating SDP info"), 3);
}

TEST(VideoRtpStreamerTest, FormatFollowsEachBuffer) {
  LogRecorder log({"RTP-view_videoRtpStreamer"});
  vmark::rtp::testing::UdpPeer peer;
  VideoRtpStreamer streamer("view_video", nullptr, nullptr, Config(18), false);
  streamer.AddDest(vmark::rtp::UnicastDest{make_address("127.0.0.1"), peer.port(), 0},
                   udp::endpoint(), {});
  streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame()), FrameTime(0, 40));
  while (peer.Receive(std::chrono::milliseconds(200))) {
  }
  // A JPEG the packetizer cannot carry is dropped by it; the switch holds.
  const auto jpeg = MakeBuffer(ToBytes("\xff\xd8 not a frame"), VideoRtpStreamer::kJpeg,
                               {{"width", 320}, {"height", 240}});
  streamer.PacketizeAndSendBuffer(*jpeg, FrameTime(1, 40));
  streamer.PacketizeAndSendBuffer(*jpeg, FrameTime(2, 40));
  EXPECT_EQ(log.Count("Changing current format to MJPEG"), 1);
  EXPECT_EQ(
      streamer.getLiveStreamSDP("c", kAny, 0, 1),
      "m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:26 JPEG/90000\r\na=control:c\r\n");
  EXPECT_EQ(streamer.GetNextSeqNum(), streamer.rtpSender()->getNextSequenceNumber());

  // Other formats are dropped without a word; a buffer without its size is
  // refused with a warning.
  const auto lines = log.Lines().size();
  streamer.PacketizeAndSendBuffer(
      *MakeBuffer(KeyFrame(), 0x32315659, {{"width", 1}, {"height", 1}}), FrameTime(3, 40));
  EXPECT_EQ(log.Lines().size(), lines);
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(100)));
  streamer.PacketizeAndSendBuffer(*MakeBuffer(KeyFrame(), VideoRtpStreamer::kH264),
                                  FrameTime(4, 40));
  EXPECT_EQ(log.Count("Unable to parse or send buffer: Missing format property width"), 1)
      << ::testing::PrintToString(log.Lines());
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(100)));

  streamer.PacketizeAndSendBuffer(*H264Buffer(KeyFrame()), FrameTime(5, 40));
  EXPECT_EQ(log.Count("Changing current format to H264"), 1);
  EXPECT_TRUE(peer.Receive());
  EXPECT_THAT(streamer.getLiveStreamSDP("c", kAny, 0, 1), HasSubstr("a=label:vantrel.1.1.2\r\n"));
}

TEST(VideoRtpStreamerTest, ReplayedFramesCarryTheReplayHeaderAndTheirRecordedTime) {
  LogRecorder log({"RTP-video-playbackRtpStreamer"});
  vmark::rtp::testing::UdpPeer peer;
  auto created = VideoRtpStreamer::create("video-playback", nullptr, nullptr, Config(), true);
  auto& streamer = dynamic_cast<VideoRtpStreamer&>(*created);
  streamer.AddDest(vmark::rtp::UnicastDest{make_address("127.0.0.1"), peer.port(), 0},
                   udp::endpoint(), {});
  const pt::ptime recorded(boost::gregorian::date(2024, 5, 1), pt::hours(12));
  const Bytes frame = KeyFrame();
  streamer.PacketizeAndSendRecordingPlaybackData(frame.data(), static_cast<unsigned>(frame.size()),
                                                 recorded, VideoRtpStreamer::kH264, 320, 240, true,
                                                 false, true, 0x42);
  // Parameter sets, then the slice: each with the replay header.
  for (int i = 0; i < 3; ++i) {
    const auto packet = peer.Receive();
    ASSERT_TRUE(packet) << i;
    EXPECT_EQ((*packet)[0] & 0x10, 0x10) << "extension bit";
    EXPECT_EQ((*packet)[12], 0xAB);
    EXPECT_EQ((*packet)[13], 0xAC);
    EXPECT_EQ((*packet)[24], 0x80 | 0x20) << "clean point and discontinuity";
    EXPECT_EQ((*packet)[25], 0x42) << "CSeq byte";
    const std::uint32_t stamp = (std::uint32_t{(*packet)[4]} << 24) |
                                (std::uint32_t{(*packet)[5]} << 16) |
                                (std::uint32_t{(*packet)[6]} << 8) | (*packet)[7];
    EXPECT_EQ(stamp, streamer.rtpTimeStamp(recorded));
  }
  EXPECT_EQ(log.Count("Updating SDP info"), 1);
  // A recorded frame of another format is dropped.
  streamer.PacketizeAndSendRecordingPlaybackData(frame.data(), static_cast<unsigned>(frame.size()),
                                                 recorded, 0x12345678, 320, 240, false, false,
                                                 false, 0);
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(100)));
}

// A recorder store in a temporary folder with one track per test.
class RecordedTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/streamer-track-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    vmark::trackvault::Trackvault::Options options;
    options.ring.numFiles = 1;
    options.ring.blocksPerFile = 4;
    options.track.dbWriterPeriod = std::chrono::hours(1);
    store_ = vmark::trackvault::Trackvault::create(dir_ + "/data", dir_ + "/db", options);
    recording_ = store_->newRecording().lock();
  }
  void TearDown() override {
    recording_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A track with one record and that information, or none at all.
  boost::shared_ptr<vmark::trackvault::Track> Track(const RecordingManager::InfoMap& info,
                                                    bool with_record = true) {
    auto track = recording_->newTrack().lock();
    std::string text;
    RecordingManager::serializeTrackInfo(info, text);
    track->setInfo(text);
    if (with_record) {
      RecordingManager::RecordHeader header;
      header.setTimestamp(pt::ptime(boost::gregorian::date(2020, 1, 1)));
      const std::string payload = "x";
      vmark::trackvault::BlobRecord record;
      record.emplace_back(&header, static_cast<std::uint32_t>(sizeof header));
      record.emplace_back(payload.data(), static_cast<std::uint32_t>(payload.size()));
      *track << record;
    }
    return track;
  }

  std::string dir_;
  boost::shared_ptr<vmark::trackvault::Trackvault> store_;
  boost::shared_ptr<vmark::trackvault::Recording> recording_;
};

TEST_F(RecordedTrackTest, VideoSections) {
  const std::string h264 = std::to_string(VideoRtpStreamer::kH264);
  const std::string jpeg = std::to_string(VideoRtpStreamer::kJpeg);
  const struct {
    RecordingManager::InfoMap info;
    const char* expected;
  } kCases[] = {
      {{{"Encoding", h264},
        {"H264ProfileAndLevel", std::to_string(0x42E01F)},
        {"H264SeqParamSet", "Z0LgH6o="},
        {"H264PicParamSet", "aM48gA=="}},
       "m=video 0 RTP/AVP 97\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:97 H264/90000\r\n"
       "a=fmtp:97 packetization-mode=1;profile-level-id=42e01f;"
       "sprop-parameter-sets=Z0LgH6o=,aM48gA==\r\n"
       "a=control:rec/track1\r\na=x-onvif-track:VIDEO001\r\n"},
      {{{"Encoding", h264},
        {"H264ProfileAndLevel", "-5"},
        {"H264SeqParamSet", "a"},
        {"H264PicParamSet", "b"}},
       "m=video 0 RTP/AVP 97\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:97 H264/90000\r\n"
       "a=fmtp:97 packetization-mode=1;profile-level-id=fffffffb;sprop-parameter-sets=a,b\r\n"
       "a=control:rec/track1\r\na=x-onvif-track:VIDEO001\r\n"},
      // The replayed JPEG packets carry type 26, and so does the section.
      {{{"Encoding", jpeg}},
       "m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:26 JPEG/90000\r\n"
       "a=control:rec/track1\r\na=x-onvif-track:VIDEO001\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(VideoRtpStreamer::getRecordingSDP(*Track(c.info), "rec/track1", kAny, 0, 1),
              c.expected);
  }
  EXPECT_EQ(VideoRtpStreamer::getRecordingSDP(*Track({{"Encoding", h264}}, false), "c", kAny, 0, 1),
            "");
  EXPECT_EQ(ThrownText([&] {
              VideoRtpStreamer::getRecordingSDP(*Track({{"Width", "1"}}), "c", kAny, 0, 1);
            }),
            "map::at");
  EXPECT_THROW(VideoRtpStreamer::getRecordingSDP(*Track({{"Encoding", "H264"}}), "c", kAny, 0, 1),
               boost::bad_lexical_cast);
}

TEST_F(RecordedTrackTest, AudioAndMetadataSections) {
  const auto audio = [&](const std::string& format, const std::string& rate) {
    return Track(
        {{"Format", format}, {"BitsPerSample", "16"}, {"NumChannels", "1"}, {"SampleFreq", rate}});
  };
  EXPECT_EQ(AudioRtpStreamer::getRecordingSDP(
                *audio(std::to_string(AudioRtpStreamer::kL16), "16000"), "rec/track2", kAny, 0, 1),
            "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 L16/16000\r\n"
            "a=control:rec/track2\r\na=x-onvif-track:AUDIO001\r\n");
  EXPECT_EQ(AudioRtpStreamer::getRecordingSDP(
                *audio(std::to_string(AudioRtpStreamer::kPcmu), "8000"), "rec/track2", kAny, 0, 1),
            "m=audio 0 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\n"
            "a=control:rec/track2\r\na=x-onvif-track:AUDIO001\r\n");
  EXPECT_EQ(ThrownText([&] {
              AudioRtpStreamer::getRecordingSDP(
                  *Track({{"Format", "1"}, {"BitsPerSample", "8"}, {"NumChannels", "1"}}), "c",
                  kAny, 0, 1);
            }),
            "map::at");
  EXPECT_EQ(ThrownText([&] {
              AudioRtpStreamer::getRecordingSDP(
                  *audio(std::to_string(AudioRtpStreamer::kPcm16), "8000"), "c", kAny, 0, 1);
            }),
            "Invalid AudioType");
  EXPECT_EQ(AudioRtpStreamer::getRecordingSDP(*Track({}, false), "c", kAny, 0, 1), "");

  EXPECT_EQ(MetadataRtpStreamer::getRecordingSDP(*Track({}), "rec/track3", kAny, 0, 1),
            "m=application 0 RTP/AVP 98\r\nc=IN IP4 0.0.0.0\r\n"
            "a=rtpmap:98 vnd.onvif.metadata/90000\r\n"
            "a=control:rec/track3\r\na=x-onvif-track:META001\r\n");
  EXPECT_EQ(MetadataRtpStreamer::getRecordingSDP(*Track({}, false), "c", kAny, 0, 1), "");
}

// --- audio ---

TEST(AudioRtpStreamerTest, EncodingAndPayloadTypeTable) {
  using A = AudioRtpStreamer;
  const struct {
    std::uint32_t format;
    int channels;
    int rate;
    bool force_dynamic;
    const char* name;
    unsigned int payload_type;
  } kCases[] = {
      {A::kPcmu, 1, 8000, false, "PCMU", 0},   {A::kPcmu, 2, 8000, false, "PCMU", 96},
      {A::kPcmu, 1, 16000, false, "PCMU", 96}, {A::kPcma, 1, 8000, false, "PCMA", 8},
      {A::kPcma, 1, 11025, false, "PCMA", 96}, {A::kPcm8, 1, 8000, false, "L8", 96},
      {A::kL16, 2, 44100, false, "L16", 10},   {A::kL16, 1, 44100, false, "L16", 11},
      {A::kL16, 1, 16000, false, "L16", 96},   {A::kL16, 2, 48000, false, "L16", 96},
      {A::kPcmu, 1, 8000, true, "PCMU", 96},   {A::kL16, 1, 44100, true, "L16", 96},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate) + " x" +
                 std::to_string(c.channels));
    std::string name;
    vmark::rtp::RtpPayloadType payload_type = 127;
    A::getStreamFormat(c.format, 16, c.channels, c.rate, c.force_dynamic, name, payload_type);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(payload_type, c.payload_type);
  }
  for (std::uint32_t refused : {A::kPcm16, 0u, 0x45505A4Au}) {
    std::string name;
    vmark::rtp::RtpPayloadType payload_type = 0;
    EXPECT_EQ(
        ThrownText([&] { A::getStreamFormat(refused, 16, 1, 8000, false, name, payload_type); }),
        "Invalid AudioType");
  }
}

std::unique_ptr<Buffer> AudioBuffer(std::uint32_t format, int bits, int channels, int rate,
                                    std::size_t bytes = 320) {
  return MakeBuffer(Bytes(bytes, 0x55), format,
                    {{"Bits", bits}, {"Channels", channels}, {"Samples", rate}});
}

TEST(AudioRtpStreamerTest, LiveSectionFollowsTheFormat) {
  LogRecorder log({"AudioRtpStreamer"});
  AudioRtpStreamer streamer(Config(18), "", false);
  const std::string pcmu =
      "m=audio 0 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\na=control:t2\r\na=label:vantrel.2.1.2\r\n";
  EXPECT_EQ(streamer.getLiveStreamSDP("t2", kAny, 0, 1), pcmu);
  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kPcmu, 8, 1, 8000), {});
  EXPECT_EQ(log.Count("AudioRtpStreamer::AudioRtpStreamer"), 1);
  EXPECT_EQ(log.Count("Rtsp Audio Freq = 8000"), 0) << "no switch for the initial format";

  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kL16, 16, 1, 16000), {});
  EXPECT_EQ(streamer.getLiveStreamSDP("t2", make_address("239.0.0.9"), 6000, 3),
            "m=audio 6000 RTP/AVP 96\r\nc=IN IP4 239.0.0.9/3\r\na=rtpmap:96 L16/16000\r\n"
            "a=control:t2\r\na=label:vantrel.2.1.2\r\n");
  EXPECT_EQ(streamer.streamInfo()->getClockRate(), 16000u);

  // Refused formats change nothing, the empty buffer neither.
  const struct {
    std::unique_ptr<Buffer> buffer;
    const char* error;
  } kRefused[] = {
      {AudioBuffer(AudioRtpStreamer::kPcm16, 16, 1, 16000), "Invalid AudioType"},
      {AudioBuffer(0x12345678, 16, 1, 16000), "Invalid AudioType"},
      {AudioBuffer(AudioRtpStreamer::kPcma, 8, 1, 0), "Invalid audio sample rate 0"},
      {AudioBuffer(AudioRtpStreamer::kPcma, 8, 1, -8000), "Invalid audio sample rate -8000"},
      {MakeBuffer(Bytes(10), AudioRtpStreamer::kPcmu, {{"Bits", 8}, {"Channels", 1}}),
       "Missing format property Samples"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ThrownText([&] { streamer.PacketizeAndSendBuffer(*c.buffer, {}); }), c.error);
  }
  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kPcma, 8, 2, 22050, 0), {});
  EXPECT_THAT(streamer.getLiveStreamSDP("t2", kAny, 0, 1), HasSubstr("a=rtpmap:96 L16/16000\r\n"));
  EXPECT_EQ(streamer.streamInfo()->getClockRate(), 16000u);

  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kPcmu, 8, 1, 8000), {});
  EXPECT_EQ(streamer.getLiveStreamSDP("t2", kAny, 0, 1), pcmu);
  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kPcm8, 8, 1, 8000), {});
  EXPECT_THAT(streamer.getLiveStreamSDP("t2", kAny, 0, 1), HasSubstr("a=rtpmap:96 L8/8000\r\n"));
}

TEST(AudioRtpStreamerTest, UserDataKeepsTheDynamicTypeAndThePrefix) {
  LogRecorder log({"CastrelAudioRtpStreamer"});
  auto config = Config();
  config.castrelUserData = true;
  AudioRtpStreamer streamer(config, "X-VMS-", false);
  EXPECT_EQ(log.Count("AudioRtpStreamer::AudioRtpStreamer"), 1);
  const std::string initial =
      "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 X-VMS-PCMU/8000\r\na=control:a\r\n";
  EXPECT_EQ(streamer.getLiveStreamSDP("a", kAny, 0, 1), initial);
  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kPcmu, 8, 1, 8000), {});
  EXPECT_EQ(streamer.getLiveStreamSDP("a", kAny, 0, 1), initial);
  streamer.PacketizeAndSendBuffer(*AudioBuffer(AudioRtpStreamer::kPcma, 8, 1, 8000), {});
  EXPECT_EQ(streamer.getLiveStreamSDP("a", kAny, 0, 1),
            "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 X-VMS-PCMA/8000\r\n"
            "a=control:a\r\n");
}

// --- metadata ---

TEST(MetadataRtpStreamerTest, LiveSectionAndDocumentEnds) {
  vmark::rtp::testing::UdpPeer peer;
  MetadataRtpStreamer streamer(Config(18), false);
  EXPECT_EQ(streamer.getLiveStreamSDP("track3", kAny, 0, 1),
            "m=application 0 RTP/AVP 98\r\nc=IN IP4 0.0.0.0\r\n"
            "a=rtpmap:98 vnd.onvif.metadata/90000\r\na=control:track3\r\n"
            "a=label:vantrel.0.1.1\r\n");
  streamer.AddDest(vmark::rtp::UnicastDest{make_address("127.0.0.1"), peer.port(), 0},
                   udp::endpoint(), {});
  auto end = MakeBuffer(Bytes(), 0);
  end->GetMetadata().SetValue(MetadataRtpStreamer::kEndOfDocument, 1);
  streamer.PacketizeAndSendBuffer(*end, FrameTime(0, 40));
  EXPECT_FALSE(peer.Receive(std::chrono::milliseconds(100)));

  streamer.PacketizeAndSendBuffer(*MakeBuffer(ToBytes("<a>"), 0), FrameTime(1, 40));
  auto last = MakeBuffer(ToBytes("</a>"), 0);
  last->GetMetadata().SetValue(MetadataRtpStreamer::kEndOfDocument, 1);
  streamer.PacketizeAndSendBuffer(*last, FrameTime(2, 40));
  const auto first_packet = peer.Receive();
  const auto second_packet = peer.Receive();
  ASSERT_TRUE(first_packet && second_packet);
  EXPECT_EQ((*first_packet)[1], 98) << "no marker, type 98";
  EXPECT_EQ((*second_packet)[1], 0x80 | 98) << "marker, type 98";
  EXPECT_EQ(std::string(first_packet->begin() + 12, first_packet->end()), "<a>");
}

TEST(MetadataRtpStreamerTest, ARecordWithoutADateIsStampedAtTheEpoch) {
  vmark::rtp::testing::UdpPeer peer;
  MetadataRtpStreamer streamer(Config(), true);
  streamer.AddDest(vmark::rtp::UnicastDest{make_address("127.0.0.1"), peer.port(), 0},
                   udp::endpoint(), {});
  streamer.PacketizeAndSendRecordingPlaybackData(reinterpret_cast<const unsigned char*>("<x/>"), 4,
                                                 pt::ptime(pt::not_a_date_time), true, true, false,
                                                 7);
  const auto packet = peer.Receive();
  ASSERT_TRUE(packet);
  const std::uint32_t stamp = (std::uint32_t{(*packet)[4]} << 24) |
                              (std::uint32_t{(*packet)[5]} << 16) |
                              (std::uint32_t{(*packet)[6]} << 8) | (*packet)[7];
  EXPECT_EQ(stamp, streamer.rtpTimeStamp(osa::TimeStruct(0, 0)));
  EXPECT_EQ((*packet)[0] & 0x10, 0x10) << "the replay header extension";
  EXPECT_EQ((*packet)[1], 0x80 | 98) << "the end of the section ends the document";
}

}  // namespace
}  // namespace tavik::pemberk
