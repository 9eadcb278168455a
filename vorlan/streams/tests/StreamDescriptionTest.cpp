#include "tavik/vorlan/StreamDescription.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "tavik/osa/Exception.h"
#include "tavik/vorlan/AudioStreamHelpers.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/StreamCollection.h"

namespace tavik::vorlan {
namespace {

using SD = StreamDescription;
using Group = SD::Group;

TEST(StreamDescriptionTest, NameTablesTakeTheFirstMatchBothWays) {
  // Name to type.
  const struct {
    const char* name;
    int encoding, profile, gop, rate, signing;
  } kNames[] = {
      {"", 0, 3, 2, 3, 3},        {"NONE", 0, 4, 3, 4, 3},  {"PCM16", 5, 4, 3, 4, 3},
      {"PCM16be", 5, 4, 3, 4, 3}, {"H264", 2, 4, 3, 4, 3},  {"h264", 12, 4, 3, 4, 3},
      {"Main", 12, 1, 3, 4, 3},   {"IBBrBP", 12, 4, 1, 4, 3}, {"CBR", 12, 4, 3, 2, 3},
      {"Iframe", 12, 4, 3, 4, 2}, {"None", 12, 4, 3, 4, 0}, {"YUV", 11, 4, 3, 4, 3},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SD::EncodingNameToType(c.name), c.encoding);
    EXPECT_EQ(SD::ProfileNameToType(c.name), c.profile);
    EXPECT_EQ(SD::GopStructureNameToType(c.name), c.gop);
    EXPECT_EQ(SD::RateControlNameToType(c.name), c.rate);
    EXPECT_EQ(SD::SigningTypeNameToType(c.name), c.signing);
  }
  // Type to name.
  const char* kEncodingNames[] = {"",     "MPEG4", "H264", "JPEG",     "MJPEG", "PCM16be", "PCM16le",
                                  "PCM8", "PCMA",  "PCMU", "Metadata", "YUV",   "UNKNOWN"};
  for (int i = 0; i <= 12; ++i)
    EXPECT_EQ(SD::EncodingTypeToName(static_cast<SD::tEncodingType>(i)), kEncodingNames[i]) << i;
  EXPECT_EQ(SD::ProfileTypeToName(SD::kProfileUnset), "");
  EXPECT_EQ(SD::ProfileTypeToName(SD::kProfileHigh), "High");
  EXPECT_EQ(SD::ProfileTypeToName(SD::kProfileInvalid), "UNKNOWN");
  EXPECT_EQ(SD::GopStructureTypeToName(SD::kGopUnset), "");
  EXPECT_EQ(SD::GopStructureTypeToName(SD::kGopIP), "IP");
  EXPECT_EQ(SD::RateControlTypeToName(SD::kRateCvbr), "CVBR");
  EXPECT_EQ(SD::RateControlTypeToName(SD::kRateUnset), "");
  EXPECT_EQ(SD::SigningTypeTypeToName(SD::kSigningInvalid), "UNKNOWN");
  EXPECT_EQ(SD::SigningTypeTypeToName(SD::kSigningAll), "All");

  SD d(tMedia::kAudio, tStream::kFirst);
  d.setEncodingType(SD::kEncodingNone);
  EXPECT_EQ(d.getEncoding(), "");
  d.setEncodingType(SD::kEncodingPcm16be);
  EXPECT_EQ(d.getEncoding(), "PCM16be");
  d.setEncoding("PCM16");
  EXPECT_EQ(d.getEncodingType(), SD::kEncodingPcm16be);
  EXPECT_EQ(d.getEncoding(), "PCM16");
}

constexpr uint32_t Code(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

TEST(StreamDescriptionTest, FrontEndCodesAndSampleSizes) {
  EXPECT_EQ(Code("H264"), 0x34363248u);
  const struct {
    uint32_t code;
    int plain, mjpeg;
  } kCodes[] = {
      {Code("D420"), 11, 11}, {Code("IYCY"), 11, 11}, {Code("MET1"), 10, 10},
      {Code("H264"), 2, 2},   {Code("MPG4"), 1, 1},   {Code("JPEG"), 3, 4},
      {Code("P16B"), 5, 5},   {Code("P16L"), 6, 6},   {Code("PCM8"), 7, 7},
      {Code("ALAW"), 8, 8},   {Code("ULAW"), 9, 9},   {Code("UNKN"), 0, 0},
      {Code("jpeg"), 12, 12}, {0xFFFFFFFFu, 12, 12},
  };
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SD::imgDataTypeToEncodingType(c.code, false), c.plain);
    EXPECT_EQ(SD::imgDataTypeToEncodingType(c.code, true), c.mjpeg);
  }
  const uint32_t kBack[] = {Code("UNKN"), Code("MPG4"), Code("H264"), Code("JPEG"),
                            Code("JPEG"), Code("P16B"), Code("P16L"), Code("PCM8"),
                            Code("ALAW"), Code("ULAW"), Code("MET1"), 0xFFFFFFFFu};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(SD::encodingTypeToImgDataType(static_cast<SD::tEncodingType>(i)), kBack[i]) << i;
  for (int bad : {12, 13, -1}) {
    try {
      SD::encodingTypeToImgDataType(static_cast<SD::tEncodingType>(bad));
      ADD_FAILURE() << bad;
    } catch (const osa::Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid encoding type");
    }
  }
  const struct {
    SD::tEncodingType encoding;
    int input, output;
  } kSizes[] = {
      {SD::kEncodingPcm16be, 16, 16}, {SD::kEncodingPcm16le, 16, 16}, {SD::kEncodingPcm8, 8, 8},
      {SD::kEncodingPcmA, 16, 8},     {SD::kEncodingPcmU, 16, 8},     {SD::kEncodingH264, 0, 0},
      {SD::kEncodingInvalid, 0, 0},
  };
  for (const auto& c : kSizes) {
    SD d(tMedia::kAudio, tStream::kFirst);
    d.setEncodingType(c.encoding);
    EXPECT_EQ(d.getAudioRecInputSampleSize(), c.input) << c.encoding;
    EXPECT_EQ(d.getAudioRecOutputSampleSize(), c.output) << c.encoding;
  }
}

TEST(StreamDescriptionTest, ReadFromIniTakesPresentKeysAndKeepsTheRest) {
  SD d(tMedia::kVideo, tStream::kFirst);
  d.setRtspUnicastUrl("rtsp://kept");
  d.setDescriptiveName("old");
  d.setImageProcessing("AdvancedSharpening");
  d.setSensorSettingId(4);
  d.setGop(30);
  d.ReadFromIni({{"Encoding", "H264"},
                 {"Framerate.fpks", "25000"},
                 {"ImageWidth", "1280"},
                 {"ImageHeight", "720"},
                 {"Gop", "many"},
                 {"Dscp", "46"},
                 {"CastrelSigning", "1"},
                 {"RtspUnicastUrl", ""},
                 {"RtspMulticastUrl", "rtsp://m"},
                 {"DescriptiveName", ""},
                 {"ImageProcessing", ""},
                 {"Profile", "Main"},
                 {"GopStructure", "IPPP"},
                 {"FrameSigningType", "Some"},
                 {"MulticastPort", "9"}});
  EXPECT_EQ(d.getEncodingType(), SD::kEncodingH264);
  EXPECT_EQ(d.getFramesPerKiloSecond(), 25000);
  EXPECT_EQ(d.getImageWidth(), 1280);
  EXPECT_EQ(d.getImageHeight(), 720);
  EXPECT_EQ(d.getGop(), 30);  // not a number: kept
  EXPECT_EQ(d.getDscp(), 46u);
  EXPECT_TRUE(d.getCastrelSigning());
  EXPECT_EQ(d.getRtspUnicastUrl(), "rtsp://kept");
  EXPECT_EQ(d.getRtspMulticastUrl(), "rtsp://m");
  EXPECT_EQ(d.getDescriptiveName(), "");
  EXPECT_EQ(d.getImageProcessing(), "");
  EXPECT_EQ(d.getProfile(), SD::kProfileMain);
  EXPECT_EQ(d.getGopStructure(), SD::kGopInvalid);
  EXPECT_EQ(d.getFrameSigningType(), SD::kSigningInvalid);
  EXPECT_EQ(d.getSensorSettingId(), -1);
  EXPECT_EQ(d.getMulticastPort(), 0u);  // never read from a description group
  EXPECT_EQ(d.getRateControl(), SD::kRateUnset);

  SD empty_encoding(tMedia::kVideo, tStream::kFirst, {{"Encoding", ""}});
  EXPECT_EQ(empty_encoding.getEncodingType(), SD::kEncodingNone);
  EXPECT_EQ(empty_encoding.getQuality(), 75);
  EXPECT_EQ(SD(tMedia::kVideo, tStream::kFirst).getQuality(), 0);
  EXPECT_EQ(SD(tMedia::kVideo, tStream::kFirst, {{"Quality", "40"}}).getQuality(), 40);
}

TEST(StreamDescriptionTest, SaveToIniWritesTheKeysOfItsEncoding) {
  const struct {
    tMedia::Type media;
    SD::tEncodingType encoding;
    int bps;
    Group expected;
  } kCases[] = {
      {tMedia::kVideo,
       SD::kEncodingH264,
       0,
       {{"Encoding", "H264"}, {"Framerate.fpks", "30000"}, {"ImageWidth", "640"},
        {"ImageHeight", "480"}, {"GopStructure", "IP"}, {"Profile", "High"},
        {"RateControl", "CBR"}, {"Dscp", "34"}, {"Bitrate.bps", "0"}, {"Gop", "32"},
        {"CastrelSigning", "1"}, {"FrameSigningType", "Iframe"}, {"ImageProcessing", "None"},
        {"DescriptiveName", "n"}, {"RtspMulticastUrl", "m"}, {"RtspUnicastUrl", "u"}}},
      {tMedia::kVideo,
       SD::kEncodingMpeg4,
       100,
       {{"Encoding", "MPEG4"}, {"Framerate.fpks", "30000"}, {"ImageWidth", "640"},
        {"ImageHeight", "480"}, {"Bitrate.bps", "100"}, {"Gop", "32"}, {"CastrelSigning", "1"},
        {"FrameSigningType", "Iframe"}, {"ImageProcessing", "None"}, {"DescriptiveName", "n"},
        {"RtspMulticastUrl", "m"}, {"RtspUnicastUrl", "u"}}},
      {tMedia::kVideo,
       SD::kEncodingJpeg,
       0,
       {{"Encoding", "JPEG"}, {"Framerate.fpks", "30000"}, {"ImageWidth", "640"},
        {"ImageHeight", "480"}, {"ImageProcessing", "None"}, {"DescriptiveName", "n"},
        {"Quality", "60"}}},
      {tMedia::kVideo,
       SD::kEncodingJpeg,
       5,
       {{"Encoding", "JPEG"}, {"Framerate.fpks", "30000"}, {"ImageWidth", "640"},
        {"ImageHeight", "480"}, {"Bitrate.bps", "5"}, {"ImageProcessing", "None"},
        {"DescriptiveName", "n"}}},
      {tMedia::kVideo,
       SD::kEncodingMjpeg,
       0,
       {{"Encoding", "MJPEG"}, {"Framerate.fpks", "30000"}, {"ImageWidth", "640"},
        {"ImageHeight", "480"}, {"ImageProcessing", "None"}, {"DescriptiveName", "n"}}},
      {tMedia::kAudio,
       SD::kEncodingPcmU,
       64000,
       {{"Encoding", "PCMU"}, {"Framerate.fpks", "30000"}, {"ImageWidth", "640"},
        {"ImageHeight", "480"}, {"Bitrate.bps", "64000"}, {"AudioAvailable", "true"},
        {"AudioSourceName", "line"}, {"AudioSourceIOChannel", "0"}, {"AudioSampleRate", "8000"},
        {"AudioNumberChannels", "1"}, {"AudioVolume", "50"}, {"AudioMute", "false"},
        {"ImageProcessing", "None"}, {"DescriptiveName", "n"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoding);
    SD d(c.media, tStream::kFirst);
    d.setEncodingType(c.encoding);
    d.setFramesPerKiloSecond(30000);
    d.setImageWidth(640);
    d.setImageHeight(480);
    d.setBitsPerSecond(c.bps);
    d.setGop(32);
    d.setCastrelSigning(true);
    d.setProfile(SD::kProfileHigh);
    d.setGopStructure(SD::kGopIP);
    d.setRateControl(SD::kRateCbr);
    d.setQuality(60);
    d.setImageProcessing("None");
    d.setDescriptiveName("n");
    d.setRtspMulticastUrl("m");
    d.setRtspUnicastUrl("u");
    d.setAudioAvailable(true);
    d.setAudioSourceName("line");
    d.setAudioSourceIOChannel("0");
    d.setAudioSampleRate(8000);
    d.setAudioNumberChannels(1);
    d.setAudioVolume(50);
    Group saved;
    d.SaveToIni(saved);
    EXPECT_EQ(saved, c.expected);
    // Read back and saved again, the group is the same.
    SD back(c.media, tStream::kFirst, saved);
    Group again;
    back.SaveToIni(again);
    EXPECT_EQ(again, saved);
    if (c.encoding == SD::kEncodingH264) {
      // Every field of an H.264 stream but the JPEG quality survives.
      back.setQuality(60);
      EXPECT_TRUE(back == d);
    }
  }
  // The stored text, not the canonical name.
  SD alias(tMedia::kAudio, tStream::kFirst, {{"Encoding", "PCM16"}});
  Group saved;
  alias.SaveToIni(saved);
  EXPECT_EQ(saved["Encoding"], "PCM16");
}

TEST(StreamDescriptionTest, EqualityAndMatchesLookAtDifferentFields) {
  SD a(tMedia::kVideo, tStream::kFirst);
  a.setEncodingType(SD::kEncodingJpeg);
  a.setFramesPerKiloSecond(15000);
  a.setImageWidth(640);
  a.setImageHeight(480);
  a.setQuality(50);
  SD b = a;
  b.setDescriptiveName("other");
  b.setRtspUnicastUrl("rtsp://x");
  b.setImageProcessing("None");
  EXPECT_TRUE(a.Matches(b));
  EXPECT_FALSE(a == b);
  b.setQuality(51);
  EXPECT_FALSE(a.Matches(b));
  b.setBitsPerSecond(1);
  a.setBitsPerSecond(1);
  EXPECT_TRUE(a.Matches(b));  // bit rates decide once one is set

  // H.264: the encoder fields and the DSCP take part in Matches.
  SD h(tMedia::kVideo, tStream::kSecond);
  h.setEncodingType(SD::kEncodingH264);
  h.setBitsPerSecond(1000);
  struct Change {
    const char* what;
    void (*apply)(SD&);
    bool matches, equal;
  };
  const Change kChanges[] = {
      {"gop", [](SD& d) { d.setGop(5); }, false, false},
      {"profile", [](SD& d) { d.setProfile(SD::kProfileMain); }, false, false},
      {"signing type", [](SD& d) { d.setFrameSigningType(SD::kSigningAll); }, true, false},
      {"sensor id", [](SD& d) { d.setSensorSettingId(2); }, true, false},
      {"url", [](SD& d) { d.setRtspMulticastUrl("u"); }, true, false},
      {"autostart", [](SD& d) { d.setAutostart(true); }, true, false},
      {"audio", [](SD& d) { d.setAudioVolume(3); }, true, true},
      {"stream type", [](SD& d) { d.setStreamType(tStream::kThird); }, true, false},
  };
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.what);
    SD changed = h;
    c.apply(changed);
    EXPECT_EQ(h.Matches(changed), c.matches);
    EXPECT_EQ(h == changed, c.equal);
    EXPECT_EQ(h != changed, !c.equal);
  }
  // RTP values compare by their match rule.
  SD m = h;
  EXPECT_TRUE(h == m);
  SD meta(tMedia::kMetadata, tStream::kFirst);
  EXPECT_FALSE(meta == SD(meta));
}

TEST(StreamDescriptionTest, ConfiguredStates) {
  SD v(tMedia::kVideo, tStream::kFirst);
  EXPECT_FALSE(v.isPartiallyConfigured());
  v.setImageWidth(640);
  EXPECT_FALSE(v.isPartiallyConfigured());
  v.setImageHeight(480);
  EXPECT_TRUE(v.isPartiallyConfigured());
  v.setEncodingType(SD::kEncodingYuv);
  v.setFramesPerKiloSecond(1000);
  EXPECT_TRUE(v.isConfigured());
  v.setBitsPerSecond(5);
  v.setGop(1);
  EXPECT_FALSE(v.isFullySpecified());
  v.setEncodingType(SD::kEncodingH264);
  EXPECT_TRUE(v.isFullySpecified());
  v.setGop(0);
  EXPECT_FALSE(v.isFullySpecified());
  v.setEncodingType(SD::kEncodingMjpeg);
  EXPECT_TRUE(v.isFullySpecified());
  SD meta(tMedia::kMetadata, tStream::kFirst);
  meta.setEncodingType(SD::kEncodingMetadata);
  EXPECT_TRUE(meta.isFullySpecified());
  SD audio(tMedia::kAudio, tStream::kFirst);
  audio.setEncodingType(SD::kEncodingPcmU);
  EXPECT_TRUE(audio.isConfigured());
  EXPECT_FALSE(audio.isFullySpecified());
  SD other(static_cast<tMedia::Type>(3), tStream::kFirst);
  other.setEncodingType(SD::kEncodingH264);
  EXPECT_FALSE(other.isConfigured());
  EXPECT_FALSE(other.isPartiallyConfigured());
  v.setDescriptiveName("x");
  v.clear();
  EXPECT_EQ(v, SD(tMedia::kVideo, tStream::kFirst));
  EXPECT_EQ(v.getStreamType(), tStream::kFirst);
}

TEST(StreamDescriptionTest, DumpTexts) {
  SD v(tMedia::kVideo, tStream::kSecond);
  v.setDescriptiveName("view");
  v.setEncodingType(SD::kEncodingH264);
  v.setImageWidth(1280);
  v.setImageHeight(720);
  v.setFramesPerKiloSecond(30000);
  v.setBitsPerSecond(2000000);
  v.setGop(30);
  v.setProfile(SD::kProfileMain);
  v.setCastrelSigning(true);
  v.setAutostart(true);
  std::ostringstream out;
  v.DebugToStream(out);
  EXPECT_EQ(out.str(),
            "Video Stream --> name(view): \nH264 1280 x 720 \n\t type(1) fpks(30000) "
            "bps(2000000) sign(true) image()\n\t dscp(34) FrameSigning(true) quality(0) "
            "imageProcessing()\n\t profile(Main) gop(30) gopStr() rateCtrl()\n\t address() "
            "port(0) ttl(0) mtu(0) autostart(true)\n");
  SD a(tMedia::kAudio, tStream::kThird);
  a.setEncodingType(SD::kEncodingPcmA);
  a.setAudioMute(true);
  std::ostringstream audio;
  a.DebugToStream(audio);
  EXPECT_EQ(audio.str(),
            "Audio Stream: available(false) type(2) encoding(PCMA) bps(0) sampleRate(0) "
            "fpks(0)\n\t sourceName() sourceChannel()\n\t RecOutputSize(8) RecInputSize(16)\n\t "
            "#channels(0) volume(0) mute(true\t address() port(0) ttl(0) mtu(0) "
            "autostart(false)\n");
  std::ostringstream meta;
  SD(tMedia::kMetadata, tStream::kFirst).DebugToStream(meta);
  EXPECT_EQ(meta.str(), "\t address() port(0) ttl(0) mtu(0) autostart(false)\n");
}

TEST(StreamDescriptionTest, CollectionsCompareAllButTheSecondAudioStream) {
  StreamCollection a;
  ASSERT_EQ(a.video.size(), 3u);
  ASSERT_EQ(a.audio.size(), 3u);
  EXPECT_EQ(a.video[2].getStreamType(), tStream::kThird);
  EXPECT_EQ(a.audio[1].getMediaType(), tMedia::kAudio);
  StreamCollection b = a;
  b.audio[1].setAudioVolume(9);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.Matches(b));
  b.audio[2].setAudioVolume(9);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.Matches(b));  // audio fields take no part in Matches
  b = a;
  b.name = "Preset";
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a.Matches(b));
  b = a;
  b.video[1].setFramesPerKiloSecond(1);
  EXPECT_FALSE(a.Matches(b));
  b = a;
  b.video.pop_back();
  EXPECT_THROW((void)(a == b), std::out_of_range);

  tStream::Type s = tStream::kThird;
  EXPECT_EQ(++s, 3);
  EXPECT_EQ(--(--s), tStream::kSecond);
}

TEST(StreamDescriptionTest, AudioNamesAndLists) {
  const char* const kKeys[] = {"AudioMute", "Encoding", nullptr};
  const char* const kEmpty[] = {nullptr};
  EXPECT_TRUE(IsNameInList(kKeys, "Encoding"));
  EXPECT_FALSE(IsNameInList(kKeys, "audiomute"));
  EXPECT_FALSE(IsNameInList(kKeys, "Audio"));
  EXPECT_FALSE(IsNameInList(kKeys, std::string("Encoding\0x", 10)));
  EXPECT_FALSE(IsNameInList(kEmpty, ""));
  EXPECT_EQ(AudioSourceIdToName(0), "NATIVE_LINEIN");
  EXPECT_EQ(AudioSourceIdToName(1), "NATIVE_MIC");
  for (int bad : {2, -1}) {
    try {
      AudioSourceIdToName(bad);
      ADD_FAILURE() << bad;
    } catch (const ClientFaultException& e) {
      EXPECT_STREQ(e.what(), "Invalid audio source id");
      EXPECT_TRUE(e.IsSenderFault());
      EXPECT_EQ(e.GetSubcode(), "");
    }
  }
}

}  // namespace
}  // namespace tavik::vorlan
