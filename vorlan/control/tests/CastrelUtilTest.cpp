// The Castrel vocabulary tables: encoding names both ways, the resolution
// size table (exact and best guess), and transport URLs given the requester's
// address.
#include "tavik/vorlan/CastrelUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tavik::vorlan {
namespace {

TEST(CastrelUtilTest, TranslatesEncodingNamesBothWaysAndKeepsOthers) {
  const struct {
    const char* camera;
    const char* castrel;
  } kRows[] = {{"MPEG4", "Mpeg-4"}, {"H264", "H.264"}, {"JPEG", "JPEG"}, {"MJPEG", "MJpeg"}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.camera);
    std::string text = row.camera;
    EXPECT_TRUE(CastrelUtil::EncodingSelvaneToCastrel(text));
    EXPECT_EQ(text, row.castrel);
    EXPECT_TRUE(CastrelUtil::EncodingCastrelToSelvane(text));
    EXPECT_EQ(text, row.camera);
  }
  // Exact and case-sensitive: anything else stays as it was.
  for (const char* other : {"h264", "h.264", "H.264 ", "PCMU", ""}) {
    SCOPED_TRACE(other);
    std::string text = other;
    const bool to_castrel = CastrelUtil::EncodingSelvaneToCastrel(text);
    EXPECT_FALSE(to_castrel);
    EXPECT_EQ(text, other);
    const bool to_camera = CastrelUtil::EncodingCastrelToSelvane(text);
    EXPECT_FALSE(to_camera);
    EXPECT_EQ(text, other);
  }
}

TEST(CastrelUtilTest, SetResolutionFindsExactRowsOnly) {
  const struct {
    unsigned width, height;
    bool found;
    int resolution, tvformat, videosize;
  } kCases[] = {
      {176, 120, true, CastrelUtil::kQsif, 0, 0},
      {176, 144, true, CastrelUtil::kQcif, 1, 0},
      {352, 240, true, CastrelUtil::kSif, 0, 1},
      {352, 288, true, CastrelUtil::kCif, 1, 1},
      {704, 240, true, CastrelUtil::k2Sif, 0, 2},
      {704, 288, true, CastrelUtil::k2Cif, 1, 2},
      {704, 480, true, CastrelUtil::k4Sif, 0, 3},
      {704, 576, true, CastrelUtil::k4Cif, 1, 3},
      {720, 480, true, CastrelUtil::kD1, 0, 4},
      // The 576-line D1 row says "D1" too, never "PALD1".
      {720, 576, true, CastrelUtil::kD1, 1, 4},
      {640, 480, false, 77, -1, -1},
      {576, 720, false, 77, -1, -1},
      {0, 0, false, 77, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    int resolution = 77;
    int tvformat = 5;
    int videosize = 5;
    EXPECT_EQ(CastrelUtil::SetResolution(c.width, c.height, &resolution, tvformat, videosize),
              c.found);
    EXPECT_EQ(resolution, c.resolution);
    EXPECT_EQ(tvformat, c.tvformat);
    EXPECT_EQ(videosize, c.videosize);
    // The RESOLUTIONS output may be left out.
    EXPECT_EQ(CastrelUtil::SetResolution(c.width, c.height, nullptr, tvformat, videosize), c.found);
  }
}

TEST(CastrelUtilTest, BestGuessKeepsTheLastRowBelowTwiceTheArea) {
  const struct {
    unsigned width, height;
    int resolution, tvformat, videosize;
  } kCases[] = {
      {352, 240, CastrelUtil::kSif, 0, 1},  // exact
      {640, 480, CastrelUtil::kD1, 1, 4},   // row 9
      {320, 240, CastrelUtil::kCif, 1, 1},  // row 3
      {1920, 1080, CastrelUtil::kD1, 1, 4},
      {0, 0, CastrelUtil::kQsif, 0, 0},  // row 0
      {176, 120, CastrelUtil::kQsif, 0, 0},
      {10, 10, CastrelUtil::kQsif, 0, 0},  // no later row comes close
      {704, 576, CastrelUtil::k4Cif, 1, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    int resolution = -5;
    int tvformat = -5;
    int videosize = -5;
    CastrelUtil::SetResolutionBestGuess(c.width, c.height, &resolution, &tvformat, &videosize);
    EXPECT_EQ(resolution, c.resolution);
    EXPECT_EQ(tvformat, c.tvformat);
    EXPECT_EQ(videosize, c.videosize);
  }
  CastrelUtil::SetResolutionBestGuess(640, 480, nullptr, nullptr, nullptr);
}

TEST(CastrelUtilTest, AcceptsOnlySizesOfTheirClass) {
  EXPECT_TRUE(CastrelUtil::IsAcceptable(352, 288, CastrelUtil::kCif));
  EXPECT_TRUE(CastrelUtil::IsAcceptable(720, 576, CastrelUtil::kD1));
  EXPECT_FALSE(CastrelUtil::IsAcceptable(720, 576, CastrelUtil::kPalD1));
  EXPECT_FALSE(CastrelUtil::IsAcceptable(704, 576, CastrelUtil::kCif));
  EXPECT_FALSE(CastrelUtil::IsAcceptable(640, 480, CastrelUtil::kD1));

  EXPECT_TRUE(CastrelUtil::IsAcceptable(720, 576, 1, 4));
  EXPECT_TRUE(CastrelUtil::IsAcceptable(720, 480, 0, 4));
  EXPECT_FALSE(CastrelUtil::IsAcceptable(720, 480, 1, 4));
  EXPECT_FALSE(CastrelUtil::IsAcceptable(640, 480, -1, -1));
}

TEST(CastrelUtilTest, GivesTheSizeOfAClass) {
  const struct {
    int tvformat, videosize;
    bool found;
    unsigned width, height;
  } kCases[] = {{0, 0, true, 176, 120}, {1, 0, true, 176, 144}, {1, 3, true, 704, 576},
                {0, 4, true, 720, 480}, {1, 4, true, 720, 576}, {2, 0, false, 9, 9},
                {0, 5, false, 9, 9},    {-1, -1, false, 9, 9}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.tvformat) + "/" + std::to_string(c.videosize));
    unsigned width = 9;
    unsigned height = 9;
    EXPECT_EQ(CastrelUtil::GetWidthHeight(c.tvformat, c.videosize, &width, &height), c.found);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(CastrelUtil::GetWidthHeight(c.tvformat, c.videosize, nullptr, nullptr), c.found);
  }
}

TEST(CastrelUtilTest, ReplacesTheHostOnly) {
  const struct {
    const char* url;
    const char* address;
    const char* expected;
  } kCases[] = {
      {"rtp://10.0.0.5:4000", "192.168.1.7", "rtp://192.168.1.7:4000"},
      {"rtp://10.0.0.5:4000/path?q=1", "192.168.1.7", "rtp://192.168.1.7:4000/path?q=1"},
      {"rtp://10.0.0.5", "192.168.1.7", "rtp://192.168.1.7"},
      {"rtp://10.0.0.5:4000", "fd00::7", "rtp://[fd00::7]:4000"},
      {"rtp://10.0.0.5:4000", "[fd00::7]", "rtp://[fd00::7]:4000"},
      {"rtp://[fd00::1]:5004", "10.1.2.3", "rtp://10.1.2.3:5004"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CastrelUtil::ReplaceIpAddress(c.url, c.address), c.expected);
  }
  EXPECT_THROW(CastrelUtil::ReplaceIpAddress("10.0.0.5:4000", "10.1.2.3"), std::invalid_argument);
}

TEST(CastrelUtilTest, TakesTheLastForwardedEntry) {
  const struct {
    const char* forwarded;
    const char* expected;
  } kCases[] = {
      {"192.168.1.7", "192.168.1.7"},
      {"6.6.6.6, 127.0.0.1", "127.0.0.1"},
      {" 10.0.0.1 \t", "10.0.0.1"},
      {"a,b,,fd00::7", "fd00::7"},
      {"6.6.6.6,", ""},
      {"", ""},
      {"  ", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.forwarded);
    EXPECT_EQ(CastrelUtil::LastForwardedAddress(c.forwarded), c.expected);
  }
}

}  // namespace
}  // namespace tavik::vorlan
