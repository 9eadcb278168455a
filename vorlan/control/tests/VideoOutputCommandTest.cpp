// The VMS's stream-parameter records made from stream descriptions, the
// matching of a VMS request against the configured streams, and the
// transport URL given the requester's address (video and audio).
#include "tavik/vorlan/VideoOutputCommand.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "soapH.h"
#include "tavik/vorlan/AudioOutputCommand.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/StreamDescription.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;

class TestVideoCommand : public VideoOutputCommand {
 public:
  explicit TestVideoCommand(struct soap* soap) : VideoOutputCommand("VideoOutput:Test", soap) {}

 protected:
  int DoExecute() override { return 0; }
};

class TestAudioCommand : public AudioOutputCommand {
 public:
  explicit TestAudioCommand(struct soap* soap) : AudioOutputCommand("AudioOutput:Test", soap) {}

 protected:
  int DoExecute() override { return 0; }
};

SD Video(tStream::Type type, const char* encoding, int width, int height, int fpks,
         int bps = 2000000, int gop = 30) {
  SD d(tMedia::kVideo, type);
  d.setEncoding(encoding);
  d.setImageWidth(width);
  d.setImageHeight(height);
  d.setFramesPerKiloSecond(fpks);
  d.setBitsPerSecond(bps);
  d.setGop(gop);
  return d;
}

class VideoOutputCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soap_ = soap_new();
    command_ = std::make_unique<TestVideoCommand>(soap_);
  }
  void TearDown() override {
    command_.reset();
    soap_destroy(soap_);
    soap_end(soap_);
    soap_free(soap_);
  }

  unsigned* U(unsigned v) {
    unsigned* p = soap_new_unsignedInt(soap_);
    *p = v;
    return p;
  }
  char* S(const char* text) { return soap_strdup(soap_, text); }

  // A request with only a compatability resolution.
  VideoOutput__StreamParameters Resolution(VideoOutput__RESOLUTIONS value, unsigned* width,
                                           unsigned* height) {
    VideoOutput__StreamParameters p{};
    p.compatability = soap_new_VideoOutput__Compatibility(soap_);
    p.compatability->resolution = soap_new_VideoOutput__Resolution(soap_);
    p.compatability->resolution->__item = value;
    p.compatability->resolution->width = width;
    p.compatability->resolution->height = height;
    return p;
  }
  // A request with a video quality.
  VideoOutput__StreamParameters Quality(const char* framerate, const char* format,
                                        unsigned tvformat, unsigned videosize,
                                        unsigned* width = nullptr, unsigned* height = nullptr) {
    VideoOutput__StreamParameters p{};
    p.videoQuality = soap_new_VideoOutput__VideoQuality(soap_);
    p.videoQuality->framerate = framerate != nullptr ? S(framerate) : nullptr;
    p.videoQuality->format = format != nullptr ? S(format) : nullptr;
    p.videoQuality->tvformat = tvformat;
    p.videoQuality->videosize = videosize;
    p.videoQuality->customResWidth = width;
    p.videoQuality->customResHeight = height;
    p.videoQuality->bitrate = 1;  // never compared
    p.videoQuality->gop = S("999");
    return p;
  }

  struct soap* soap_ = nullptr;
  std::unique_ptr<TestVideoCommand> command_;
};

constexpr unsigned kAllBits = 4294967295u;

TEST_F(VideoOutputCommandTest, DescribesATableSizeWithItsClass) {
  const SD stream = Video(tStream::kFirst, "H264", 720, 576, 29970, 3000000, 32);
  VideoOutput__StreamParameters* p = command_->CreateStreamParameters(stream);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->preAlarmDurationInManualRecord, 30);
  ASSERT_NE(p->streamSession, nullptr);
  EXPECT_STREQ(p->streamSession->startTime, "NOW");
  EXPECT_STREQ(p->streamSession->endTime, "INFINITE");
  EXPECT_EQ(p->streamSession->iFrameOnly, 0);
  EXPECT_EQ(p->streamSession->refreshInterval, 900u);
  EXPECT_EQ(p->streamSession->sessionId, nullptr);
  EXPECT_EQ(p->streamSession->clients, nullptr);
  ASSERT_NE(p->compatability, nullptr);
  ASSERT_NE(p->compatability->resolution, nullptr);
  EXPECT_EQ(p->compatability->resolution->__item, VideoOutput__RESOLUTIONS__D1);
  ASSERT_NE(p->compatability->resolution->width, nullptr);
  EXPECT_EQ(*p->compatability->resolution->width, 720u);
  EXPECT_EQ(*p->compatability->resolution->height, 576u);
  ASSERT_NE(p->videoQuality, nullptr);
  EXPECT_STREQ(p->videoQuality->framerate, "29.97");
  EXPECT_EQ(p->videoQuality->bitrate, 3000000);
  EXPECT_STREQ(p->videoQuality->format, "H.264");
  EXPECT_STREQ(p->videoQuality->gop, "32");
  EXPECT_EQ(p->videoQuality->tvformat, 1u);
  EXPECT_EQ(p->videoQuality->videosize, 4u);
  EXPECT_EQ(p->videoQuality->customResWidth, nullptr);
  EXPECT_EQ(p->videoQuality->customResHeight, nullptr);
}

TEST_F(VideoOutputCommandTest, DescribesOtherSizesAsCustom) {
  const struct {
    const char* encoding;
    int fpks;
    const char* format;
    const char* framerate;
  } kCases[] = {{"MPEG4", 30000, "Mpeg-4", "30"},
                {"MJPEG", 12500, "MJpeg", "12.5"},
                {"YUV", 1000, "YUV", "1"}};  // no Castrel name: unchanged
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoding);
    VideoOutput__StreamParameters* p =
        command_->CreateStreamParameters(Video(tStream::kSecond, c.encoding, 640, 480, c.fpks));
    EXPECT_EQ(p->compatability, nullptr);
    ASSERT_NE(p->videoQuality, nullptr);
    EXPECT_STREQ(p->videoQuality->format, c.format);
    EXPECT_STREQ(p->videoQuality->framerate, c.framerate);
    ASSERT_NE(p->videoQuality->customResWidth, nullptr);
    ASSERT_NE(p->videoQuality->customResHeight, nullptr);
    EXPECT_EQ(*p->videoQuality->customResWidth, 640u);
    EXPECT_EQ(*p->videoQuality->customResHeight, 480u);
    EXPECT_EQ(p->videoQuality->tvformat, kAllBits);
    EXPECT_EQ(p->videoQuality->videosize, kAllBits);
  }
}

TEST_F(VideoOutputCommandTest, MatchesRequestsAgainstOneStream) {
  const SD h264_d1 = Video(tStream::kFirst, "H264", 720, 576, 29970);
  const SD h264_30 = Video(tStream::kFirst, "H264", 720, 576, 30000);
  const SD cif = Video(tStream::kFirst, "MPEG4", 352, 288, 15000);
  const SD four_cif = Video(tStream::kFirst, "MPEG4", 704, 576, 15000);
  const SD vga = Video(tStream::kFirst, "H264", 640, 480, 30000);
  const struct {
    const char* what;
    VideoOutput__StreamParameters request;
    const SD& stream;
    bool match;
  } kCases[] = {
      {"nothing asked", VideoOutput__StreamParameters{}, h264_d1, false},
      {"PALD1 without sizes", Resolution(VideoOutput__RESOLUTIONS__PALD1, nullptr, nullptr),
       h264_d1, false},
      {"D1 without sizes", Resolution(VideoOutput__RESOLUTIONS__D1, nullptr, nullptr), h264_d1,
       true},
      {"CIF", Resolution(VideoOutput__RESOLUTIONS__CIF, nullptr, nullptr), cif, true},
      {"CIF against 4CIF", Resolution(VideoOutput__RESOLUTIONS__CIF, nullptr, nullptr), four_cif,
       false},
      {"sizes win over the class", Resolution(VideoOutput__RESOLUTIONS__CIF, U(704), U(576)),
       four_cif, true},
      {"sizes against CIF", Resolution(VideoOutput__RESOLUTIONS__CIF, U(704), U(576)), cif, false},
      {"one size only uses the class", Resolution(VideoOutput__RESOLUTIONS__CIF, U(704), nullptr),
       cif, true},
      {"29.97 meets 29970", Quality("29.97", "H.264", 1, 4), h264_d1, true},
      {"29.9999 is 29999", Quality("29.9999", "H.264", 1, 4), h264_30, false},
      {"30 meets 30000", Quality("30", "H.264", 1, 4), h264_30, true},
      {"format is case-sensitive", Quality("29.97", "h.264", 1, 4), h264_d1, false},
      {"camera name is no Castrel name", Quality("29.97", "H264", 1, 4), h264_d1, false},
      {"no format accepts any", Quality("29.97", nullptr, 1, 4), h264_d1, true},
      {"wrong class", Quality("29.97", nullptr, 0, 4), h264_d1, false},
      {"no framerate", Quality(nullptr, nullptr, 1, 4), h264_d1, false},
      {"text that is no number", Quality("fast", nullptr, 1, 4), h264_d1, false},
      {"custom size", Quality("30", "H.264", kAllBits, kAllBits, U(640), U(480)), vga, true},
      {"custom size other", Quality("30", "H.264", kAllBits, kAllBits, U(640), U(360)), vga, false},
      {"no class and no custom size", Quality("30", "H.264", kAllBits, kAllBits), vga, false},
      {"one custom size", Quality("30", "H.264", kAllBits, kAllBits, U(640), nullptr), vga, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(command_->DoStreamsMatch(c.stream, c.request), c.match);
  }
  // With videoQuality present the compatability element is not looked at.
  VideoOutput__StreamParameters both = Quality("15", "Mpeg-4", 1, 1);
  both.compatability = Resolution(VideoOutput__RESOLUTIONS__D1, U(720), U(576)).compatability;
  EXPECT_TRUE(command_->DoStreamsMatch(cif, both));
  EXPECT_FALSE(command_->DoStreamsMatch(h264_d1, both));
}

TEST_F(VideoOutputCommandTest, FindsTheFirstMatchOrFallsBack) {
  const std::list<SD> streams = {Video(tStream::kFirst, "H264", 1280, 720, 30000),
                                 Video(tStream::kSecond, "MPEG4", 352, 288, 15000),
                                 Video(tStream::kThird, "H264", 352, 288, 15000)};
  // No configuration asked: the primary stream.
  EXPECT_EQ(&command_->FindMatchingStream(nullptr, streams), &streams.front());
  const VideoOutput__StreamParameters empty{};
  EXPECT_EQ(&command_->FindMatchingStream(&empty, streams), &streams.front());

  const VideoOutput__StreamParameters cif =
      Resolution(VideoOutput__RESOLUTIONS__CIF, nullptr, nullptr);
  EXPECT_EQ(command_->FindMatchingStream(&cif, streams).getStreamType(), tStream::kSecond);
  const VideoOutput__StreamParameters h264_cif = Quality("15", "H.264", 1, 1);
  EXPECT_EQ(command_->FindMatchingStream(&h264_cif, streams).getStreamType(), tStream::kThird);

  // Nothing matches: the first MPEG4 stream, or the client fault.
  const VideoOutput__StreamParameters none = Quality("15", nullptr, kAllBits, kAllBits);
  EXPECT_EQ(command_->FindMatchingStream(&none, streams).getStreamType(), tStream::kSecond);
  const std::list<SD> no_mpeg4 = {Video(tStream::kFirst, "H264", 1280, 720, 30000)};
  try {
    command_->FindMatchingStream(&none, no_mpeg4);
    FAIL() << "no fault";
  } catch (const ClientFaultException& e) {
    EXPECT_STREQ(e.what(), "Unable to find suitable MPEG4 stream");
  }
  // An empty list is refused, not read.
  EXPECT_THROW(command_->FindMatchingStream(nullptr, {}), ServerFaultException);
}

TEST_F(VideoOutputCommandTest, PutsTheRequesterInTheTransportUrlWhenAsked) {
  int one = 1;
  int zero = 0;
  const struct {
    const char* what;
    const char* forwarded;
    int* use_source;
    const char* url;
    const char* expected;
  } kCases[] = {
      {"replaced", "192.168.1.7", &one, "rtp://10.0.0.5:4000", "rtp://192.168.1.7:4000"},
      {"no header", nullptr, &one, "rtp://10.0.0.5:4000", "rtp://10.0.0.5:4000"},
      {"flag 0", "192.168.1.7", &zero, "rtp://10.0.0.5:4000", "rtp://10.0.0.5:4000"},
      {"no flag", "192.168.1.7", nullptr, "rtp://10.0.0.5:4000", "rtp://10.0.0.5:4000"},
      {"no url", "192.168.1.7", &one, nullptr, nullptr},
      // The front appends the peer it saw; what the client sent before it
      // must not choose the destination.
      {"forged entries", "6.6.6.6, 127.0.0.1", &one, "rtp://10.0.0.5:4000", "rtp://127.0.0.1:4000"},
      {"IPv6 requester", "fd00::7", &one, "rtp://10.0.0.5:4000", "rtp://[fd00::7]:4000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    soap_->proxy_from = c.forwarded;
    VideoOutput__StreamSession session{};
    session.transportURL = c.url != nullptr ? S(c.url) : nullptr;
    session.transportUrlUseSourceAddress = c.use_source;
    const char* url = command_->GetUnicastTransportUrl(&session);
    if (c.expected == nullptr)
      EXPECT_EQ(url, nullptr);
    else
      EXPECT_STREQ(url, c.expected);

    AudioOutput__StreamSession audio{};
    audio.transportURL = session.transportURL;
    audio.transportUrlUseSourceAddress = c.use_source;
    const char* audio_url = TestAudioCommand(soap_).GetUnicastTransportUrl(&audio);
    if (c.expected == nullptr)
      EXPECT_EQ(audio_url, nullptr);
    else
      EXPECT_STREQ(audio_url, c.expected);
  }
  soap_->proxy_from = nullptr;
  EXPECT_EQ(command_->GetUnicastTransportUrl(nullptr), nullptr);
}

TEST_F(VideoOutputCommandTest, ReadsResolutionClassesAsNamesOrNumbers) {
  const struct {
    const char* text;
    int ok;
    VideoOutput__RESOLUTIONS value;
  } kCases[] = {{"CIF", SOAP_OK, VideoOutput__RESOLUTIONS__CIF},
                {"5", SOAP_OK, VideoOutput__RESOLUTIONS__CIF},
                {"2SIF", SOAP_OK, VideoOutput__RESOLUTIONS___x0032SIF},
                {"4CIF", SOAP_OK, VideoOutput__RESOLUTIONS___x0034CIF},
                {"PALD1", SOAP_OK, VideoOutput__RESOLUTIONS__PALD1},
                {"9", SOAP_OK, VideoOutput__RESOLUTIONS__PALD1},
                {"10", SOAP_TYPE, VideoOutput__RESOLUTIONS__SIF},
                {"cif", SOAP_TYPE, VideoOutput__RESOLUTIONS__SIF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto value = VideoOutput__RESOLUTIONS__SIF;
    EXPECT_EQ(soap_s2VideoOutput__RESOLUTIONS(soap_, c.text, &value), c.ok);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_STREQ(soap_VideoOutput__RESOLUTIONS2s(soap_, VideoOutput__RESOLUTIONS___x0032CIF), "2CIF");
  EXPECT_STREQ(soap_VideoOutput__RESOLUTIONS2s(soap_, VideoOutput__RESOLUTIONS__D1), "D1");
}

SD Audio(tStream::Type type, const char* encoding, int fpks) {
  SD d(tMedia::kAudio, type);
  d.setEncoding(encoding);
  d.setFramesPerKiloSecond(fpks);
  d.setBitsPerSecond(64000);
  d.setAudioSampleRate(8000);
  d.setAudioVolume(60);
  return d;
}

TEST_F(VideoOutputCommandTest, DescribesAudioStreams) {
  TestAudioCommand audio(soap_);
  const struct {
    const char* encoding;
    int fpks;
    int framerate;
    const char* format;
    int samplesize;
  } kCases[] = {{"PCMU", 50000, 50, "G711", 16},
                {"PCMA", 49499, 49, "G711", 16},
                {"PCM16", 49500, 50, "PCM16", 16},
                {"PCM8", 0, 0, "PCM8", 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoding);
    AudioOutput__StreamParameters* p =
        audio.CreateStreamParameters(Audio(tStream::kThird, c.encoding, c.fpks));
    EXPECT_EQ(p->preAlarmDurationInManualRecord, 30);
    ASSERT_NE(p->streamSession, nullptr);
    EXPECT_EQ(p->streamSession->refreshInterval, 900);
    ASSERT_NE(p->audioQuality, nullptr);
    EXPECT_EQ(p->audioQuality->framerate, c.framerate);
    EXPECT_EQ(p->audioQuality->bitrate, 64000);
    EXPECT_STREQ(p->audioQuality->format, c.format);
    EXPECT_EQ(p->audioQuality->samplesize, c.samplesize);
    EXPECT_EQ(p->audioQuality->samplerate, 8000);
    EXPECT_EQ(p->audioQuality->volume, 60);
  }
}

TEST_F(VideoOutputCommandTest, AudioTakesTheCastrelAudioStream) {
  TestAudioCommand audio(soap_);
  const std::list<SD> streams = {Audio(tStream::kFirst, "PCMU", 50000),
                                 Audio(tStream::kSecond, "PCMU", 50000),
                                 Audio(tStream::kThird, "PCMA", 50000)};
  EXPECT_EQ(audio.FindMatchingStream(nullptr, streams).getStreamType(), tStream::kThird);
  const std::list<SD> without = {Audio(tStream::kSecond, "PCMU", 50000),
                                 Audio(tStream::kFirst, "PCMU", 50000)};
  EXPECT_EQ(&audio.FindMatchingStream(nullptr, without), &without.front());
  EXPECT_THROW(audio.FindMatchingStream(nullptr, {}), ServerFaultException);
}

}  // namespace
}  // namespace tavik::vorlan
