// Overlay records, text composition, colour conversion, resampling and logo
// loading.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Support.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"

namespace {

using namespace imagelink_test;
using tavik::platform::chip::ChipCall;
using tavik::platform::chip::ChipInspection;

TEST(OverlayMathTest, Rgb2YccTruncatesThenClamps) {
  const struct {
    int r, g, b, y, cb, cr;
  } kCases[] = {
      {255, 255, 255, 255, 128, 128}, {0, 0, 0, 0, 128, 128},     {255, 0, 0, 76, 84, 255},
      {0, 255, 0, 149, 43, 21},       {0, 0, 255, 29, 255, 107},  {200, 100, 50, 124, 86, 182},
      {-100, 0, 0, 0, 144, 78},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
    int y, cb, cr;
    rgb2ycc(c.r, c.g, c.b, y, cb, cr);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(cb, c.cb);
    EXPECT_EQ(cr, c.cr);
  }
}

TEST(OverlayMathTest, ResizeUsesFiveTapsWithEdgeRepetition) {
  // One row, red channel only in the table; the other channels follow.
  const struct {
    std::vector<unsigned char> in;
    unsigned out;
    std::vector<unsigned char> expected;
  } kCases[] = {
      {{10, 20, 30, 40}, 4, {10, 20, 30, 40}},  // phase 0 copies
      {{10, 20, 30, 40}, 2, {10, 30}},           // positions 0 and 16 eighths
      {{0, 100}, 4, {0, 25, 100, 75}},           // phase 4: 1/4, 1/2, 1/4, edges repeated
      {{0, 80, 160}, 4, {0, 30, 80, 150}},       // phases 0, 6, 4, 2
  };
  for (const auto& c : kCases) {
    std::vector<unsigned char> rgb;
    for (unsigned char v : c.in)
      rgb.insert(rgb.end(), {v, static_cast<unsigned char>(v / 2), 0});
    unsigned char* out = nullptr;
    ASSERT_EQ(resizeRGB(rgb.data(), static_cast<unsigned>(c.in.size()), 1, &out, c.out, 1), 0);
    std::vector<unsigned char> red;
    for (unsigned x = 0; x < c.out; ++x)
      red.push_back(out[3 * x]);
    EXPECT_EQ(red, c.expected);
    free(out);
  }
  // Columns go through the same filter.
  std::vector<unsigned char> column = {0, 0, 0, 100, 100, 100};
  unsigned char* out = nullptr;
  ASSERT_EQ(resizeRGB(column.data(), 1, 2, &out, 1, 4), 0);
  EXPECT_EQ(std::vector<unsigned char>({out[0], out[3], out[6], out[9]}),
            std::vector<unsigned char>({0, 25, 100, 75}));
  free(out);
  EXPECT_EQ(resizeRGB(column.data(), 1, 2, nullptr, 1, 4), 1);
}

TEST(OverlayMathTest, TextIsUserStringSpaceAndTime) {
  setenv("TZ", "UTC", 1);
  stream_params s{};
  std::strcpy(s.strftime_str, "%Y-%m-%d %H:%M:%S");
  const struct {
    int time_on;
    const char* user;
    bool text_on;
    const char* text;
  } kCases[] = {
      {1, "CAM", true, "CAM 1970-01-02 03:04:05"},
      {1, "", true, "1970-01-02 03:04:05"},
      {0, "Gate", true, "Gate"},
      {0, "", false, ""},
  };
  for (const auto& c : kCases) {
    s.date_time_en = c.time_on;
    std::strcpy(s.user_string, c.user);
    bool on = !c.text_on;
    EXPECT_EQ(ComposeOverlayText(s, 86400 + 3 * 3600 + 4 * 60 + 5, &on), c.text);
    EXPECT_EQ(on, c.text_on);
  }
  // A full user string and a long time text do not overrun anything.
  std::memset(s.user_string, 'u', sizeof s.user_string);
  std::memset(s.strftime_str, 'f', sizeof s.strftime_str);
  s.date_time_en = 1;
  bool on = false;
  const std::string text = ComposeOverlayText(s, 0, &on);
  EXPECT_EQ(text, std::string(64, 'u') + " " + std::string(64, 'f'));
}

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    OpenSettingsStore();
    ConfigureStored();
    gPipeConfigDynamic = gPipeConfigStatic;
    for (unsigned s = 0; s < 7; ++s)
      update_osd_overlays(s);  // clears the flags set at load
    ChipInspection::ClearCalls();
  }
  static std::vector<std::vector<uint8_t>> OverlayRecords() {
    std::vector<std::vector<uint8_t>> records;
    for (const auto& c : ChipInspection::Calls())
      if (c.kind == ChipCall::Kind::kControl && c.command == 0x8001 && c.link == 0x2000003d)
        records.push_back(c.bytes);
    return records;
  }
  static uint32_t Word(const std::vector<uint8_t>& r, int i) {
    uint32_t v;
    std::memcpy(&v, r.data() + 4 * i, 4);
    return v;
  }
  std::string dir_ = "/tmp/imagelink-overlay-" + std::to_string(getpid());
};

TEST_F(OverlayTest, RecordsGoOutWhenTheTimeShowsOrSomethingChanged) {
  // Nothing changed: nothing sent.
  update_osd_overlays(0);
  EXPECT_TRUE(OverlayRecords().empty());
  set_osd_settings(0, 2, 0, 4, "Gate", "", nullptr);
  update_osd_overlays(0);
  update_osd_overlays(0);
  auto records = OverlayRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size(), 104u);
  EXPECT_EQ(Word(records[0], 0), 1u);  // scaler channel of stream 0
  EXPECT_EQ(Word(records[0], 1), 0u);
  EXPECT_EQ(Word(records[0], 2), 0u);
  EXPECT_EQ(Word(records[0], 3), 1u);
  EXPECT_EQ(Word(records[0], 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].data() + 20)), "Gate");
  EXPECT_EQ(Word(records[0], 25), 1u);

  // Time on: every update sends; stream 4 in its own layout; a text of 80
  // characters or more fills the field without a terminating zero.
  ChipInspection::ClearCalls();
  set_osd_settings(4, 2, 1, 5, std::string(63, 'u').c_str(), "%Y%m%d%H%M%S%Y%m", nullptr);
  set_logo_settings(4, 2, 1, 3, "", nullptr);
  update_osd_overlays(4);
  update_osd_overlays(4);
  records = OverlayRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Word(records[1], 0), 0u);
  EXPECT_EQ(Word(records[1], 1), 1u);
  EXPECT_EQ(Word(records[1], 2), 3u);
  EXPECT_EQ(Word(records[1], 4), 5u);
  EXPECT_EQ(Word(records[1], 25), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[1].data() + 20), 64),
            std::string(63, 'u') + " ");
  EXPECT_NE(records[1][99], 0);

  // Text off and no user string: text fields 0.
  ChipInspection::ClearCalls();
  set_osd_settings(2, 2, 0, 3, "", "", nullptr);
  update_osd_overlays(2);
  records = OverlayRecords();
  ASSERT_EQ(records.size(), 1u);
  for (int w = 3; w < 25; ++w)
    EXPECT_EQ(Word(records[0], w), 0u) << w;
  // Streams 5 and 6 have no overlay.
  ChipInspection::ClearCalls();
  update_osd_overlays(5);
  update_osd_overlays(6);
  EXPECT_TRUE(OverlayRecords().empty());
}

void WritePpm(const std::string& path, const std::string& header, unsigned w, unsigned h,
              std::size_t pixel_bytes, uint8_t r, uint8_t g, uint8_t b) {
  std::ofstream out(path, std::ios::binary);
  out << header;
  for (std::size_t i = 0; i < pixel_bytes / 3; ++i)
    out << static_cast<char>(r) << static_cast<char>(g) << static_cast<char>(b);
  (void)w;
  (void)h;
}

TEST_F(OverlayTest, LogosAreScaledConvertedAndMalformedFilesChangeNothing) {
  std::filesystem::create_directories(dir_);
  char params[] = "SharedRegion.entry[1].cacheEnable=TRUE;";
  SysLink_params = params;
  SysLink_setup();
  const std::string good = dir_ + "/logo.ppm";
  WritePpm(good, "P6\n# made for a test\n256 128\n255\n", 256, 128, 256 * 128 * 3, 200, 100, 50);
  const struct {
    unsigned stream;
    int width;
    uint32_t logo_width, logo_height, layout;
  } kSizes[] = {{0, 1280, 160, 80, 1}, {0, 1920, 240, 120, 1}, {4, 1280, 160, 80, 0},
                {1, 1000, 124, 62, 1}};
  for (const auto& c : kSizes) {
    SCOPED_TRACE(c.width);
    gPipeConfigDynamic.streams[c.stream].width = c.width;
    ChipInspection::ClearCalls();
    EXPECT_EQ(set_logo_settings(c.stream, 2, 1, 2, good.c_str(), nullptr), 0);
    const auto calls = ChipInspection::Calls();
    std::vector<uint32_t> words;
    for (const auto& call : calls)
      if (call.command == 0x8002) {
        words.resize(call.bytes.size() / 4);
        std::memcpy(words.data(), call.bytes.data(), call.bytes.size());
      }
    ASSERT_EQ(words.size(), 5u);
    int sc, ec;
    get_channels(2, c.stream, sc, ec);
    EXPECT_EQ(words[0], static_cast<uint32_t>(sc));
    EXPECT_EQ(words[1], c.logo_width);
    EXPECT_EQ(words[2], c.logo_height);
    EXPECT_NE(words[3], 0u);
    EXPECT_EQ(words[4], c.layout);
    EXPECT_EQ(ChipInspection::OutstandingAllocations(), 0u);
  }
  const struct {
    const char* what;
    std::string header;
    std::size_t pixel_bytes;
  } kBad[] = {
      {"not P6", "P3\n4 4\n255\n", 48},
      {"size on two lines", "P6\n4\n4\n255\n", 48},
      {"comment after the size", "P6\n4 4 # size\n255\n", 48},
      {"sample maximum 256", "P6\n4 4\n256\n", 96},
      {"no sample maximum", "P6\n4 4\n", 0},
      {"width 0", "P6\n0 4\n255\n", 0},
      {"beyond 8192", "P6\n8193 2\n255\n", 8193 * 6},
      {"size overflowing 32 bits", "P6\n4294967295 4294967295\n255\n", 48},
      {"pixels missing", "P6\n16 16\n255\n", 16 * 15 * 3},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/bad.ppm";
    WritePpm(path, c.header, 0, 0, c.pixel_bytes, 1, 2, 3);
    ChipInspection::ClearCalls();
    EXPECT_EQ(set_logo_settings(0, 2, 1, 1, path.c_str(), nullptr), 0);
    for (const auto& call : ChipInspection::Calls())
      EXPECT_NE(call.command, 0x8002u);
    // The running record still takes the settings.
    char* file = nullptr;
    get_logo_settings(0, 2, nullptr, nullptr, &file, nullptr);
    EXPECT_EQ(std::string(file), path);
    free(file);
  }
  ChipInspection::ClearCalls();
  EXPECT_EQ(set_logo_settings(0, 2, 1, 1, (dir_ + "/missing.ppm").c_str(), nullptr), 0);
  for (const auto& call : ChipInspection::Calls())
    EXPECT_NE(call.command, 0x8002u);
  EXPECT_EQ(ChipInspection::OutstandingAllocations(), 0u);
  SysLink_destroy();
  std::filesystem::remove_all(dir_);
}

}  // namespace
