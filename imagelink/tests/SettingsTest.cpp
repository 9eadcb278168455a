// Every setter's controls, word by word, and the refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Support.h"
#include "chip/ChipInspection.h"

namespace {

using namespace imagelink_test;
using tavik::platform::chip::ChipCall;
using tavik::platform::chip::ChipInspection;

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kEnc = 0x10000025, kJpeg = 0x2000003b, kOsd = 0x2000003d,
                   kScaler = 0x20000042, kWb = 0x20000046, kCapture = 0x2000003a,
                   kVpss = 0x2000004e, kVideo = 0x1000004e;

struct Sent {
  uint32_t link, command;
  std::vector<uint32_t> words;
  bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* out) {
  *out << std::hex << "{0x" << s.link << ", 0x" << s.command << std::dec << ", [";
  for (uint32_t w : s.words)
    *out << static_cast<int32_t>(w) << " ";
  *out << "]}";
}

std::vector<Sent> Controls() {
  std::vector<Sent> sent;
  for (const auto& c : ChipInspection::Calls()) {
    if (c.kind != ChipCall::Kind::kControl)
      continue;
    std::vector<uint32_t> words(c.bytes.size() / 4);
    if (!words.empty())
      std::memcpy(words.data(), c.bytes.data(), words.size() * 4);
    sent.push_back({c.link, c.command, words});
  }
  return sent;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenSettingsStore();
    ConfigureStored();
    gPipeConfigDynamic = gPipeConfigStatic;
    ChipInspection::ClearCalls();
  }
};

TEST_F(SettingsTest, RunningChangesSendTheirControls) {
  const int h264 = static_cast<int>(Fourcc("H264"));
  const struct {
    const char* what;
    std::function<int()> call;
    int result;
    std::vector<Sent> sent;
  } kCases[] = {
      {"divisor of stream 0", [] { return set_stream_fr_div(0, 2, 2, nullptr); }, 0,
       {{kScaler, 0x9000, {2, 1, 1}}, {kEnc, 0x5004, {0, 15000, 2000000}}}},
      {"divisor of the raw stream", [] { return set_stream_fr_div(3, 2, 2, nullptr); }, 0,
       {{kScaler, 0x9000, {2, 4, 1}}}},
      {"divisor 30000 switches off", [] { return set_stream_fr_div(1, 2, 30000, nullptr); }, 0,
       {{kScaler, 0x9000, {30000, 2, 0}}}},
      {"stream size runs nothing", [] { return set_stream_dim(0, 2, 100, 100, nullptr); }, 0, {}},
      {"running bit rate", [] { return set_encode(0, 2, -1, 4000000, -1, nullptr); }, 0,
       {{kEnc, 0x5003, {0, 4000000}}}},
      {"running format refused after storing it",
       [h264] { return set_encode(1, 3, h264, 4000000, 30, nullptr); }, 1, {}},
      {"JPEG quality on the encoder", [] { return set_quality(1, 2, 40, nullptr); }, 0,
       {{kEnc, 0x5009, {1, 40, 40, 40}}}},
      {"JPEG quality of stream 4", [] { return set_quality(4, 2, 40, nullptr); }, 0,
       {{kJpeg, 0x6008, {0, 40}}}},
      {"quality of an H.264 stream", [] { return set_quality(0, 2, 40, nullptr); }, 0, {}},
      {"crop", [] { return set_crop(2, 2, 5000, 6000, 7000, 8000, nullptr); }, 0,
       {{kScaler, 0x9001, {3, 5000, 6000, 7000, 8000}}}},
      {"overlay text", [] { return set_osd_settings(0, 2, 1, 3, "A", "%H", nullptr); }, 0, {}},
      {"H.264 settings refused running", [] { return set_h264_settings(0, 3, 1, 2, 1, nullptr); },
       1, {}},
      {"user rate control",
       [] { return set_usr_rate_cntrl_settings(2, 2, 1, 110, 80, 60, 90, 7, 50, nullptr); }, 0,
       {{kEnc, 0x5017, {2, 1}},
        {kEnc, 0x5009, {2, 14, 50, kNone}},
        {kEnc, 0x500a, {2, 23, 50, kNone}},
        {kEnc, 0x500c, {2, 7}},
        {kEnc, 0x500d, {2, 4}}}},
      {"view box of stream 4",
       [] { return set_view_box_settings(4, 2, 1, 1, 10, 20, 30, 40, 50, 60, 70, nullptr); }, 0,
       {{kOsd, 0x8003, {0, 1, 1, 10, 20, 30, 40, 50, 60, 70, 0}}}},
      {"view box of stream 0",
       [] { return set_view_box_settings(0, 2, 0, 1, 10, 20, 30, 40, 50, 60, 70, nullptr); }, 0,
       {{kOsd, 0x8003, {1, 0, 1, 10, 20, 30, 40, 50, 60, 70, 1}}}},
      {"IDR", [] { return force_idr_frame(2, nullptr); }, 0, {{kEnc, 0x5007, {2}}}},
      {"pipeline type refused running", [] { return set_pipeline_type(2, 1, nullptr); }, 1, {}},
      {"sensor size with a zero height", [] { return set_sensor_dim(3, 1920, 0, nullptr); }, 0, {}},
      {"privacy region",
       [] { return set_wblank_settings(2, 3, 1, 1, 2, 3, 4, 5, 6, 7, nullptr); }, 0,
       {{kWb, 0x8100, {0, 3, 1, 1, 2, 3, 4, 5, 6, 7}}}},
      {"tweak 1, 1", [] { return (platform_specific_tweak(1, 1, nullptr)); },
       0, {{kVpss, 0x9000, {}}, {kVideo, 0x9000, {}}}},
      {"tweak 1, 0", [] { return (platform_specific_tweak(1, 0, nullptr)); },
       0,
       {{kVpss, 0x9001, {}},
        {kVideo, 0x9001, {}},
        {kVpss, 0x9004, {1, 1, 0}},
        {kVideo, 0x9004, {1, 1, 0}},
        {kVpss, 0x9002, {}},
        {kVideo, 0x9002, {}}}},
      {"tweak 2", [] { return (platform_specific_tweak(2, 0, nullptr)); },
       0, {{kCapture, 0x1002, {}}}},
      {"tweak 3", [] { return (platform_specific_tweak(3, 0, nullptr)); },
       0, {{kCapture, 0x1001, {}}, {kEnc, 0x5002, {0, 0, 0, 0, 0, 0}}}},
      {"tweak 4", [] { return (platform_specific_tweak(4, 7, nullptr)); },
       0, {{kEnc, 0x5002, {7, 0, 0, 0, 0, 0}}}},
      {"tweak 9", [] { return (platform_specific_tweak(9, 7, nullptr)); },
       0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ChipInspection::ClearCalls();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(Controls(), c.sent);
  }
  int bit_rate = 0, gop = 0, format = 0;
  get_encode(0, 2, nullptr, &bit_rate, nullptr, nullptr);
  EXPECT_EQ(bit_rate, 4000000);
  // The refused running format still stored it, and nothing after it.
  get_encode(1, 1, &format, &bit_rate, &gop, nullptr);
  EXPECT_EQ(format, h264);
  EXPECT_EQ(bit_rate, 1000000);
  EXPECT_EQ(gop, 15);
  EXPECT_EQ(StoredInt("strm1.enc.type"), h264);
  int profile = 0, mode = 0, inter = 0;
  get_h264_settings(0, 1, &profile, &mode, &inter, nullptr);
  EXPECT_EQ(profile, 1);
  EXPECT_EQ(mode, 2);
  int w = 0, hgt = 0;
  get_sensor_dim(2, &w, &hgt, nullptr);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(hgt, 0);
}

TEST_F(SettingsTest, RefusalsChangeNothing) {
  const pipeline_config stored = gPipeConfigStatic;
  const pipeline_config running = gPipeConfigDynamic;
  int v = 0;
  char* text = nullptr;
  const struct {
    const char* what;
    std::function<int()> call;
  } kRefused[] = {
      {"divisor of stream 5", [] { return set_stream_fr_div(5, 3, 2, nullptr); }},
      {"divisor 0", [] { return set_stream_fr_div(0, 3, 0, nullptr); }},
      {"size of stream 6", [] { return set_stream_dim(6, 3, 10, 10, nullptr); }},
      {"height 0", [] { return set_stream_dim(0, 3, 10, 0, nullptr); }},
      {"unknown format", [] { return set_encode(0, 3, 0x31323334, -1, -1, nullptr); }},
      {"GOP 0", [] { return set_encode(0, 1, -1, -1, 0, nullptr); }},
      {"bit rate 0", [] { return set_encode(0, 1, -1, 0, -1, nullptr); }},
      {"quality 1", [] { return set_quality(0, 3, 1, nullptr); }},
      {"quality 101", [] { return set_quality(0, 3, 101, nullptr); }},
      {"quality of stream 5", [] { return set_quality(5, 3, 50, nullptr); }},
      {"crop x0 0", [] { return set_crop(0, 3, 1, 1, 0, 1, nullptr); }},
      {"crop of stream 6", [] { return set_crop(6, 3, 1, 1, 1, 1, nullptr); }},
      {"overlay of stream 5", [] { return set_osd_settings(5, 3, 1, 1, "x", "y", nullptr); }},
      {"logo of stream 6", [] { return set_logo_settings(6, 3, 1, 1, "x", nullptr); }},
      {"profile 3", [] { return set_h264_settings(0, 3, 3, -1, -1, nullptr); }},
      {"rate control 4", [] { return set_h264_settings(0, 3, -1, 4, -1, nullptr); }},
      {"inter 0", [] { return set_h264_settings(0, 3, -1, -1, 0, nullptr); }},
      {"user rate control of stream 5",
       [] { return set_usr_rate_cntrl_settings(5, 3, 1, 1, 1, 1, 1, 1, 1, nullptr); }},
      {"view box 2", [] { return set_view_box_settings(0, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, nullptr); }},
      {"view box -1",
       [] { return set_view_box_settings(0, 3, -1, 1, 1, 1, 1, 1, 1, 1, 1, nullptr); }},
      {"view box of stream 5",
       [] { return set_view_box_settings(5, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1, nullptr); }},
      {"region 16", [] { return set_wblank_settings(3, 16, 1, 1, 1, 1, 1, 1, 1, 1, nullptr); }},
      {"region -1", [] { return set_wblank_settings(3, -1, 1, 1, 1, 1, 1, 1, 1, 1, nullptr); }},
      {"IDR on stream 5", [] { return force_idr_frame(5, nullptr); }},
      {"sensor size 0 x 0", [] { return set_sensor_dim(3, 0, 0, nullptr); }},
      {"sensor rate 0", [] { return set_sensor_framerate_milli_hz(3, 0, nullptr); }},
      {"getter set type 0", [&v] { return get_quality(0, 0, &v, nullptr); }},
      {"getter set type 3", [&v] { return get_stream_fr_div(0, 3, &v, nullptr); }},
      {"getter stream 7", [&v] { return get_quality(7, 1, &v, nullptr); }},
      {"getter box 2",
       [] { return get_view_box_settings(0, 1, 2, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr); }},
      {"getter region 16",
       [] { return get_wblank_settings(1, 16, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr); }},
      {"chain-wide getter set type 3", [&v] { return get_pipeline_type(3, &v, nullptr); }},
      {"string getter set type 0",
       [&text] { return get_logo_settings(0, 0, nullptr, nullptr, &text, nullptr); }},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    ChipInspection::ClearCalls();
    EXPECT_EQ(c.call(), 1);
    EXPECT_TRUE(Controls().empty());
    EXPECT_EQ(std::memcmp(&stored, &gPipeConfigStatic, sizeof stored), 0);
    EXPECT_EQ(std::memcmp(&running, &gPipeConfigDynamic, sizeof running), 0);
  }
  EXPECT_EQ(text, nullptr);
  // Set type 0 changes nothing and succeeds; streams 5 and 6 take H.264
  // settings and answer getters.
  EXPECT_EQ(set_quality(0, 0, 50, nullptr), 0);
  EXPECT_EQ(set_stream_fr_div(0, 0, 5, nullptr), 0);
  EXPECT_EQ(std::memcmp(&stored, &gPipeConfigStatic, sizeof stored), 0);
  EXPECT_EQ(std::memcmp(&running, &gPipeConfigDynamic, sizeof running), 0);
  EXPECT_EQ(set_h264_settings(6, 1, 0, 0, 1, nullptr), 0);
  EXPECT_EQ(get_quality(6, 2, &v, nullptr), 0);
}

TEST_F(SettingsTest, StringsAreCutToTheirFieldsAndStoredKeysFollow) {
  const std::string long_user(100, 'u');
  const std::string long_format(100, 'f');
  const std::string long_file(100, 'l');
  EXPECT_EQ(set_osd_settings(0, 3, 1, 2, long_user.c_str(), long_format.c_str(), nullptr), 0);
  EXPECT_EQ(set_logo_settings(0, 1, 1, 3, long_file.c_str(), nullptr), 0);
  for (int set : {1, 2}) {
    int on = 0, position = 0;
    char* user = nullptr;
    char* format = nullptr;
    ASSERT_EQ(get_osd_settings(0, set, &on, &position, &user, &format, nullptr), 0);
    EXPECT_EQ(std::string(user), std::string(63, 'u'));
    EXPECT_EQ(std::string(format), std::string(63, 'f'));
    EXPECT_EQ(on, 1);
    EXPECT_EQ(position, 2);
    free(user);
    free(format);
  }
  char* file = nullptr;
  get_logo_settings(0, 1, nullptr, nullptr, &file, nullptr);
  EXPECT_EQ(std::string(file), std::string(79, 'l'));
  free(file);
  char* stored = nullptr;
  vmark_core_settings_get_string_value("strm0.user.string", &stored);
  EXPECT_EQ(std::string(stored), std::string(63, 'u'));
  free(stored);
  EXPECT_EQ(StoredInt("strm0.osd.position"), 2);
  EXPECT_EQ(StoredInt("strm0.logo.position"), 3);
  // An empty time format keeps the stored one; a null user string stores "".
  EXPECT_EQ(set_osd_settings(0, 1, 0, 0, nullptr, "", nullptr), 0);
  char* user = nullptr;
  char* format = nullptr;
  get_osd_settings(0, 1, nullptr, nullptr, &user, &format, nullptr);
  EXPECT_STREQ(user, "");
  EXPECT_EQ(std::string(format), std::string(63, 'f'));
  free(user);
  free(format);
  EXPECT_EQ(StoredInt("wb.region0.luma"), 200);
  EXPECT_EQ(StoredInt("strm2.box0.en"), 0);
  set_view_box_settings(2, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, nullptr);
  EXPECT_EQ(StoredInt("strm2.box1.cb"), 8);
  EXPECT_EQ(StoredInt("strm2.box1.x.ul"), 2);
}

}  // namespace
