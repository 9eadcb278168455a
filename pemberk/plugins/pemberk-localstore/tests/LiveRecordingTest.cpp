// Live streams recorded: the image source on the simulated chip and codec,
// the metadata source, and the recording sinks in pipelines, switched on
// through the generated recording_control initiator; what the tracks hold
// is read back and decoded. Isolated: an in-process broker, the image
// sensor stand-in, the catalogue on /media/sd. The raw-frame stream runs as
// in the camera: its frames teach the front end the wall-clock time.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "../../../recording/tests/RecordingTestSupport.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/interfaces/image_sensor_initiator.h"
#include "vmark/interfaces/onvif_metadata_streamer_initiator.h"
#include "vmark/interfaces/recording_control_initiator.h"

namespace tavik::pemberk {
namespace {

using test::WaitUntil;
namespace tv = vmark::trackvault;

struct Record {
  RecordingManager::RecordHeader header;
  std::string payload;
};

std::vector<Record> ReadTrack(RecordingTrack& track) {
  std::vector<Record> out;
  tv::Track& t = *track.track();
  t.lock();
  for (unsigned i = 0; i < t.size(); ++i) {
    tv::BlobRecord record;
    t.seekg(i);
    t >> record;
    const std::uint8_t* payload = nullptr;
    std::uint32_t length = 0;
    Record r;
    if (RecordingManager::getPlaybackInfo(record, payload, length, r.header)) {
      r.payload.assign(reinterpret_cast<const char*>(payload), length);
      out.push_back(r);
    }
  }
  t.unlock();
  return out;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) {
      out.append(chunk, n);
    }
    pclose(p);
  }
  return out;
}

// NAL unit types of an Annex B access unit, in order.
std::vector<int> NalTypes(const std::string& unit) {
  std::vector<int> types;
  for (std::size_t at = unit.find(std::string("\0\0\1", 3)); at != std::string::npos;
       at = unit.find(std::string("\0\0\1", 3), at + 3)) {
    if (at + 3 < unit.size()) {
      types.push_back(static_cast<unsigned char>(unit[at + 3]) & 0x1F);
    }
  }
  return types;
}

class LiveRecordingTest : public test::RecordingFixture {
 protected:
  void SetUp() override {
    RecordingFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    std::ofstream("/tmp/live-recording-sensor.ini")
        << "[sensor]\nwidth = 640\nheight = 480\nframe_rate_milli_hz = 30000\n"
           "[scene]\nseed = 4\nobjects = 2\n";
    setenv("TAVIK_SENSOR_INI", "/tmp/live-recording-sensor.ini", 1);
    setenv("ALSA_CONFIG_PATH", LIVE_ALSA_CONFIG, 1);
    std::filesystem::create_directories("/tmp/live-recording-codec");
    setenv("TAVIK_CODEC_DIR", "/tmp/live-recording-codec", 1);
    std::ofstream("/tmp/live-recording-settings.ini") << "";
    setenv(settings::TavikSettingsClient::kLocalFileVariable, "/tmp/live-recording-settings.ini",
           1);
    char* argv[] = {const_cast<char*>(LIVE_IMAGE_SENSOR_SIM), nullptr};
    ASSERT_EQ(posix_spawn(&sensor_, LIVE_IMAGE_SENSOR_SIM, nullptr, nullptr, argv, environ), 0);
    void* initiator = nullptr;
    ASSERT_EQ(vmark_api_image_sensor_initiator_init(nullptr, &initiator, 0, nullptr), 0);
    const bool up = WaitUntil([&] {
      unsigned w = 0, h = 0;
      return vmark_api_image_sensor_get_dimensions_send_with_timeout(initiator, "image_sensor",
                                                                     200, 0, &w, &h) == 0;
    });
    vmark_api_image_sensor_initiator_deinit(initiator);
    ASSERT_TRUE(up);
    Start();
  }
  void TearDown() override {
    if (manager_) {
      manager_->SignalShutdown();
      manager_->WaitForFinish();
      manager_.reset();
    }
    if (sensor_ > 0) {
      kill(sensor_, SIGTERM);
      waitpid(sensor_, nullptr, 0);
    }
    RecordingFixture::TearDown();
  }

  std::unique_ptr<PipelineManager> manager_;
  pid_t sensor_ = -1;
};

TEST_F(LiveRecordingTest, LiveStreamsAreRecordedAndReadBack) {
  core::IniFile ini;
  std::istringstream in(R"([pemberk]
t.pipelines = Live,Metadata
[Live]
t.pipeline.head = Source
[Source]
t.plugin.module = pemberk-imagesrc
t.plugin.type = ImageExch
service.thread.priority = 0
t.pipeline.next.record.video = VideoRec
t.pipeline.next.audio.audio = AudioRec
t.pipeline.next.yuv.yuv = RawFrames
[RawFrames]
t.plugin.type = FileSink
filename = /dev/null
[VideoRec]
t.plugin.module = pemberk-localstore
t.plugin.type = VideoLocalStorageSink
[AudioRec]
t.plugin.module = pemberk-localstore
t.plugin.type = AudioLocalStorageSink
[Metadata]
t.pipeline.head = MetaSource
[MetaSource]
t.plugin.module = pemberk-metadata
t.plugin.type = OnvifMetadataSrc
t.pipeline.next = MetaRec
[MetaRec]
t.plugin.module = pemberk-localstore
t.plugin.type = MetadataLocalStorageSink
)");
  ini.LoadFromStream(in);
  manager_ = std::make_unique<PipelineManager>();
  manager_->LoadFromIniFile(ini);
  manager_->PipelinesConstructed();
  manager_->Start();

  // The sinks' targets announce themselves to the broker on their own
  // threads: a command sent before the broker has heard of a target is
  // refused, so both are asked for their version until they answer.
  void* control = nullptr;
  ASSERT_EQ(vmark_api_recording_control_initiator_init(nullptr, &control, 0, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] {
    unsigned major = 0, minor = 0;
    return vmark_api_recording_control___get_target_version___send(control, "recording_control",
                                                                   &major, &minor) == 0;
  }));
  ASSERT_EQ(vmark_api_recording_control_set_recording_streams_send(control, "recording_control", 1,
                                                                   1, 1),
            0);
  vmark_api_recording_control_initiator_deinit(control);
  void* meta = nullptr;
  ASSERT_EQ(vmark_api_onvif_metadata_streamer_initiator_init(nullptr, &meta, 0, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] {
    unsigned major = 0, minor = 0;
    return vmark_api_onvif_metadata_streamer___get_target_version___send(
               meta, "onvif_metadata_streamer", &major, &minor) == 0;
  }));
  for (int i = 0; i < 2; ++i) {
    const std::string fragment =
        "<tt:Event><tt:Note>" + std::to_string(i) + "</tt:Note></tt:Event>";
    EXPECT_EQ(vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send(
                  meta, "onvif_metadata_streamer", fragment.c_str()),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  vmark_api_onvif_metadata_streamer_initiator_deinit(meta);
  RecordingManager& manager = *RecordingManager::instance();
  const bool recorded = WaitUntil([&] { return manager._videoTrack->track()->size() > 60; },
                                  std::chrono::seconds(30));
  if (!recorded) {
    void* c = nullptr;
    vmark_api_recording_control_initiator_init(nullptr, &c, 0, nullptr);
    unsigned v = 0, ve = 0, ae = 0, me = 0;
    unsigned char a = 0, m = 0;
    vmark_api_recording_control_get_current_recording_state_send(c, "recording_control", &v, &ve,
                                                                 &a, &ae, &m, &me);
    vmark_api_recording_control_initiator_deinit(c);
    FAIL() << "video " << v << " error " << ve << ", audio " << int(a) << " error " << ae
           << ", records " << manager._videoTrack->track()->size() << " "
           << manager._audioTrack->track()->size() << " " << manager._metadataTrack->track()->size();
  }
  manager_->SignalShutdown();
  manager_->WaitForFinish();
  manager_.reset();

  const std::vector<Record> video = ReadTrack(*manager._videoTrack);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video[0].header.segmentStart, 1);
  EXPECT_EQ(video[0].header.syncPoint, 1);
  const std::vector<int> types = NalTypes(video[0].payload);
  EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + std::min<std::size_t>(3, types.size())),
            (std::vector<int>{7, 8, 5}));
  std::string joined;
  for (std::size_t i = 0; i < video.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(video[i].header.getTimestamp(), video[i - 1].header.getTimestamp());
    }
    joined += video[i].payload;
  }
  std::ofstream("/tmp/live-recording.h264", std::ios::binary) << joined;
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "
                   "/tmp/live-recording.h264"),
            "h264,640,480\n");
  RecordingManager::InfoMap info;
  RecordingManager::getTrackInfo(*manager._videoTrack->track(), info);
  for (const char* key : {"Encoding", "Width", "Height", "FrameRateMilliHz", "Bitrate",
                          "H264SeqParamSet", "H264PicParamSet", "H264ProfileAndLevel"}) {
    EXPECT_FALSE(info[key].empty()) << key;
  }
  EXPECT_EQ(info["Encoding"], "875967048");

  const std::vector<Record> audio = ReadTrack(*manager._audioTrack);
  ASSERT_FALSE(audio.empty());
  std::string samples;
  for (const Record& r : audio) {
    EXPECT_EQ(r.header.syncPoint, 1);
    samples += r.payload;
  }
  std::ofstream("/tmp/live-recording.ulaw", std::ios::binary) << samples;
  EXPECT_EQ(Output("ffprobe -v error -f mulaw -ar 8000 -ac 1 -show_entries stream=codec_name "
                   "-of csv=p=0 /tmp/live-recording.ulaw"),
            "pcm_mulaw\n");

  // Metadata: whole documents, each well-formed.
  const std::vector<Record> metadata = ReadTrack(*manager._metadataTrack);
  std::vector<std::string> documents;
  for (const Record& r : metadata) {
    if (r.header.syncPoint == 1 || documents.empty()) {
      documents.emplace_back();
    }
    documents.back() += r.payload;
  }
  ASSERT_EQ(documents.size(), 2u);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(documents[i]);
    EXPECT_NE(documents[i].find("<tt:Note>" + std::to_string(i) + "</tt:Note>"),
              std::string::npos);
    std::ofstream("/tmp/live-recording.xml") << documents[i];
    EXPECT_EQ(std::system("xmllint --noout /tmp/live-recording.xml"), 0);
  }
}

}  // namespace
}  // namespace tavik::pemberk
