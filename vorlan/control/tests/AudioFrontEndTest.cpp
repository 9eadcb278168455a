// The audio configuration against the front end's own audio_param target
// (the image link library as the pipeline host runs it, on the simulated
// codec), inside scripts/isolate with the broker, the image sensor stand-in,
// the settings server and a private dbus-daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BrokerPeerTest.h"
#include "PeerProcesses.h"
#include "TestBus.h"
#include "imagelink/image_exchange.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/audio_param_initiator.h"
#include "vmark/interfaces/image_sensor_initiator.h"

namespace tavik::vorlan {
namespace {

using imp::AudioConfigurationImp;
using tavik::testing::ChildProcess;
using tavik::testing::WaitUntil;

// Whether the broker lists a target yet.
struct BrokerQuery : vmark::test::BrokerPeerTest {
  using BrokerPeerTest::Registered;
};

class AudioFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavik::testing::SharedBusDaemon();
    const std::string dir = "/tmp/audio-front-end";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/defaults");
    std::ofstream(dir + "/defaults/vorlan.ini")
        << "[Audio/Streams/Preset#1/Stream#0]\nAudioAvailable = true\n";
    std::ofstream(dir + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir << "/data\nStartupScriptsDir = " << dir
        << "/startup\n[TavikSettingsServer/BaseDirs]\n0 = " << dir << "/defaults\n";
    settings_server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TAVIK_SETTINGS_SERVER_PROGRAM, "--foreground", dir + "/server.ini"});
    ASSERT_TRUE(WaitUntil([] {
      struct stat s;
      return ::stat("/tmp/sockets/tavik-settings-server", &s) == 0;
    }));
    broker_ = std::make_unique<vmark::test::BrokerProcess>();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
    sensor_ = std::make_unique<ChildProcess>(std::vector<std::string>{IMAGE_SENSOR_SIM_PROGRAM});
    void* sensor = nullptr;
    ASSERT_EQ(vmark_api_image_sensor_initiator_init(nullptr, &sensor, 0, nullptr), 0);
    const bool up = WaitUntil([&] {
      unsigned w = 0, h = 0;
      return vmark_api_image_sensor_get_dimensions_send_with_timeout(sensor, "image_sensor", 200, 0,
                                                                     &w, &h) == 0;
    });
    vmark_api_image_sensor_initiator_deinit(sensor);
    ASSERT_TRUE(up);
    // The front end's first start on the simulated codec: its built-in audio
    // settings.
    std::filesystem::create_directories(dir + "/codec");
    setenv("TAVIK_CODEC_DIR", (dir + "/codec").c_str(), 1);
    setenv("ALSA_CONFIG_PATH", IMAGELINK_ALSA_CONFIG, 1);
    ASSERT_EQ(vmark_core_settings_init("imagelink"), 0);
    ASSERT_EQ(init_pipeline(), 0);
    pipeline_ = true;
    ASSERT_TRUE(BrokerQuery::Registered("audio_param", "audio_param"));
    ASSERT_EQ(vmark_api_audio_param_initiator_init(nullptr, &audio_param_, 0, nullptr), 0);
    client_ = std::make_unique<settings::TavikSettingsClient>(
        settings::TavikSettingsClient::kMultiThreaded);
    env_ = std::make_unique<VorlanEnv>(client_.get());
  }
  void TearDown() override {
    env_.reset();
    client_.reset();
    if (audio_param_ != nullptr)
      vmark_api_audio_param_initiator_deinit(audio_param_);
    if (pipeline_)
      deinit_pipeline();
    sensor_.reset();
    broker_.reset();
    settings_server_.reset();
  }

  // A static value of the audio stream as the front end reports it.
  int Read(vmark_core_status (*get)(void*, const char*, unsigned, int, int*)) {
    int value = -1;
    EXPECT_EQ(get(audio_param_, "audio_param", 5, 1, &value), 0);
    return value;
  }

  std::unique_ptr<ChildProcess> settings_server_;
  std::unique_ptr<vmark::test::BrokerProcess> broker_;
  std::unique_ptr<ChildProcess> sensor_;
  bool pipeline_ = false;
  void* audio_param_ = nullptr;
  std::unique_ptr<settings::TavikSettingsClient> client_;
  std::unique_ptr<VorlanEnv> env_;
};

TEST_F(AudioFrontEndTest, ReadsAndWritesTheFrontEndsAudioSettings) {
  auto value = [](const core::IniFile::Group& g, const char* key) {
    const auto it = g.find(key);
    return it == g.end() ? std::string("(none)") : it->second;
  };
  {
    AudioConfigurationImp audio(env_.get());
    const core::IniFile::Group settings = audio.GetCurrentSettings();
    // mu-law at 8000 Hz in frames of 400 bytes: 20 frames a second.
    EXPECT_EQ(value(settings, "Encoding"), "PCMU");
    EXPECT_EQ(value(settings, "AudioSampleRate"), "8000");
    EXPECT_EQ(value(settings, "AudioSourceIOChannel"), "NATIVE_LINEIN");
    EXPECT_EQ(value(settings, "Framerate.fpks"), "20000");
    EXPECT_EQ(value(settings, "Bitrate.bps"), "64000");

    audio.NewSettings(
        {{"Encoding", "PCM16le"}, {"AudioSampleRate", "16000"}, {"AudioVolume", "30"}});
    audio.ApplyCurrentAudioSettings();
  }
  EXPECT_EQ(Read(&vmark_api_audio_param_get_audio_rate_send), 16000);
  EXPECT_EQ(static_cast<AudioConfigurationImp::image_data_type>(
                Read(&vmark_api_audio_param_get_audio_type_send)),
            AudioConfigurationImp::FourCc("P16L"));
  EXPECT_EQ(Read(&vmark_api_audio_param_get_audio_volume_send), 30);
  // 16000 Hz x 2 bytes at 20000 frames per 1000 s.
  EXPECT_EQ(Read(&vmark_api_audio_param_get_audio_frame_size_send), 1600);

  // What the front end took is what the next start reads.
  AudioConfigurationImp again(env_.get());
  const core::IniFile::Group settings = again.GetCurrentSettings();
  EXPECT_EQ(value(settings, "Encoding"), "PCM16le");
  EXPECT_EQ(value(settings, "AudioSampleRate"), "16000");
  EXPECT_EQ(value(settings, "Framerate.fpks"), "20000");
  EXPECT_EQ(value(settings, "AudioVolume"), "30");
}

}  // namespace
}  // namespace tavik::vorlan
