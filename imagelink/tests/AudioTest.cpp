// The audio settings, their commands to the capture thread, the mixer's
// failures and the stream settings at start-up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ImageLink.h"
#include "Support.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"

extern "C" int imagelink_default_bit_rate(int width, int height, int stream_frame_rate_mhz,
                                          int compression_ratio);

namespace {

using namespace imagelink_test;

const int kUlaw = static_cast<int>(Fourcc("ULAW"));

// libasound reads only an empty configuration: no PCM "fixedRate", no card.
void NoSoundDevices() {
  const char* path = "/tmp/imagelink-no-alsa.conf";
  std::ofstream(path) << "\n";
  setenv("ALSA_CONFIG_PATH", path, 1);
}

void OpenAudioKeys() {
  OpenSettingsStore();
  for (int s = 0; s < 7; ++s)
    for (const char* k : {"sample.rate", "rec.volume", "playback.volume", "audio.source",
                          "audio.size"})
      vmark_core_settings_set_default_int_value(
          ("strm" + std::to_string(s) + "." + k).c_str(), 0);
}

using Setter = vmark_core_status (*)(unsigned int, int, int, void*);
using Getter = vmark_core_status (*)(unsigned int, int, int*, void*);

struct AudioSetting {
  const char* name;
  Setter set;
  Getter get;
  const char* key;
  int valid;
  std::vector<int> invalid;
};

const AudioSetting kSettings[] = {
    {"type", set_audio_type, get_audio_type, "enc.type", static_cast<int>(Fourcc("P16B")),
     {0, static_cast<int>(Fourcc("MET1")), static_cast<int>(Fourcc("H264"))}},
    {"rate", set_audio_rate, get_audio_rate, "sample.rate", 44100, {7999, 48001, -1}},
    {"frame size", set_audio_frame_size, get_audio_frame_size, "audio.size", 4799,
     {0, 4800, -400}},
    {"volume", set_audio_volume, get_audio_volume, "rec.volume", 37, {-1, 101}},
    {"playback", set_audio_playback_volume, get_audio_playback_volume, "playback.volume", 0,
     {-1, 101}},
    {"source", set_audio_source, get_audio_source, "audio.source", 1, {-1, 2}},
};

class AudioSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoSoundDevices();
    OpenVerboseLog();
    OpenAudioKeys();
  }
};

TEST_F(AudioSettingsTest, StoredWritesTheKeyAndInvalidValuesChangeNothing) {
  for (const auto& s : kSettings) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.set(5, 1, s.valid, nullptr), 0);
    EXPECT_EQ(StoredInt(std::string("strm5.") + s.key), s.valid);
    int value = -1;
    EXPECT_EQ(s.get(5, 1, &value, nullptr), 0);
    EXPECT_EQ(value, s.valid);
    for (int bad : s.invalid) {
      EXPECT_EQ(s.set(5, 3, bad, nullptr), 1) << bad;
      EXPECT_EQ(s.get(5, 1, &value, nullptr), 0);
      EXPECT_EQ(value, s.valid) << bad;
      EXPECT_EQ(StoredInt(std::string("strm5.") + s.key), s.valid) << bad;
    }
    EXPECT_EQ(s.set(7, 1, s.valid, nullptr), 1);
    // A set type without either bit changes nothing.
    EXPECT_EQ(s.set(4, 0, s.valid, nullptr), 0);
    EXPECT_EQ(s.get(4, 1, &value, nullptr), 0);
    EXPECT_EQ(value, 0);
    // Getters take exactly 1 or 2; a null result pointer is accepted.
    EXPECT_EQ(s.get(5, 3, &value, nullptr), 1);
    EXPECT_EQ(s.get(5, 0, &value, nullptr), 1);
    EXPECT_EQ(s.get(7, 1, &value, nullptr), 1);
    EXPECT_EQ(s.get(5, 1, nullptr, nullptr), 0);
  }
}

TEST_F(AudioSettingsTest, AStoreWithoutTheKeyAnswersItsStatus) {
  vmark_core_settings_delete_key("strm6.sample.rate");
  EXPECT_EQ(set_audio_rate(6, 1, 16000, nullptr), 6);
  int rate = 0;
  EXPECT_EQ(get_audio_rate(6, 1, &rate, nullptr), 0);
  EXPECT_EQ(rate, 16000);
}

TEST_F(AudioSettingsTest, MixerFailuresReturnSevenAndTheSourceIgnoresThem) {
  TakeLog();
  EXPECT_EQ(set_audio_volume(5, 2, 0, nullptr), 7);
  EXPECT_EQ(set_audio_playback_volume(5, 2, 40, nullptr), 7);
  EXPECT_EQ(set_record_volume(50), 7);
  EXPECT_EQ(setup_playback(), 7);
  const auto lines = TakeLog();
  bool attach = false;
  for (const auto& l : lines)
    attach = attach || (l.priority == 3 && l.text.rfind("cannot attach mixer (", 0) == 0);
  EXPECT_TRUE(attach);
  // The running value is kept even when the mixer refused it.
  int volume = -1;
  EXPECT_EQ(get_audio_volume(5, 2, &volume, nullptr), 0);
  EXPECT_EQ(volume, 0);

  EXPECT_EQ(set_audio_source(5, 2, 1, nullptr), 0);
  EXPECT_EQ(recordMixSwtch[0].value, 0);
  EXPECT_EQ(recordMixSwtch[1].value, 1);
  EXPECT_EQ(set_audio_source(5, 2, 0, nullptr), 0);
  EXPECT_EQ(recordMixSwtch[0].value, 1);
  EXPECT_EQ(recordMixSwtch[1].value, 0);
  for (int i = 2; i < 10; ++i)
    EXPECT_EQ(recordMixSwtch[i].value, 0);
  EXPECT_STREQ(recordMixSwtch[1].name, "Left PGA Mixer Mic3R");
  EXPECT_STREQ(playbackMixEnum[0].name, "Left DAC Mux");
  EXPECT_EQ(playbackMixEnum[0].item, 2u);
}

TEST_F(AudioSettingsTest, RunningChangesPostCommandsOnlyWithAContext) {
  ImageLink link(false);
  // Without a sound device the capture thread ends at once and never reads
  // the audio queue, so what is posted stays there.
  _image_buffer record;
  EXPECT_EQ(set_audio_rate(5, 3, 44100, &link), 0);
  ASSERT_EQ(link.rcvAudioBuffer(&record, 1000), 0);
  EXPECT_EQ(record.buf_size, -11);
  EXPECT_EQ(record.data_size, 44100);
  EXPECT_EQ(StoredInt("strm5.sample.rate"), 44100);

  EXPECT_EQ(set_audio_type(5, 2, static_cast<int>(Fourcc("ALAW")), &link), 0);
  ASSERT_EQ(link.rcvAudioBuffer(&record, 1000), 0);
  EXPECT_EQ(record.buf_size, -9);
  EXPECT_EQ(static_cast<image_data_type>(record.data_size), Fourcc("ALAW"));

  EXPECT_EQ(set_audio_frame_size(5, 2, 160, &link), 0);
  ASSERT_EQ(link.rcvAudioBuffer(&record, 1000), 0);
  EXPECT_EQ(record.buf_size, -7);
  EXPECT_EQ(record.data_size, 160);

  // Stored only, no context, or refused: nothing posted.
  EXPECT_EQ(set_audio_rate(5, 1, 16000, &link), 0);
  EXPECT_EQ(set_audio_rate(5, 2, 16000, nullptr), 0);
  EXPECT_EQ(set_audio_rate(5, 3, 7999, &link), 1);
  EXPECT_EQ(link.rcvAudioBuffer(&record, 50), -1);

  const auto lines = TakeLog();
  bool logged = false;
  for (const auto& l : lines)
    logged = logged || (l.priority == 3 && l.text.rfind("cannot open audio device fixedRate (", 0) == 0);
  EXPECT_TRUE(logged);
}

TEST_F(AudioSettingsTest, ApplyingTheStoredSettingsCopiesThemToTheRunningOnes) {
  set_audio_context(reinterpret_cast<void*>(0x55));
  EXPECT_EQ(gAudioConfigStatic.callbacks[2].context, reinterpret_cast<void*>(0x55));
  EXPECT_EQ(gAudioConfigDynamic.callbacks[0].context, reinterpret_cast<void*>(0x55));
  set_audio_type(5, 1, kUlaw, nullptr);
  set_audio_rate(5, 1, 22050, nullptr);
  set_audio_frame_size(5, 1, 441, nullptr);
  set_audio_volume(4, 1, 12, nullptr);
  EXPECT_EQ(apply_static_audio_settings(nullptr), 0);
  int value = 0;
  get_audio_rate(5, 2, &value, nullptr);
  EXPECT_EQ(value, 22050);
  get_audio_frame_size(5, 2, &value, nullptr);
  EXPECT_EQ(value, 441);
  get_audio_volume(4, 2, &value, nullptr);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(gAudioConfigDynamic.callbacks[3].context, reinterpret_cast<void*>(0x55));
}

TEST(AudioFormatTest, FormatCodesTranslate) {
  const struct {
    const char* code;
    int bits;
  } kCases[] = {{"PCM8", 8}, {"P16L", 16}, {"P16B", 16}, {"ALAW", 8}, {"ULAW", 8}, {"MET1", 8}};
  int formats[6];
  for (int i = 0; i < 6; ++i) {
    int bits = 0;
    ImageLink::translateAudiotype(Fourcc(*reinterpret_cast<const char(*)[5]>(kCases[i].code)),
                                  &formats[i], &bits);
    EXPECT_EQ(bits, kCases[i].bits) << kCases[i].code;
  }
  // ALSA's values: S8 0, S16_LE 2, S16_BE 3, MU_LAW 20, A_LAW 21.
  EXPECT_EQ(formats[0], 0);
  EXPECT_EQ(formats[1], 2);
  EXPECT_EQ(formats[2], 3);
  EXPECT_EQ(formats[3], 21);
  EXPECT_EQ(formats[4], 20);
  EXPECT_EQ(formats[5], 20);
  ImageLink::translateAudiotype(Fourcc("P16L"), nullptr, nullptr);
}

// ---- start-up settings

TEST(StartupBitRateTest, MatchesTheSingleAndDoublePrecisionStepsTruncated) {
  // Computed independently with single-precision rounding at each step.
  const struct {
    int width, height, rate, ratio, expected;
  } kCases[] = {
      {1280, 960, 30000, 25, 17694720}, {641, 481, 4285, 300, 52846},
      {1920, 1080, 30000, 300, 2488320}, {333, 277, 29970, 7, 4739079},
      {2592, 1944, 15000, 300, 3023308},  // 3023308.75 stays 3023308
      {640, 480, 2000, 25, 294912},      {321, 241, 10000, 3, 3094440},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(imagelink_default_bit_rate(c.width, c.height, c.rate, c.ratio), c.expected)
        << c.width << "x" << c.height << " " << c.rate << " " << c.ratio;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoSoundDevices();
    OpenVerboseLog();
    ASSERT_EQ(vmark_core_settings_init("imagelink"), 0);
    video_.format = Fourcc("JPEG");
    video_.width = 640;
    video_.height = 480;
    video_.fr_div = 15;
    video_.profile = 2;
    video_.quality = 50;
    video_.inter = 1;
    video_.crop_width = video_.crop_height = 10000;
    video_.crop_x0 = video_.crop_y0 = 5000;
    video_.usr_overshoot = 100;
    audio_.format = Fourcc("ULAW");
    audio_.fr_div = 8000;
    audio_.width = 50;
    audio_.height = 100;
    audio_.profile = 400;
  }
  bool Present(const std::string& key) {
    int v;
    return vmark_core_settings_get_int_value(key.c_str(), &v) == 0;
  }
  stream_params video_{};
  stream_params audio_{};
};

TEST_F(StartupTest, AnEmptyStoreGetsTheDefaults) {
  ImageLink link(false);
  link.GetAndSetStreamSettings(2, 30000, 25, video_);
  EXPECT_EQ(StoredInt("strm2.enc.type"), static_cast<int>(Fourcc("JPEG")));
  EXPECT_EQ(StoredInt("strm2.width"), 640);
  EXPECT_EQ(StoredInt("strm2.div"), 15);
  EXPECT_EQ(StoredInt("strm2.gop"), 2);
  EXPECT_EQ(StoredInt("strm2.bit.rate"), 294912);
  EXPECT_EQ(StoredInt("strm2.qp"), 50);
  EXPECT_EQ(StoredInt("strm2.crop.x0"), 5000);
  EXPECT_EQ(StoredInt("strm2.rate.cntrl.usr.overshoot"), 100);
  EXPECT_EQ(StoredInt("strm2.box1.cb"), 0);
  int format = 0, bit_rate = 0, gop = 0;
  get_encode(2, 1, &format, &bit_rate, &gop, nullptr);
  EXPECT_EQ(bit_rate, 294912);
  EXPECT_EQ(gop, 2);

  for (auto [divisor, expected_gop] : {std::pair{1, 30}, {3, 10}}) {
    stream_params d = video_;
    d.fr_div = divisor;
    const int stream = divisor == 1 ? 0 : 3;
    link.GetAndSetStreamSettings(stream, 30000, 25, d);
    EXPECT_EQ(StoredInt("strm" + std::to_string(stream) + ".gop"), expected_gop);
  }

  link.GetAndSetStreamSettings(5, 30000, 25, audio_);
  EXPECT_EQ(StoredInt("strm5.sample.rate"), 8000);
  EXPECT_EQ(StoredInt("strm5.audio.size"), 400);
  EXPECT_EQ(StoredInt("strm5.playback.volume"), 100);
  int size = 0;
  get_audio_frame_size(5, 1, &size, nullptr);
  EXPECT_EQ(size, 400);
  EXPECT_FALSE(Present("strm5.width"));
}

TEST_F(StartupTest, StoredValuesWin) {
  vmark_core_settings_set_default_int_value("strm0.bit.rate", 1000000);
  vmark_core_settings_set_default_int_value("strm0.div", 0);  // refused, counts as 1
  vmark_core_settings_set_default_int_value("strm1.enc.type", kUlaw);
  vmark_core_settings_set_default_int_value("strm2.enc.type", static_cast<int>(Fourcc("MET1")));
  ImageLink link(false);
  video_.fr_div = 1;
  link.GetAndSetStreamSettings(0, 30000, 300, video_);
  EXPECT_EQ(StoredInt("strm0.bit.rate"), 1000000);
  EXPECT_EQ(StoredInt("strm0.gop"), 30);
  int format = 0, bit_rate = 0, gop = 0;
  get_encode(0, 1, &format, &bit_rate, &gop, nullptr);
  EXPECT_EQ(bit_rate, 1000000);

  link.GetAndSetStreamSettings(1, 30000, 25, video_);
  EXPECT_TRUE(Present("strm1.sample.rate"));
  EXPECT_FALSE(Present("strm1.width"));
  int type = 0;
  get_audio_type(1, 1, &type, nullptr);
  EXPECT_EQ(type, kUlaw);

  link.GetAndSetStreamSettings(2, 30000, 25, video_);
  EXPECT_FALSE(Present("strm2.width"));
  EXPECT_FALSE(Present("strm2.sample.rate"));
}

}  // namespace
