// The recording sinks and the recording_control target against the real
// recording catalogue on /media/sd, an in-process broker and the settings
// store: records, segments, sync points, info entries, the lock strategy,
// switching through the generated initiator and retention. Isolated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../../../recording/tests/RecordingTestSupport.h"
#include "AudioLocalStorageSink.h"
#include "RecordingControlImpl.h"
#include "VideoLocalStorageSink.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/IniPluginConfig.h"
#include "vmark/interfaces/recording_control_initiator.h"

namespace tavik::pemberk {
namespace {

using test::WaitUntil;
namespace tv = vmark::trackvault;

constexpr std::uint32_t kH264 = IMAGELINK_FOURCC('H', '2', '6', '4');
constexpr std::uint32_t kPcmu = IMAGELINK_FOURCC('P', 'C', 'M', 'U');

struct Record {
  RecordingManager::RecordHeader header;
  std::string payload;
};

std::vector<Record> ReadTrack(RecordingTrack& track) {
  std::vector<Record> out;
  tv::Track& t = *track.track();
  t.lock();
  const unsigned n = t.size();
  for (unsigned i = 0; i < n; ++i) {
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

// Access units of a small H.264 clip (parameter sets before every IDR),
// made once by ffmpeg, cut at its access unit delimiters, which are then
// left out as the camera's encoder sends none.
std::vector<std::string> Clip() {
  static const std::vector<std::string> units = [] {
    const std::string path = "/tmp/localstore-clip.h264";
    Output("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:rate=30 -frames:v 40 -c:v libx264 "
           "-preset ultrafast -x264-params aud=1:keyint=10:repeat-headers=1 -bsf:v "
           "filter_units=remove_types=6 -f h264 " + path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string aud("\0\0\0\1\x09", 5);
    std::vector<std::string> out;
    std::size_t at = bytes.find(aud);
    while (at != std::string::npos) {
      const std::size_t next = bytes.find(aud, at + 1);
      const std::size_t end = next == std::string::npos ? bytes.size() : next;
      out.push_back(bytes.substr(at + 6, end - at - 6));
      at = next;
    }
    return out;
  }();
  return units;
}

class LocalStoreTest : public test::RecordingFixture {
 protected:
  void SetUp() override {
    RecordingFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    Start();
    env_ = std::make_unique<PemberkEnv>();
  }
  void TearDown() override {
    video_.reset();
    audio_.reset();
    metadata_.reset();
    env_.reset();
    RecordingFixture::TearDown();
  }

  core::IniFile Ini(const std::string& name, const std::string& type, const std::string& extra) {
    core::IniFile ini;
    std::istringstream in("[" + name + "]\nt.plugin.type = " + type + "\n" + extra);
    ini.LoadFromStream(in);
    return ini;
  }
  template <typename Sink>
  std::unique_ptr<Sink> Make(const std::string& name, const std::string& extra = "") {
    const core::IniFile ini = Ini(name, "X", extra);
    IniPluginConfig config(&ini, name);
    return std::make_unique<Sink>(env_.get(), config);
  }

  Buffer* MakeBuffer(const std::string& bytes, std::uint32_t code, double seconds) {
    auto* buffer = new Buffer(env_->GetDefaultAllocator(4)->Allocate(
        static_cast<unsigned>(std::max<std::size_t>(bytes.size(), 1))));
    std::memcpy(buffer->GetDataForWrite(), bytes.data(), bytes.size());
    buffer->ReleaseWritablePtr();
    buffer->Resize(static_cast<std::uint32_t>(bytes.size()));
    buffer->GetFormat().SetFormat(code);
    const auto whole = static_cast<unsigned>(seconds);
    buffer->SetTimestamp(
        osa::TimeStruct(whole, static_cast<unsigned>((seconds - whole) * 1e6 + 0.5)));
    return buffer;
  }
  // A time well after the earliest allowed recording time.
  static double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::unique_ptr<PemberkEnv> env_;
  std::unique_ptr<VideoLocalStorageSink> video_;
  std::unique_ptr<AudioLocalStorageSink> audio_;
  std::unique_ptr<MetadataLocalStorageSink> metadata_;
};

std::atomic<int> g_events{0};
std::atomic<unsigned> g_last_video{99};
void OnStateChanged(unsigned video, unsigned, unsigned char, unsigned, unsigned char, unsigned,
                    void*) {
  g_last_video = video;
  ++g_events;
}

TEST_F(LocalStoreTest, RecordingControlSwitchesSinksAndReportsOnce) {
  video_ = Make<VideoLocalStorageSink>("VideoRec");
  audio_ = Make<AudioLocalStorageSink>("AudioRec");
  metadata_ = Make<MetadataLocalStorageSink>("MetaRec");
  unsigned char stored = 1;
  ASSERT_EQ(vmark_core_settings_get_bool_value("VideoRec.recording.enabled", &stored), 0);
  EXPECT_EQ(stored, 0);  // created off

  void* cookie = nullptr;
  ASSERT_EQ(vmark_api_recording_control_initiator_init(nullptr, &cookie, 1, nullptr), 0);
  vmark_api_recording_control_recording_state_changed_register_event_handler(
      cookie, &OnStateChanged, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  g_events = 0;
  ASSERT_EQ(vmark_api_recording_control_set_recording_streams_send(cookie, "recording_control", 1,
                                                                   1, 1),
            0);
  EXPECT_TRUE(WaitUntil([] { return g_events.load() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(g_last_video.load(), 1u);
  EXPECT_TRUE(video_->isRecordingEnabled());
  EXPECT_TRUE(audio_->isRecordingEnabled());
  EXPECT_TRUE(metadata_->isRecordingEnabled());
  ASSERT_EQ(vmark_core_settings_get_bool_value("AudioRec.recording.enabled", &stored), 0);
  EXPECT_EQ(stored, 1);

  ASSERT_EQ(vmark_api_recording_control_set_recording_streams_send(cookie, "recording_control", 1,
                                                                   1, 1),
            0);
  EXPECT_EQ(vmark_api_recording_control_set_recording_streams_send(cookie, "recording_control", 3,
                                                                   0, 0),
            1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(g_events.load(), 1);
  EXPECT_TRUE(video_->isRecordingEnabled());
  EXPECT_FALSE(audio_->isRecordingEnabled());

  unsigned video = 9, video_err = 9, audio_err = 9, metadata_err = 9;
  unsigned char audio = 9, metadata = 9;
  ASSERT_EQ(vmark_api_recording_control_get_current_recording_state_send(
                cookie, "recording_control", &video, &video_err, &audio, &audio_err, &metadata,
                &metadata_err),
            0);
  EXPECT_EQ(video, 1u);
  EXPECT_EQ(audio, 0);
  EXPECT_EQ(metadata, 0);

  // Retention as signed 64-bit microseconds.
  EXPECT_EQ(vmark_api_recording_control_set_max_retention_time_send(cookie, "recording_control",
                                                                    86400, 0),
            0);
  unsigned seconds = 0, micro = 9;
  EXPECT_EQ(vmark_api_recording_control_get_max_retention_time_send(cookie, "recording_control",
                                                                    &seconds, &micro),
            0);
  EXPECT_EQ(seconds, 86400u);
  EXPECT_EQ(micro, 0u);
  EXPECT_EQ(vmark_api_recording_control_set_max_retention_time_send(cookie, "recording_control",
                                                                    2147483648u, 0),
            1);

  // A restart of the sink keeps its switch.
  video_.reset();
  video_ = Make<VideoLocalStorageSink>("VideoRec");
  EXPECT_TRUE(video_->isRecordingEnabled());
  vmark_api_recording_control_initiator_deinit(cookie);
}

TEST_F(LocalStoreTest, VideoStartsAtParameterSetsAndAnIdrAndDecodes) {
  video_ = Make<VideoLocalStorageSink>("VideoRec");
  {
    std::lock_guard<std::mutex> lock(LocalStorageSink::_recordingControlImpl->sinkMutex);
    video_->setRecordingEnabled(true);
  }
  const std::vector<std::string> units = Clip();
  ASSERT_GE(units.size(), 40u);
  const double start = Now();
  // Start in the middle of a group of pictures: dropped until the next IDR.
  for (std::size_t i = 3; i < units.size(); ++i) {
    Buffer* b = MakeBuffer(units[i], kH264, start + static_cast<double>(i) / 30);
    b->GetFormat().Set("width", 320);
    b->GetFormat().Set("height", 240);
    b->GetFormat().Set("bitrate", i < 25 ? 500000 : 600000);
    b->GetMetadata().SetValue("FrameRateMilliHz", 30000);
    video_->OnBuffer(nullptr, b);
  }
  EXPECT_EQ(video_->getRecordingErrorState(), kRecordingErrorNone);
  const std::vector<Record> records = ReadTrack(*RecordingManager::instance()->_videoTrack);
  // Every info entry (the first one too) pauses: the access unit that wrote
  // it is recorded, then the sink waits for parameter sets and an IDR again.
  // IDRs are at 0, 10, 20, 30: recorded 10, 20..24, 25 (the bit-rate change),
  // 30..39.
  ASSERT_EQ(records.size(), 1u + 5u + 1u + 10u);
  const struct {
    std::size_t index;
    int segment_start, sync_point;
  } kMarks[] = {{0, 1, 1}, {1, 0, 1}, {2, 0, 0}, {5, 0, 0}, {6, 1, 0}, {7, 0, 1}, {8, 0, 0},
                {16, 0, 0}};
  for (const auto& m : kMarks) {
    SCOPED_TRACE(m.index);
    EXPECT_EQ(records[m.index].header.segmentStart, m.segment_start);
    EXPECT_EQ(records[m.index].header.syncPoint, m.sync_point);
  }
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_GT(records[i].header.getTimestamp(), records[i - 1].header.getTimestamp());
  }

  RecordingManager::InfoMap info;
  RecordingManager::getTrackInfo(*RecordingManager::instance()->_videoTrack->track(), info);
  EXPECT_EQ(info["Encoding"], "875967048");
  EXPECT_EQ(info["Width"], "320");
  EXPECT_EQ(info["Height"], "240");
  // The first entry; the change wrote a second one.
  EXPECT_EQ(info["Bitrate"], "500000");
  EXPECT_GE(RecordingManager::instance()->_videoTrack->track()->getInfoEndpoints().size(), 2u);
  EXPECT_EQ(info["FrameRateMilliHz"], "30000");
  EXPECT_FALSE(info["H264SeqParamSet"].empty());
  EXPECT_FALSE(info["H264PicParamSet"].empty());
  EXPECT_NE(info["H264ProfileAndLevel"], "0");

  std::string joined;
  for (const Record& r : records) {
    joined += r.payload;
  }
  const std::string path = "/tmp/localstore-readback.h264";
  std::ofstream(path, std::ios::binary) << joined;
  EXPECT_EQ(Output("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,"
                   "nb_read_frames -of csv=p=0 " + path),
            "h264,320,240,17\n");
}

TEST_F(LocalStoreTest, AudioAndMetadataRecordsAndTheirMarks) {
  audio_ = Make<AudioLocalStorageSink>("AudioRec");
  metadata_ = Make<MetadataLocalStorageSink>("MetaRec");
  {
    std::lock_guard<std::mutex> lock(LocalStorageSink::_recordingControlImpl->sinkMutex);
    audio_->setRecordingEnabled(true);
    metadata_->setRecordingEnabled(true);
  }
  const double t = Now();
  const struct {
    int rate;
  } kAudio[] = {{8000}, {8000}, {16000}, {16000}};
  for (std::size_t i = 0; i < 4; ++i) {
    Buffer* b = MakeBuffer(std::string(160, static_cast<char>(0x7F + i)), kPcmu, t + 0.02 * i);
    b->GetFormat().Set("Bits", 8);
    b->GetFormat().Set("Channels", 1);
    b->GetFormat().Set("Samples", kAudio[i].rate);
    audio_->OnBuffer(nullptr, b);
  }
  const std::vector<Record> audio = ReadTrack(*RecordingManager::instance()->_audioTrack);
  ASSERT_EQ(audio.size(), 4u);
  const int segment_starts[] = {1, 0, 1, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(audio[i].header.syncPoint, 1) << i;
    EXPECT_EQ(audio[i].header.segmentStart, segment_starts[i]) << i;
  }
  RecordingManager::InfoMap info;
  RecordingManager::getTrackInfo(*RecordingManager::instance()->_audioTrack->track(), info);
  EXPECT_EQ(info["SampleFreq"], "8000");
  EXPECT_EQ(info["BitsPerSample"], "8");
  EXPECT_EQ(info["NumChannels"], "1");
  EXPECT_GE(RecordingManager::instance()->_audioTrack->track()->getInfoEndpoints().size(), 2u);
  EXPECT_EQ(info["Format"], std::to_string(kPcmu));

  const struct {
    const char* text;
    bool start;
    int value;
  } kMeta[] = {{"<a>", true, 1}, {"<b/>", false, 0}, {"</a>", true, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    Buffer* b = MakeBuffer(kMeta[i].text, IMAGELINK_FOURCC('M', 'E', 'T', 'A'), t + 0.1 * i);
    if (kMeta[i].start) {
      b->GetMetadata().SetValue("startOfDocument", kMeta[i].value);
    }
    metadata_->OnBuffer(nullptr, b);
  }
  const std::vector<Record> meta = ReadTrack(*RecordingManager::instance()->_metadataTrack);
  ASSERT_EQ(meta.size(), 3u);
  EXPECT_EQ(meta[0].header.syncPoint, 1);
  EXPECT_EQ(meta[1].header.syncPoint, 0);
  EXPECT_EQ(meta[2].header.syncPoint, 1);  // presence alone counts
  EXPECT_EQ(meta[1].payload, "<b/>");
}

TEST_F(LocalStoreTest, HeldLockQueuesRecordsAndWritesThemInOrder) {
  metadata_ = Make<MetadataLocalStorageSink>("MetaRec", "track.lock.wait.time = 20\n");
  {
    std::lock_guard<std::mutex> lock(LocalStorageSink::_recordingControlImpl->sinkMutex);
    metadata_->setRecordingEnabled(true);
  }
  tv::Track& track = *RecordingManager::instance()->_metadataTrack->track();
  const double t = Now();
  std::atomic<bool> held{false};
  std::thread holder([&] {
    track.lock();
    held = true;
    // Held until the 201st buffer is on its way.
    while (metadata_->pendingRecordCount() < 200) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    track.unlock();
  });
  while (!held) {
    std::this_thread::yield();
  }
  for (int i = 0; i < 201; ++i) {
    metadata_->OnBuffer(nullptr, MakeBuffer(std::to_string(i), 1, t + 0.01 * i));
  }
  holder.join();
  const std::vector<Record> records = ReadTrack(*RecordingManager::instance()->_metadataTrack);
  ASSERT_EQ(records.size(), 201u);
  for (int i = 0; i < 201; ++i) {
    EXPECT_EQ(records[static_cast<std::size_t>(i)].payload, std::to_string(i));
  }
  EXPECT_EQ(records[0].header.segmentStart, 1);
  EXPECT_EQ(metadata_->pendingRecordCount(), 0u);

  // Switching off while records wait drops them with the next buffer. (The
  // lock is recursive: another thread holds it.)
  std::atomic<int> step{0};
  std::thread second([&] {
    track.lock();
    step = 1;
    while (step != 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    track.unlock();
  });
  while (step != 1) {
    std::this_thread::yield();
  }
  metadata_->OnBuffer(nullptr, MakeBuffer("late", 1, t + 5));
  EXPECT_EQ(metadata_->pendingRecordCount(), 1u);
  step = 2;
  second.join();
  {
    std::lock_guard<std::mutex> lock(LocalStorageSink::_recordingControlImpl->sinkMutex);
    metadata_->setRecordingEnabled(false);
  }
  metadata_->OnBuffer(nullptr, MakeBuffer("off", 1, t + 5.5));
  EXPECT_EQ(metadata_->pendingRecordCount(), 0u);
  {
    std::lock_guard<std::mutex> lock(LocalStorageSink::_recordingControlImpl->sinkMutex);
    metadata_->setRecordingEnabled(true);
  }
  metadata_->OnBuffer(nullptr, MakeBuffer("next", 1, t + 6));
  const std::vector<Record> after = ReadTrack(*RecordingManager::instance()->_metadataTrack);
  ASSERT_EQ(after.size(), 202u);
  EXPECT_EQ(after.back().payload, "next");
}

TEST_F(LocalStoreTest, ErrorStatesStopAndResume) {
  video_ = Make<VideoLocalStorageSink>("VideoRec");
  {
    std::lock_guard<std::mutex> lock(LocalStorageSink::_recordingControlImpl->sinkMutex);
    video_->setRecordingEnabled(true);
  }
  // Before the earliest allowed recording time: the camera date is not set.
  video_->OnBuffer(nullptr, MakeBuffer(Clip()[0], kH264, 1000));
  EXPECT_EQ(video_->getRecordingErrorState(), kRecordingErrorCameraDateNotSet);
  video_->OnBuffer(nullptr, MakeBuffer("jpeg", IMAGELINK_FOURCC('J', 'P', 'E', 'G'), Now()));
  EXPECT_EQ(video_->getRecordingErrorState(), kRecordingErrorUnrecordableFormat);
  video_->OnBuffer(nullptr, MakeBuffer(Clip()[0], kH264, Now()));
  EXPECT_EQ(video_->getRecordingErrorState(), kRecordingErrorNone);
  EXPECT_TRUE(video_->setRecordingError(kRecordingErrorIOFailure, "disk", true));
  EXPECT_FALSE(video_->setRecordingError(kRecordingErrorIOFailure, "disk", true));
  EXPECT_TRUE(video_->setRecordingError(kRecordingErrorIOFailure, "other", true));

  // A wrong control id fails the construction.
  const core::IniFile ini = Ini("Bad", "X", "control.id = 2\n");
  IniPluginConfig config(&ini, "Bad");
  try {
    VideoLocalStorageSink bad(env_.get(), config);
    ADD_FAILURE() << "constructed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "pemberk.ini configuration error");
  }
  // Julian-day time stamps.
  EXPECT_EQ((toBoostTime(osa::TimeStruct(0, 1)) - boost::posix_time::ptime(
                                                     boost::gregorian::date(1970, 1, 1)))
                .total_microseconds(),
            1);
  RecordingManager::RecordHeader header;
  header.setTimestamp(toBoostTime(osa::TimeStruct(0, 1)));
  std::int64_t ticks = 0;
  std::memcpy(&ticks, header.timestamp, 8);
  EXPECT_EQ(ticks, 210866803200000001LL);
}

}  // namespace
}  // namespace tavik::pemberk
