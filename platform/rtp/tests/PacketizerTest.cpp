#include <gtest/gtest.h>

#include <syslog.h>

#include <boost/date_time/posix_time/conversion.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeSink.h"
#include "vmark/rtp/H264NalParser.h"
#include "vmark/rtp/H264RtpPacketizer.h"
#include "vmark/rtp/Log.h"
#include "vmark/rtp/MetadataRtpPacketizer.h"
#include "vmark/rtp/MjpegRtpPacketizer.h"
#include "vmark/rtp/PcmAudioRtpPacketizer.h"
#include "vmark/rtp/StreamInfo.h"

namespace vmark::rtp {
namespace {

using Bytes = std::vector<unsigned char>;
using testing::RecordingSink;

constexpr timeval kTime{1700000000, 0};

// Collects the NAL units a parser hands on.
class UnitSink : public BufferSink {
 public:
  void sendBuffer(const unsigned char* data, unsigned int length, const timeval&,
                  bool last) override {
    units.emplace_back(Bytes(data, data + length), last);
  }
  void flush() override {}
  std::vector<std::pair<Bytes, bool>> units;
};

TEST(H264NalParserTest, SplitsAccessUnitAndMarksItsLastUnit) {
  const Bytes au = {0,    0, 0, 1,    0x09, 0x10,                    // delimiter
                    0,    0, 0, 1,    0x67, 0x42, 0xE0, 0x1F, 0xAA,  // SPS
                    0,    0, 1, 0x68, 0xCE, 0x3C, 0x80,              // PPS
                    0,    0, 1, 0x65, 0x88, 0,    0,    3,    1,
                    0x84, 0, 0, 0};  // IDR, trailing zeros
  auto units = std::make_shared<UnitSink>();
  H264NalParser parser(nullptr, units);
  parser.sendBuffer(au.data(), static_cast<unsigned>(au.size()), kTime, false);

  const std::vector<std::pair<Bytes, bool>> expected = {
      {{0x09, 0x10}, false},
      {{0x67, 0x42, 0xE0, 0x1F, 0xAA}, false},
      {{0x68, 0xCE, 0x3C, 0x80}, false},
      {{0x65, 0x88, 0, 0, 3, 1, 0x84}, true},  // emulation prevention kept
  };
  EXPECT_EQ(units->units, expected);
  EXPECT_EQ(parser.getProfileLevelId(), 0x42E01F);
  EXPECT_EQ(parser.getSps(), "Z0LgH6o=");
  EXPECT_EQ(parser.getPps(), "aM48gA==");
}

TEST(H264NalParserTest, ClassifiesUnits) {
  const struct {
    const char* name;
    Bytes nal;
    bool param_set;
    bool intra;
  } kCases[] = {
      {"IDR slice", {0x65, 0x88}, false, true},
      {"I slice (slice_type 2)", {0x41, 0xB8}, false, true},
      {"I slice (slice_type 7)", {0x41, 0x88}, false, true},
      {"P slice (slice_type 0)", {0x41, 0xC0}, false, false},
      {"P slice (slice_type 5)", {0x41, 0x9A}, false, false},
      {"B slice (slice_type 1)", {0x01, 0xA0}, false, false},
      {"slice header cut short", {0x41, 0x00}, false, false},
      {"SPS", {0x67, 0x42}, true, false},
      {"PPS", {0x68, 0xCE}, true, false},
      {"SEI", {0x06, 0x05}, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<unsigned>(c.nal.size());
    EXPECT_EQ(H264NalParser::isNalUnitAParamSet(c.nal.data(), n), c.param_set);
    EXPECT_EQ(H264NalParser::isNalUnitAnIFrameOrIdrFrame(c.nal.data(), n), c.intra);
  }
}

Bytes Nal(std::size_t length, unsigned char header) {
  Bytes nal(length);
  nal[0] = header;
  for (std::size_t i = 1; i < length; ++i)
    nal[i] = static_cast<unsigned char>(i * 7);
  return nal;
}

TEST(H264RtpPacketizerTest, FragmentsOnlyUnitsLargerThanOnePacket) {
  constexpr std::size_t kPacket = 200;
  constexpr std::size_t kRoom = kPacket - 12;
  const struct {
    std::size_t length;
    std::vector<std::size_t> payload_sizes;
  } kCases[] = {
      {kRoom, {kRoom}},             // exact fit: single unit packet
      {kRoom + 1, {kRoom, 2 + 2}},  // one over: two fragments
      {3 * (kRoom - 2) + 1, {kRoom, kRoom, kRoom}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    auto sink = std::make_shared<RecordingSink>(kPacket);
    auto info = std::make_shared<StreamInfo>(90000);
    H264RtpPacketizer packetizer(nullptr, info, sink, 97, true, true);
    const Bytes nal = Nal(c.length, 0x65);
    packetizer.sendBuffer(nal.data(), static_cast<unsigned>(nal.size()), kTime, true);

    ASSERT_EQ(sink->packets.size(), c.payload_sizes.size());
    Bytes rebuilt;
    for (std::size_t i = 0; i < sink->packets.size(); ++i) {
      const auto& p = sink->packets[i];
      EXPECT_EQ(p.bytes.size(), c.payload_sizes[i]);
      EXPECT_EQ(p.info.payloadType, 97u);
      EXPECT_EQ(p.info.marker, i + 1 == sink->packets.size());
      EXPECT_EQ(p.info.timestamp, sink->packets[0].info.timestamp);
      if (sink->packets.size() == 1) {
        rebuilt = p.bytes;
        continue;
      }
      EXPECT_EQ(p.bytes[0], 0x60 | 28);  // F and NRI kept, FU-A
      const unsigned char expected_header = static_cast<unsigned char>(
          (i == 0 ? 0x80 : 0) | (i + 1 == sink->packets.size() ? 0x40 : 0) | 5);
      EXPECT_EQ(p.bytes[1], expected_header);
      if (i == 0)
        rebuilt.push_back(static_cast<unsigned char>((p.bytes[0] & 0xE0) | (p.bytes[1] & 0x1F)));
      rebuilt.insert(rebuilt.end(), p.bytes.begin() + 2, p.bytes.end());
    }
    EXPECT_EQ(rebuilt, nal);
  }
}

TEST(H264RtpPacketizerTest, MarksOnlyTheLastUnitOfAnAccessUnit) {
  auto sink = std::make_shared<RecordingSink>(1400);
  auto packetizer = std::make_shared<H264RtpPacketizer>(
      nullptr, std::make_shared<StreamInfo>(90000), sink, 96, true, true);
  H264NalParser parser(nullptr, packetizer);
  const Bytes au = {0, 0, 0, 1,    0x09, 0x10, 0, 0, 1, 0x06, 0x05, 0x01, 0x80,
                    0, 0, 1, 0x41, 0x9A, 0x01, 0, 0, 1, 0x41, 0x9A, 0x02};
  parser.sendBuffer(au.data(), static_cast<unsigned>(au.size()), kTime, false);
  // The delimiter is not sent; SEI, slice, slice follow with the marker on the last.
  ASSERT_EQ(sink->packets.size(), 3u);
  EXPECT_EQ(sink->packets[0].bytes[0], 0x06);
  EXPECT_FALSE(sink->packets[0].info.marker);
  EXPECT_FALSE(sink->packets[1].info.marker);
  EXPECT_TRUE(sink->packets[2].info.marker);
  EXPECT_EQ(packetizer->getNextSeqNum(), sink->getNextSequenceNumber());
}

// A baseline JFIF frame without Huffman tables (the standard ones apply).
Bytes Jpeg(unsigned char luma_sampling, unsigned restart, std::size_t scan_length,
           unsigned width = 64, unsigned height = 48) {
  Bytes j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00};
  for (int i = 0; i < 64; ++i)
    j.push_back(static_cast<unsigned char>(1 + i));
  j.push_back(0x01);
  for (int i = 0; i < 64; ++i)
    j.push_back(static_cast<unsigned char>(101 + i));
  if (restart != 0) {
    j.insert(j.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<unsigned char>(restart >> 8),
                       static_cast<unsigned char>(restart)});
  }
  j.insert(j.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<unsigned char>(height >> 8),
                     static_cast<unsigned char>(height), static_cast<unsigned char>(width >> 8),
                     static_cast<unsigned char>(width), 0x03, 0x01, luma_sampling, 0x00, 0x02, 0x11,
                     0x01, 0x03, 0x11, 0x01});
  j.insert(j.end(),
           {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  for (std::size_t i = 0; i < scan_length; ++i)
    j.push_back(static_cast<unsigned char>(i % 200));
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

TEST(MjpegRtpPacketizerTest, WritesHeadersOfEachFrameKind) {
  constexpr std::size_t kPacket = 200;
  const struct {
    const char* name;
    unsigned char sampling;
    unsigned restart;
    unsigned char type;
    std::vector<std::size_t> offsets;
  } kCases[] = {
      {"4:2:0", 0x22, 0, 1, {0, 48, 228}},
      {"4:2:2", 0x21, 0, 0, {0, 48, 228}},
      {"4:2:0 with restart interval", 0x22, 10, 65, {0, 44, 220}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<RecordingSink>(kPacket);
    MjpegRtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sink, 0, 0, true);
    const Bytes frame = Jpeg(c.sampling, c.restart, 300);
    packetizer.sendBuffer(frame.data(), static_cast<unsigned>(frame.size()), kTime, false);

    ASSERT_EQ(sink->packets.size(), c.offsets.size());
    Bytes scan;
    for (std::size_t i = 0; i < sink->packets.size(); ++i) {
      const Bytes& b = sink->packets[i].bytes;
      EXPECT_EQ(sink->packets[i].info.payloadType, 26u);
      EXPECT_EQ(sink->packets[i].info.marker, i + 1 == c.offsets.size());
      const Bytes main = {0,
                          static_cast<unsigned char>(c.offsets[i] >> 16),
                          static_cast<unsigned char>(c.offsets[i] >> 8),
                          static_cast<unsigned char>(c.offsets[i]),
                          c.type,
                          255,
                          8,
                          6};
      EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), main);
      std::size_t pos = 8;
      if (c.restart != 0) {
        EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 12), (Bytes{0x00, 0x0A, 0xFF, 0xFF}));
        pos += 4;
      }
      if (i == 0) {
        EXPECT_EQ(Bytes(b.begin() + pos, b.begin() + pos + 4), (Bytes{0, 0, 0, 128}));
        EXPECT_EQ(b[pos + 4], 1);         // first entry of the luma table
        EXPECT_EQ(b[pos + 4 + 64], 101);  // first entry of the chroma table
        pos += 4 + 128;
      }
      scan.insert(scan.end(), b.begin() + pos, b.end());
    }
    // The scan travels whole, without the end-of-image marker.
    EXPECT_EQ(scan, Bytes(frame.end() - 302, frame.end() - 2));
  }
}

TEST(MjpegRtpPacketizerTest, DropsFramesItCannotCarry) {
  const Bytes good = Jpeg(0x22, 0, 50);
  const std::size_t sof = 2 + 4 + 130;  // after SOI and DQT
  struct Case {
    const char* name;
    Bytes frame;
  };
  std::vector<Case> cases;
  {
    Bytes f = good;
    f[sof + 1] = 0xC2;
    cases.push_back({"progressive", f});
  }
  {
    Bytes f = good;
    f[sof + 4] = 12;
    cases.push_back({"12-bit samples", f});
  }
  {
    Bytes f = good;
    f[sof + 11] = 0x11;
    cases.push_back({"4:4:4", f});
  }
  cases.push_back({"wider than 2040", Jpeg(0x22, 0, 50, 2048, 48)});
  {
    Bytes f = good;
    const Bytes dht = {0xFF, 0xC4, 0x00, 0x14, 0x00, 0, 1, 0, 0, 0, 0,
                       0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 7};
    f.insert(f.begin() + sof, dht.begin(), dht.end());
    cases.push_back({"own Huffman table", f});
  }
  cases.push_back({"cut inside the tables", Bytes(good.begin(), good.begin() + 60)});
  cases.push_back({"no start of image", Bytes(good.begin() + 2, good.end())});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<RecordingSink>(1400);
    MjpegRtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sink, 0, 0, true);
    packetizer.sendBuffer(c.frame.data(), static_cast<unsigned>(c.frame.size()), kTime, false);
    EXPECT_TRUE(sink->packets.empty());
  }
}

TEST(PcmAudioRtpPacketizerTest, SplitsOnWholeSampleFrames) {
  const struct {
    const char* name;
    int channels;
    int bits;
    std::size_t room;
    std::size_t length;
    std::vector<std::size_t> sizes;
    std::vector<std::uint32_t> stamp_steps;
  } kCases[] = {
      {"mono 8-bit", 1, 8, 160, 400, {160, 160, 80}, {0, 160, 320}},
      {"stereo 16-bit", 2, 16, 100, 248, {100, 100, 48}, {0, 25, 50}},
      {"mono 16-bit, odd room", 1, 16, 101, 300, {100, 100, 100}, {0, 50, 100}},
      {"fits one packet", 1, 8, 400, 400, {400}, {0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<RecordingSink>(12 + c.room);
    PcmAudioRtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(8000), sink, 0,
                                     c.channels, c.bits, true);
    Bytes samples(c.length);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<unsigned char>(i);
    packetizer.sendBuffer(samples.data(), static_cast<unsigned>(samples.size()), kTime, false);
    ASSERT_EQ(sink->packets.size(), c.sizes.size());
    Bytes joined;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const auto& p = sink->packets[i];
      EXPECT_EQ(p.bytes.size(), c.sizes[i]);
      EXPECT_EQ(p.info.timestamp - sink->packets[0].info.timestamp, c.stamp_steps[i]);
      EXPECT_EQ(p.info.marker, i == 0);  // the start of the talk spurt only
      joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(joined, samples);  // bytes unchanged, in order
  }
}

TEST(PcmAudioRtpPacketizerTest, ChangesFormatForFollowingBuffers) {
  auto sink = std::make_shared<RecordingSink>(12 + 100);
  PcmAudioRtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(8000), sink, 0, 1, 8,
                                   true);
  packetizer.changeFormat(11, 1, 16);
  EXPECT_EQ(packetizer.getPayloadType(), 11u);
  EXPECT_EQ(packetizer.getBitsPerSample(), 16);
  const Bytes samples(202);
  packetizer.sendBuffer(samples.data(), 202, kTime, false);
  ASSERT_EQ(sink->packets.size(), 3u);
  EXPECT_EQ(sink->packets[0].info.payloadType, 11u);
  EXPECT_EQ(sink->packets[1].info.timestamp - sink->packets[0].info.timestamp, 50u);
}

TEST(MetadataRtpPacketizerTest, KeepsOneTimeStampPerDocumentAndMarksItsEnd) {
  auto sink = std::make_shared<RecordingSink>(12 + 10);
  MetadataRtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sink, 98, true);
  const std::string a = "<tt:MetadataStream>";
  const std::string b = "</tt:MetadataStream>";
  packetizer.sendBuffer(reinterpret_cast<const unsigned char*>(a.data()),
                        static_cast<unsigned>(a.size()), {1700000000, 0}, false);
  packetizer.sendBuffer(reinterpret_cast<const unsigned char*>(b.data()),
                        static_cast<unsigned>(b.size()), {1700000001, 0}, true);
  packetizer.sendBuffer(reinterpret_cast<const unsigned char*>(a.data()),
                        static_cast<unsigned>(a.size()), {1700000002, 0}, true);
  ASSERT_EQ(sink->packets.size(), 2u + 2u + 2u);
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sink->packets[i].info.timestamp, sink->packets[0].info.timestamp);
    EXPECT_EQ(sink->packets[i].info.marker, i == 3);
    text.append(sink->packets[i].bytes.begin(), sink->packets[i].bytes.end());
  }
  EXPECT_EQ(text, a + b);
  EXPECT_EQ(sink->packets[4].info.timestamp - sink->packets[0].info.timestamp, 2u * 90000u);
  EXPECT_TRUE(sink->packets[5].info.marker);
}

TEST(RtpPacketizerTest, ReplayHeaderPrecedesThePayloadOfEveryPacket) {
  auto sink = std::make_shared<RecordingSink>(12 + 16 + 20);
  H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sink, 96, false,
                               false);
  EXPECT_EQ(packetizer.getMaxPayloadSize(), 36u);
  RtpPacketizer::OnvifPlaybackHeaderInfo replay;
  replay.time = boost::posix_time::ptime(boost::gregorian::date(2020, 1, 1),
                                         boost::posix_time::milliseconds(500));
  replay.cleanPoint = true;
  replay.discontinuity = true;
  replay.cseq = 0x42;
  packetizer.configureForOnvifPlayback(replay);
  EXPECT_EQ(packetizer.getMaxPayloadSize(), 20u);
  const Bytes nal = Nal(30, 0x65);
  packetizer.sendBuffer(nal.data(), 30, kTime, true);
  ASSERT_EQ(sink->packets.size(), 2u);
  const Bytes extension = {0xAB, 0xAC, 0x00, 0x03, 0xE1, 0xB6, 0x5F, 0x80,
                           0x80, 0x00, 0x00, 0x00, 0xA0, 0x42, 0x00, 0x00};
  for (const auto& p : sink->packets) {
    EXPECT_TRUE(p.info.hasExtension);
    EXPECT_EQ(Bytes(p.bytes.begin(), p.bytes.begin() + 16), extension);
    EXPECT_LE(p.bytes.size(), 16u + 20u);
  }
}

TEST(StreamInfoTest, CountsClockTicksFromTheReference) {
  StreamInfo info(90000);
  const timeval t0{1700000000, 0};
  const std::uint32_t base = info.makeRtpTimestamp(t0);
  EXPECT_EQ(info.makeRtpTimestamp(timeval{1700000001, 0}) - base, 90000u);
  EXPECT_EQ(info.makeRtpTimestamp(timeval{1700000000, 500000}) - base, 45000u);
  const auto as_ptime =
      boost::posix_time::from_time_t(1700000000) + boost::posix_time::microseconds(500000);
  EXPECT_EQ(info.makeRtpTimestamp(as_ptime) - base, 45000u);
  // A later reference gives earlier stamps for the same instant.
  info.setReferenceTime(info.getReferenceTime() + boost::posix_time::seconds(2));
  EXPECT_EQ(base - info.makeRtpTimestamp(t0), 180000u);
}

TEST(StreamInfoTest, RateChangeNeverRunsBack) {
  StreamInfo info(8000);
  const std::uint32_t before = info.makeRtpTimestamp(timeval{1700000010, 0});
  info.setClockRate(44100);
  const std::uint32_t same = info.makeRtpTimestamp(timeval{1700000010, 0});
  const std::uint32_t later = info.makeRtpTimestamp(timeval{1700000011, 0});
  EXPECT_EQ(same, before);
  EXPECT_EQ(later - before, 44100u);
}

TEST(RtpPacketizerTest, ReservesConsecutiveDynamicPayloadTypes) {
  const int first = RtpPacketizer::reserveDynamicPayloadTypeId();
  EXPECT_GE(first, 96);
  EXPECT_EQ(RtpPacketizer::reserveDynamicPayloadTypeId(), first + 1);
}

TEST(RtpPacketizerTest, LiveTimeStampsNeverRunBack) {
  auto sink = std::make_shared<RecordingSink>(1400);
  const Bytes nal = Nal(10, 0x41);
  for (bool live : {true, false}) {
    SCOPED_TRACE(live);
    sink->packets.clear();
    H264RtpPacketizer packetizer(nullptr, std::make_shared<StreamInfo>(90000), sink, 96, live,
                                 true);
    packetizer.sendBuffer(nal.data(), 10, {1700000005, 0}, true);
    packetizer.sendBuffer(nal.data(), 10, {1700000004, 0}, true);
    const auto step = static_cast<std::int32_t>(sink->packets[1].info.timestamp -
                                                sink->packets[0].info.timestamp);
    EXPECT_EQ(step, live ? 0 : -90000);
  }
}

// The lines the log function below received: cookie, priority, text.
struct LogLine {
  void* cookie;
  int priority;
  std::string text;
};
std::vector<LogLine> g_log_lines;

void RecordLog(void* cookie, int priority, const char* format, va_list arguments) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, arguments);
  g_log_lines.push_back({cookie, priority, text});
}

TEST(RtpLogTest, LinesGoThroughTheInstalledFunctionWithTheObjectsCookie) {
  int channel = 0;
  const Bytes notJpeg = {1, 2, 3, 4};
  auto send = [&](void* cookie) {
    auto sink = std::make_shared<RecordingSink>(1400);
    MjpegRtpPacketizer packetizer(cookie, std::make_shared<StreamInfo>(90000), sink, 0, 0, true);
    packetizer.sendBuffer(notJpeg.data(), static_cast<unsigned>(notJpeg.size()), kTime, false);
  };
  g_log_lines.clear();
  send(&channel);  // no function installed: written nowhere
  EXPECT_TRUE(g_log_lines.empty());

  SetLogFunction(&RecordLog);
  send(nullptr);  // no channel: written nowhere
  EXPECT_TRUE(g_log_lines.empty());
  send(&channel);
  SetLogFunction(nullptr);
  ASSERT_EQ(g_log_lines.size(), 1u);
  EXPECT_EQ(g_log_lines[0].cookie, &channel);
  EXPECT_EQ(g_log_lines[0].priority, LOG_WARNING);
  EXPECT_EQ(g_log_lines[0].text.rfind("JPEG frame dropped: ", 0), 0u) << g_log_lines[0].text;
}

}  // namespace
}  // namespace vmark::rtp
