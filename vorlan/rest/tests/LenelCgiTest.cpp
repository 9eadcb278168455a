#include <gtest/gtest.h>

#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/vorlan/lenel/VersionHandler.h"
#include "tavik/vorlan/lenel/VideoPropertiesHelper.h"

namespace tavik::vorlan::lenel {
namespace {

TEST(LenelCgiTest, VersionTakesTheStampDateOrThreeDottedNumbers) {
  const struct {
    const char* firmware;
    const char* version;
  } kCases[] = {
      {"20130507123456A", "2013.05.07"},
      {"20130507123456", "0.0.0"},
      {"1.2.3.4567", "1.2.3"},
      {"2.1.45", "2.1.4"},
      {"01.02.03-x", "01.02.03"},
      {"1.2.3", "0.0.0"},
      {"V1.2", "0.0.0"},
      {"", "0.0.0"},
  };
  VersionHandler handler(rest::IRestHttpHandler::ConstructorArgs{});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.firmware);
    core::IniFile settings;
    settings.SetValue("Device/ReadOnly", "FirmwareVersion", c.firmware);
    EXPECT_EQ(handler.GetVersion(settings), c.version);
  }
  EXPECT_ANY_THROW(handler.GetVersion(core::IniFile()));
}

TEST(LenelCgiTest, ResolutionIsTwoPositiveIntegersWithinRange) {
  const struct {
    const char* text;
    bool valid;
    int width;
    int height;
  } kCases[] = {
      {"1280x720", true, 1280, 720},   {" 640x 360 and more", true, 640, 360},
      {"+352x240", true, 352, 240},    {"1280 x720", false, 0, 0},
      {"1280", false, 0, 0},           {"0x720", false, 0, 0},
      {"1280x-1", false, 0, 0},        {"x720", false, 0, 0},
      {"4294968576x720", false, 0, 0}, {"1280x99999999999", false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ImageDimensions d;
    ASSERT_EQ(VideoPropertiesHelper::IsResolutionValid(c.text, d), c.valid);
    if (c.valid) {
      EXPECT_EQ(d.width, c.width);
      EXPECT_EQ(d.height, c.height);
    }
  }
}

TEST(LenelCgiTest, NumbersAreScannedAndRangeChecked) {
  int fpks = 0;
  ASSERT_TRUE(VideoPropertiesHelper::IsFrameRatePksValid("29.97", fpks));
  EXPECT_EQ(fpks, 29970);  // not 29969 from single-precision truncation
  ASSERT_TRUE(VideoPropertiesHelper::IsFrameRatePksValid(" 12.5fps", fpks));
  EXPECT_EQ(fpks, 12500);
  EXPECT_FALSE(VideoPropertiesHelper::IsFrameRatePksValid("-0.1", fpks));
  EXPECT_FALSE(VideoPropertiesHelper::IsFrameRatePksValid("fast", fpks));

  int value = 0;
  EXPECT_TRUE(VideoPropertiesHelper::IsGopValid("99", value));
  EXPECT_EQ(value, 99);
  for (const char* gop : {"0", "100", "-5", "", "4294967326"})
    EXPECT_FALSE(VideoPropertiesHelper::IsGopValid(gop, value)) << gop;
  EXPECT_TRUE(VideoPropertiesHelper::IsBitRateValid("2000000bps", value));
  EXPECT_EQ(value, 2000000);
  for (const char* bitrate : {"0", "-1", "2147483648", "x"})
    EXPECT_FALSE(VideoPropertiesHelper::IsBitRateValid(bitrate, value)) << bitrate;
}

TEST(LenelCgiTest, NamesAreExact) {
  EXPECT_TRUE(VideoPropertiesHelper::IsEncodingTypeValid("H264"));
  EXPECT_TRUE(VideoPropertiesHelper::IsEncodingTypeValid("PCM16"));
  for (const char* name : {"h264", "NONE", "", " H264", "H264 "})
    EXPECT_FALSE(VideoPropertiesHelper::IsEncodingTypeValid(name)) << name;
  EXPECT_TRUE(VideoPropertiesHelper::IsEncodingProfileValid("High"));
  EXPECT_FALSE(VideoPropertiesHelper::IsEncodingProfileValid("high"));
  EXPECT_TRUE(VideoPropertiesHelper::IsGopStructureValid("IBBrBP"));
  EXPECT_FALSE(VideoPropertiesHelper::IsGopStructureValid("IBP"));
}

TEST(LenelCgiTest, FrameRateHasSixSignificantDigits) {
  const struct {
    int fpks;
    const char* text;
  } kCases[] = {{30000, "30"}, {29970, "29.97"}, {7500, "7.5"}, {0, "0"}, {4285, "4.285"}};
  for (const auto& c : kCases)
    EXPECT_EQ(VideoPropertiesHelper::FormatFrameRate(c.fpks), c.text) << c.fpks;
}

}  // namespace
}  // namespace tavik::vorlan::lenel
