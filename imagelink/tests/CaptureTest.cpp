// Audio capture from the simulated codec through ALSA: the records of stream
// 5, the mixer's effect on the tone, rate changes and the capture pool.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ImageLink.h"
#include "Support.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"

namespace {

using namespace imagelink_test;

int MuLawToLinear(uint8_t byte) {
  const int b = ~byte & 0xff;
  const int exponent = (b >> 4) & 7;
  const int magnitude = (((b & 0x0f) << 3) + 0x84) << exponent;
  return (b & 0x80) ? -(magnitude - 0x84) : magnitude - 0x84;
}

// Frequency from the zero crossings of mu-law samples, and the peak.
double Frequency(const std::vector<int>& samples, int rate) {
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0))
      ++crossings;
  return crossings / 2.0 * rate / static_cast<double>(samples.size());
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/codec-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    setenv("TAVIK_CODEC_DIR", directory, 1);
    setenv("ALSA_CONFIG_PATH", IMAGELINK_ALSA_CONFIG, 1);
    OpenVerboseLog();
    OpenSettingsStore();
    for (const char* k : {"sample.rate", "rec.volume", "playback.volume", "audio.source",
                          "audio.size"})
      vmark_core_settings_set_default_int_value((std::string("strm5.") + k).c_str(), 0);
    set_audio_type(5, 1, static_cast<int>(Fourcc("ULAW")), nullptr);
    set_audio_rate(5, 1, 8000, nullptr);
    set_audio_frame_size(5, 1, 400, nullptr);
    ASSERT_EQ(set_audio_volume(5, 2, 50, nullptr), 0);
    ASSERT_EQ(set_audio_source(5, 2, 0, nullptr), 0);
    g_ok_to_use_mcfw = true;
    stream_ = init_image_exchange_lib(5);
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    deinit_image_exchange_lib(stream_);
    deinit_pipeline();
  }

  // The next record, given back at once; its samples decoded.
  _image_buffer Next(std::vector<int>* samples = nullptr) {
    _image_buffer record{};
    EXPECT_EQ(stream_->rcvBuffer(&record, 3000), 0);
    if (samples != nullptr) {
      samples->clear();
      const auto* bytes = static_cast<const uint8_t*>(record.data_addr);
      for (int i = 0; i < record.data_size; ++i)
        samples->push_back(MuLawToLinear(bytes[i]));
    }
    return_buffer(stream_, &record);
    return record;
  }

  std::vector<int> Collect(int records) {
    std::vector<int> all, one;
    for (int i = 0; i < records; ++i) {
      Next(&one);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }

  StreamInterface* stream_ = nullptr;
};

TEST_F(CaptureTest, RecordsComeAtTheRealRateAndTheMixerShapesTheTone) {
  Next();
  const auto start = std::chrono::steady_clock::now();
  _image_buffer first = Next();
  std::vector<int> samples;
  for (int i = 0; i < 19; ++i) {
    const _image_buffer r = Next(&samples);
    EXPECT_EQ(r.frame_num, first.frame_num + 1 + static_cast<uint32_t>(i));
    EXPECT_EQ(r.data_size, 400);
    EXPECT_EQ(r.buf_size, 9728);
    EXPECT_EQ(r.pitch, 8000u);
    EXPECT_EQ(r.bits_per_sample, 8u);
    EXPECT_EQ(r.data_type, Fourcc("ULAW"));
    const int64_t micros = int64_t{r.timestamp.tv_sec} * 1000000 + r.timestamp.tv_usec;
    EXPECT_EQ(micros, int64_t{r.frame_num} * 50000);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 0.85);
  EXPECT_LT(seconds, 20.0);  // paced, not stalled: a loaded machine stretches it

  EXPECT_NEAR(Frequency(Collect(10), 8000), 440, 15);
  ASSERT_EQ(set_audio_source(5, 2, 1, nullptr), 0);
  Collect(3);
  EXPECT_NEAR(Frequency(Collect(10), 8000), 1000, 15);

  ASSERT_EQ(set_audio_volume(5, 2, 0, nullptr), 0);
  Collect(3);
  for (int s : Collect(5))
    ASSERT_EQ(s, 0);
}

TEST_F(CaptureTest, ARateChangeReachesTheRecords) {
  Next();
  ImageLink* owner = stream_->owner();
  ASSERT_EQ(set_audio_rate(5, 3, 44100, owner), 0);
  EXPECT_EQ(StoredInt("strm5.sample.rate"), 44100);
  _image_buffer r{};
  for (int i = 0; i < 20 && r.pitch != 44100; ++i)
    r = Next();
  EXPECT_EQ(r.pitch, 44100u);
  std::vector<int> samples;
  std::vector<int> all;
  for (int i = 0; i < 8; ++i) {
    Next(&samples);
    all.insert(all.end(), samples.begin(), samples.end());
  }
  EXPECT_NEAR(Frequency(all, 44100), 440, 15);  // the tone at its true frequency

  ASSERT_EQ(set_audio_type(5, 2, static_cast<int>(Fourcc("P16L")), owner), 0);
  ASSERT_EQ(set_audio_frame_size(5, 2, 882, owner), 0);
  for (int i = 0; i < 20 && !(r.data_type == Fourcc("P16L") && r.data_size == 1764); ++i)
    r = Next();
  EXPECT_EQ(r.data_type, Fourcc("P16L"));
  EXPECT_EQ(r.bits_per_sample, 16u);
  EXPECT_EQ(r.data_size, 1764);
}

TEST_F(CaptureTest, AConsumerThatKeepsRecordsHoldsNineteenBuffers) {
  std::vector<_image_buffer> held;
  _image_buffer record{};
  while (held.size() < 19) {
    ASSERT_EQ(stream_->rcvBuffer(&record, 3000), 0) << held.size();
    held.push_back(record);
  }
  // No free buffer: nothing more comes.
  EXPECT_EQ(stream_->rcvBuffer(&record, 1500), -1);
  return_buffer(stream_, &held.front());
  EXPECT_EQ(stream_->rcvBuffer(&record, 3000), 0);
  EXPECT_EQ(record.buf_addr, held.front().buf_addr);
  return_buffer(stream_, &record);
  for (std::size_t i = 1; i < held.size(); ++i)
    return_buffer(stream_, &held[i]);
}

}  // namespace

namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  pclose(pipe);
  return out;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/codec-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    directory_ = directory;
    setenv("TAVIK_CODEC_DIR", directory, 1);
    setenv("ALSA_CONFIG_PATH", IMAGELINK_ALSA_CONFIG, 1);
    OpenVerboseLog();
  }
  std::string directory_;
};

TEST_F(MixerTest, TheSettersDriveTheCodecAsAmixerSeesIt) {
  ASSERT_EQ(set_record_volume(0), 0);
  EXPECT_NE(Output("amixer -D default sget PGA").find("[off]"), std::string::npos);
  ASSERT_EQ(set_record_volume(50), 0);
  // 0 + (119 - 0) * 50 / 100 = 59
  EXPECT_NE(Output("amixer -D default sget PGA").find("Capture 59 [50%] [on]"), std::string::npos);

  ASSERT_EQ(set_playback_volume(75), 0);  // 127 * 75 / 100 = 95
  EXPECT_NE(Output("amixer -D default sget PCM").find("Playback 95"), std::string::npos);
  ASSERT_EQ(set_playback_volume(0), 0);
  EXPECT_NE(Output("amixer -D default sget HP").find("[off]"), std::string::npos);
  EXPECT_NE(Output("amixer -D default sget PCM").find("Playback 95"), std::string::npos);

  ASSERT_EQ(set_record_mixer_source(1), 0);
  EXPECT_NE(Output("amixer -D default sget 'Left PGA Mixer Mic3R'").find("[on]"), std::string::npos);
  EXPECT_NE(Output("amixer -D default sget 'Left PGA Mixer Line1L'").find("[off]"),
            std::string::npos);

  ASSERT_EQ(setup_playback(), 0);
  EXPECT_NE(Output("amixer -D default sget 'Left DAC Mux'").find("Item0: 'DAC_L2'"),
            std::string::npos);
}

TEST_F(MixerTest, PlaybackWritesTheSamplesAtTheRealRate) {
  const std::string input = directory_ + "/in.raw";
  {
    FILE* f = fopen(input.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 8000; ++i)
      fputc(i & 0xff, f);
    fclose(f);
  }
  const auto start = std::chrono::steady_clock::now();
  Output("aplay -q -D fixedRate -t raw -f MU_LAW -r 8000 -c 1 " + input + " 2>&1");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 0.9);
  FILE* f = fopen((directory_ + "/playback.raw").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<int> bytes;
  for (int c; (c = fgetc(f)) != EOF;)
    bytes.push_back(c);
  fclose(f);
  ASSERT_GE(bytes.size(), 8000u);
  for (int i = 0; i < 8000; ++i)
    ASSERT_EQ(bytes[static_cast<std::size_t>(i)], i & 0xff) << i;
}

}  // namespace
