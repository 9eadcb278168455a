// Replay of the camera's recording over RTSP: a fixture writes a recording
// through the recorder and the recording manager (two libx264 segments with a
// 10-minute hole, PCMU audio, metadata documents, past time stamps), a
// pipeline holding only RtspPlaybackSrc publishes it, and ffmpeg and raw RTSP
// clients replay it. Runs in scripts/isolate (/media/sd, the broker's
// endpoints, RTSP on 554).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "RawRtspClient.h"
#include "AudioRtpStreamer.h"
#include "RtspClientPlaybackSession.h"
#include "VideoRtpStreamer.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/RecordingManager.h"
#include "tavik/pemberk/RecordingTrack.h"
#include "vmark/core/IpcBroker.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/device_information_target.h"
#include "vmark/rtp/BufferSink.h"
#include "vmark/rtp/H264NalParser.h"
#include "vmark/trackvault/Blob.h"
#include "vmark/trackvault/Track.h"
#include "vmark/trackvault/Trackvault.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::posix_time;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;

const std::string kDir = "/tmp/playback";
constexpr int kFramesPerSegment = 50;  // 2 s at 25 fps, an IDR every 10 frames

class DeviceInformation : public VmarkApiDeviceInformationTargetImplBase {
 public:
  DeviceInformation() : VmarkApiDeviceInformationTargetImplBase(nullptr) {}
  vmark_core_status getAll(char** model_name, char** model_number, char** firmware_version,
                           char** hardware_version, char** serial_number, char** hardware_id,
                           char** hardware_family, char** friendly_name, char** os,
                           char** architecture) override {
    for (char** out : {model_name, model_number, firmware_version, hardware_version,
                       serial_number, hardware_id, hardware_family, friendly_name, os,
                       architecture}) {
      *out = strdup("replay");
    }
    return VMARK_CORE_STATUS_NO_ERROR;
  }
};

// The clip's access units, split at the access unit delimiters.
std::vector<std::string> AccessUnits(const std::string& clip) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 4 < clip.size(); ++i) {
    if (clip.compare(i, 5, std::string("\0\0\0\1\x09", 5)) == 0) {
      starts.push_back(i);
    }
  }
  starts.push_back(clip.size());
  std::vector<std::string> units;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    units.push_back(clip.substr(starts[i], starts[i + 1] - starts[i]));
  }
  return units;
}

bool IsIdr(const std::string& unit) {
  for (std::size_t i = 0; i + 4 < unit.size(); ++i) {
    if (unit.compare(i, 3, std::string("\0\0\1", 3)) == 0 && (unit[i + 3] & 0x1F) == 5) {
      return true;
    }
  }
  return false;
}

void Append(RecordingTrack& track, const pt::ptime& time, bool sync, bool gap,
            const std::string& payload) {
  RecordingManager::RecordHeader header;
  header.segmentStart = gap ? 1 : 0;
  header.syncPoint = sync ? 1 : 0;
  header.setTimestamp(time);
  vmark::trackvault::BlobRecord record;
  record.emplace_back(&header, static_cast<std::uint32_t>(sizeof header));
  record.emplace_back(payload.data(), static_cast<std::uint32_t>(payload.size()));
  for (int attempt = 0;; ++attempt) {
    try {
      *track.track() << record;
      return;
    } catch (const std::exception& e) {
      if (std::string(e.what()) != "Too many buffered blocks." || attempt > 5000) {
        throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

void SetInfo(RecordingTrack& track, const RecordingManager::InfoMap& info) {
  std::string text;
  RecordingManager::serializeTrackInfo(info, text);
  track.track()->setInfo(text);
}

std::vector<std::string> Md5s(const std::string& framemd5) {
  std::vector<std::string> out;
  std::istringstream lines(framemd5);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#') {
      out.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  return out;
}

// What a replayed RTP packet says in its header and replay extension.
struct ReplayPacket {
  std::uint32_t rtp_time = 0;
  pt::ptime time;  // the record's time (NTP seconds and fraction)
  bool clean = false, end = false, discontinuity = false;
  unsigned char cseq = 0;
};

std::optional<ReplayPacket> ParseReplay(const unsigned char* packet, std::size_t n) {
  if (n < 12 || (packet[0] & 0x10) == 0) {
    return std::nullopt;
  }
  const std::size_t ext = 12 + 4 * (packet[0] & 0x0F);
  if (n < ext + 16 || packet[ext] != 0xAB || packet[ext + 1] != 0xAC) {
    return std::nullopt;
  }
  ReplayPacket r;
  r.rtp_time = static_cast<std::uint32_t>(packet[4] << 24 | packet[5] << 16 | packet[6] << 8 |
                                          packet[7]);
  const std::uint32_t seconds = static_cast<std::uint32_t>(
      packet[ext + 4] << 24 | packet[ext + 5] << 16 | packet[ext + 6] << 8 | packet[ext + 7]);
  const std::uint32_t fraction = static_cast<std::uint32_t>(
      packet[ext + 8] << 24 | packet[ext + 9] << 16 | packet[ext + 10] << 8 | packet[ext + 11]);
  r.time = pt::ptime(boost::gregorian::date(1900, 1, 1)) + pt::seconds(seconds) +
           pt::microseconds((static_cast<std::uint64_t>(fraction) * 1000000 + (1ull << 31)) >> 32);
  r.clean = (packet[ext + 12] & 0x80) != 0;
  r.end = (packet[ext + 12] & 0x40) != 0;
  r.discontinuity = (packet[ext + 12] & 0x20) != 0;
  r.cseq = packet[ext + 13];
  return r;
}

// RTP of one replayed medium on a UDP port of lo.
class ReplayReceiver {
 public:
  explicit ReplayReceiver(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~ReplayReceiver() { close(fd_); }
  ReplayReceiver(const ReplayReceiver&) = delete;
  ReplayReceiver& operator=(const ReplayReceiver&) = delete;

  // The packets that arrive until `done` holds for what came or `window`
  // ends.
  std::vector<ReplayPacket> Receive(std::chrono::milliseconds window,
                                    const std::function<bool(const std::vector<ReplayPacket>&)>&
                                        done = nullptr) {
    std::vector<ReplayPacket> out;
    const auto deadline = std::chrono::steady_clock::now() + window;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || (done && done(out))) {
        return out;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) {
        continue;
      }
      unsigned char packet[2048];
      const ssize_t n = recv(fd_, packet, sizeof packet, 0);
      if (n > 0) {
        if (auto r = ParseReplay(packet, static_cast<std::size_t>(n))) {
          out.push_back(*r);
        }
      }
    }
  }

 private:
  int fd_ = -1;
};

bool Isolated() {
  const char* isolated = std::getenv("TAVIK_ISOLATED");
  return isolated != nullptr && std::string(isolated) == "1";
}

// The process's side of a replay server: the broker, the settings store,
// the device information target, the recording manager on /media/sd, then
// (after `write` has filled the recording) a pipeline publishing it.
struct ReplayServer {
  PipelineManager* manager = nullptr;
  VmarkApiDeviceInformationTargetRun* device = nullptr;

  void Start(const std::function<void()>& write) {
    fs::create_directories(kDir);
    if (std::getenv("PLAYBACK_TEST_LOG") != nullptr) {
      core::Logger::EnableDebugLogging();
    }
    ::mkdir("/tmp/sockets", 0755);
    fs::create_directories("/media/sd");
    fs::create_directories("/etc/settings");
    vmark::core::IpcBroker::Instance()->Run(false);
    // The in-process broker may have opened the process's store already.
    vmark_core_settings_init("pemberk-playback");
    device = new VmarkApiDeviceInformationTargetRun("device_information", nullptr,
                                                    std::make_shared<DeviceInformation>());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (vmark::core::IpcBroker::Instance()
               ->IpcToZmq("device_information/device_information")
               .empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RecordingManager::setRecordingRootPath("/media/sd/");
    RecordingManager::init();
    write();

    core::IniFile ini;
    ini.LoadFromString(
        "[pemberk]\nt.pipelines = Replay\n[Replay]\nt.pipeline.head = Src\n"
        "[Src]\nt.plugin.module = pemberk-rtsp\nt.plugin.type = RtspPlaybackSrc\n"
        "video.configapi.name = replay_video\nvideo0.unicast.presentation.name = replay\n"
        "video0.unicast.track.name = video\n"
        "video1.unicast.presentation.name = replay2\nvideo1.unicast.track.name = video\n"
        "audio.configapi.name = replay_audio\naudio0.unicast.presentation.name = replay\n"
        "audio0.unicast.track.name = audio\n"
        "metadata.configapi.name = replay_metadata\n"
        "metadata0.unicast.presentation.name = replay\nmetadata0.unicast.track.name = metadata\n"
        "");
    manager = new PipelineManager();
    manager->LoadFromIniFile(ini);
    manager->PipelinesConstructed();
    manager->Start();
  }

  void Stop() {
    if (manager != nullptr) {
      manager->Stop();
      delete manager;
      manager = nullptr;
    }
    RecordingManager::deinit();
    delete device;
    device = nullptr;
    vmark_core_settings_deinit();
    vmark::core::IpcBroker::Destroy();
  }
};

class PlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Isolated()) {
      server_.Start(&WriteRecording);
    }
  }

  static void TearDownTestSuite() { server_.Stop(); }

  // Two segments of the clip 10 minutes apart, an hour ago; audio and
  // metadata alongside.
  static void WriteRecording() {
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=160x120:rate=25", "-frames:v",
                          std::to_string(kFramesPerSegment), "-c:v", "libx264", "-preset",
                          "ultrafast", "-pix_fmt", "yuv420p", "-x264-params", "aud=1:keyint=10",
                          "-bsf:v", "filter_units=remove_types=6", "-f", "h264",
                          kDir + "/clip.h264"}),
              0);
    const std::vector<std::string> units = AccessUnits(ReadFile(kDir + "/clip.h264"));
    ASSERT_EQ(units.size(), static_cast<std::size_t>(kFramesPerSegment));
    // The reference: the clip decoded twice.
    std::ofstream(kDir + "/twice.h264", std::ios::binary)
        << ReadFile(kDir + "/clip.h264") << ReadFile(kDir + "/clip.h264");
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i",
                          kDir + "/twice.h264", "-f", "framemd5", kDir + "/reference"}),
              0);

    vmark::rtp::H264NalParser sets(nullptr, std::make_shared<vmark::rtp::NullBufferSink>());
    sets.sendBuffer(reinterpret_cast<const unsigned char*>(units[0].data()),
                    static_cast<unsigned>(units[0].size()), timeval{0, 0}, false);
    RecordingManager& m = *RecordingManager::instance();
    SetInfo(*m._videoTrack, {{RecordingManager::kVideoEncoding, std::to_string(VideoRtpStreamer::kH264)},
                             {RecordingManager::kVideoWidth, "160"},
                             {RecordingManager::kVideoHeight, "120"},
                             {RecordingManager::kH264ProfileAndLevel,
                              std::to_string(sets.getProfileLevelId())},
                             {RecordingManager::kH264SeqParamSet, sets.getSps()},
                             {RecordingManager::kH264PicParamSet, sets.getPps()}});
    SetInfo(*m._audioTrack, {{RecordingManager::kAudioBufferFormat, std::to_string(AudioRtpStreamer::kPcmu)},
                             {RecordingManager::kAudioBitsPerSample, "8"},
                             {RecordingManager::kAudioNumChannels, "1"},
                             {RecordingManager::kAudioSamplingFrequency, "8000"}});
    SetInfo(*m._metadataTrack, {});

    start_ = pt::second_clock::universal_time() - pt::hours(1);
    const std::string tone(160, '\x55');
    for (int segment = 0; segment < 2; ++segment) {
      const pt::ptime base = start_ + pt::minutes(10 * segment) + pt::seconds(2 * segment);
      for (int i = 0; i < kFramesPerSegment; ++i) {
        const pt::ptime t = base + pt::milliseconds(40 * i);
        Append(*m._videoTrack, t, IsIdr(units[i]), segment == 1 && i == 0, units[i]);
        for (int a = 0; a < 2; ++a) {
          Append(*m._audioTrack, t + pt::milliseconds(20 * a), true,
                 segment == 1 && i == 0 && a == 0, tone);
        }
        if (i % 25 == 0) {
          Append(*m._metadataTrack, t, true, segment == 1 && i == 0,
                 "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\"/>");
        }
      }
    }
  }

  void SetUp() override {
    if (!Isolated()) {
      GTEST_SKIP() << "needs scripts/isolate (/media/sd, the broker's endpoints, RTSP on 554)";
    }
    ASSERT_NE(server_.manager, nullptr);
  }

  static ReplayServer server_;
  static pt::ptime start_;
};

ReplayServer PlaybackTest::server_;
pt::ptime PlaybackTest::start_;

TEST_F(PlaybackTest, FfmpegReplaysEveryFrameAcrossTheHoleWithoutWaiting) {
  const auto reference = Md5s(ReadFile(kDir + "/reference"));
  ASSERT_EQ(reference.size(), 2u * kFramesPerSegment);
  // The player holds the last frames of a stream that stops until more
  // data comes: 30 frames past the hole are compared.
  constexpr int kCompared = kFramesPerSegment + 30;
  for (const char* transport : {"tcp", "udp"}) {
    SCOPED_TRACE(transport);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-rtsp_transport",
                          transport, "-i", "rtsp://127.0.0.1/replay", "-map", "0:v",
                          "-fps_mode", "passthrough", "-frames:v",
                          std::to_string(kCompared), "-flush_packets", "1", "-f",
                          "framemd5", kDir + "/out"}),
              0)
        << Md5s(ReadFile(kDir + "/out")).size() << " frames";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(Md5s(ReadFile(kDir + "/out")),
              std::vector<std::string>(reference.begin(), reference.begin() + kCompared));
    // 4 s of record time; the 10-minute hole is not waited for.
    EXPECT_LT(seconds, 30.0);
  }
}

TEST_F(PlaybackTest, GstreamerPlaysTheReplayInOnvifModeThroughRtpOnvifParse) {
  const std::string script =
      std::string(TAVIK_SOURCE_DIR) + "/pemberk/plugins/pemberk-rtsp/tests/gst_rtsp_play.py";
  for (const char* protocol : {"tcp", "udp"}) {
    SCOPED_TRACE(protocol);
    EXPECT_EQ(RunCommand({"/usr/bin/python3", script, "rtsp://127.0.0.1/replay", protocol, "60",
                          "onvif"}),
              0);
  }
}

TEST_F(PlaybackTest, FfmpegSeeksByNptFromTheEarliestRecord) {
  // 1.0 s into the first segment is frame 25, not an IDR (frame 20 is):
  // replay starts at the sync point before it, and the answer's Range and
  // RTP-Info let ffmpeg place every frame at its time: the frame it shows at
  // time t after the seek point is the recording's frame at 1.0 s + t.
  const auto reference = Md5s(ReadFile(kDir + "/reference"));
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-rtsp_transport",
                        "tcp", "-ss", "1.0", "-i", "rtsp://127.0.0.1/replay", "-map", "0:v",
                        "-fps_mode", "passthrough", "-frames:v", "10", "-f", "framemd5",
                        kDir + "/seek"}),
            0);
  // "stream, dts, pts, duration, size, hash" in frames of 1/25 s.
  std::vector<std::pair<long, std::string>> frames;
  std::istringstream lines(ReadFile(kDir + "/seek"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    long stream = 0, dts = 0, pts = 0, duration = 0, size = 0;
    std::string hash;
    fields >> stream >> dts >> pts >> duration >> size >> hash;
    frames.emplace_back(pts, hash);
  }
  ASSERT_GE(frames.size(), 5u);
  // ffmpeg may put the key frame it decoded from at the seek point too.
  if (frames.size() > 1 && frames[0].first == frames[1].first && frames[0].second == reference[20]) {
    frames.erase(frames.begin());
  }
  for (const auto& [pts, hash] : frames) {
    SCOPED_TRACE(::testing::Message() << "pts " << pts);
    ASSERT_GE(pts, 0);
    ASSERT_LT(25 + pts, static_cast<long>(reference.size()));
    EXPECT_EQ(hash, reference[static_cast<std::size_t>(25 + pts)]) << ReadFile(kDir + "/seek");
  }
}

TEST_F(PlaybackTest, GstreamerSeeksInTheRecordingAndPlaysOn) {
  // After a seek to 1.0 s rtspsrc goes on decoding. Over TCP its segment
  // follows the answer's Range and RTP-Info, so the frames carry the times
  // of their records: from the sync point at 0.8 s on, one every 40 ms.
  // Over UDP the times are the receiver's own (arrival paced); they only
  // run on.
  const std::string script =
      std::string(TAVIK_SOURCE_DIR) + "/pemberk/plugins/pemberk-rtsp/tests/gst_rtsp_seek.py";
  for (const char* protocol : {"tcp", "udp"}) {
    SCOPED_TRACE(protocol);
    ASSERT_EQ(RunCommand({"/usr/bin/python3", script, "rtsp://127.0.0.1/replay", protocol, "1.0",
                          "10"},
                         kDir + "/gst-seek"),
              0)
        << ReadFile(kDir + "/gst-seek");
    const std::string out = ReadFile(kDir + "/gst-seek");
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      times.push_back(std::stod(line));
    }
    ASSERT_EQ(times.size(), 10u) << out;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i], times[i - 1]) << out;
    }
    if (std::string(protocol) == "tcp") {
      EXPECT_NEAR(times.front(), 0.8, 0.01) << out;
      EXPECT_NEAR(times.back() - times.front(), 0.36, 0.04) << out;
    }
  }
}

TEST_F(PlaybackTest, PlayHeadersAreCheckedAndStatusesAnswered) {
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("DESCRIBE", "rtsp://127.0.0.1/replay",
                                             "Require: onvif-replay\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Require: onvif-replay\r\n"
                                             "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
            200);
  const std::string other = client.Request("PLAY", "rtsp://127.0.0.1/replay2");
  EXPECT_EQ(RawClient::Status(other), 456) << other << client.session();
  EXPECT_EQ(RawClient::Status(client.Request("PAUSE", "rtsp://127.0.0.1/replay2")), 456);
  const struct {
    const char* headers;
    int status;
  } kCases[] = {
      {"Range: npt=now-\r\n", 400},     {"Immediate: maybe\r\n", 400},
      {"Rate-Control: YES\r\n", 400},   {"Frames: intra/50\r\n", 400},
      {"Frames: intra/10001\r\n", 400}, {"Frames: intrax\r\n", 400},
      {"Frames: some\r\n", 400},        {"Range: bogus=1-\r\n", 400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.headers);
    const std::string answer = client.Request("PLAY", "rtsp://127.0.0.1/replay", c.headers);
    EXPECT_EQ(RawClient::Status(answer), c.status) << answer;
  }
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

TEST_F(PlaybackTest, HeaderValuesOfPlay) {
  using Session = RtspClientPlaybackSession;
  vmark::rtsp::HeaderMap headers;
  headers["CSeq"] = "1234";
  EXPECT_EQ(Session::getCSeq(headers), 234);
  headers["CSeq"] = "999";
  EXPECT_EQ(Session::getCSeq(headers), 231);
  headers["CSeq"] = "7";
  EXPECT_EQ(Session::getCSeq(headers), 7);
  EXPECT_THROW(Session::getCSeq(vmark::rtsp::HeaderMap{}), std::out_of_range);

  const struct {
    const char* value;
    Session::FramerateMode mode;
    unsigned interval;
  } kFrames[] = {
      {"all", Session::kFramesAll, 0},
      {"predicted", Session::kFramesPredicted, 0},
      {"intra", Session::kFramesIntra, 0},
      {"intra/100", Session::kFramesIntraInterval, 100},
      {"intra/10000", Session::kFramesIntraInterval, 10000},
  };
  for (const auto& f : kFrames) {
    SCOPED_TRACE(f.value);
    vmark::rtsp::HeaderMap h{{"Frames", f.value}};
    Session::FramerateMode mode = Session::kFramesAll;
    unsigned interval = 0;
    Session::getFramerateSettings(h, mode, interval);
    EXPECT_EQ(mode, f.mode);
    EXPECT_EQ(interval, f.interval);
  }
  // Names without regard to case; the defaults.
  EXPECT_FALSE(Session::getYesNoBoolean({{"Rate-Control", "no"}}, "rate-control", true));
  EXPECT_TRUE(Session::getYesNoBoolean({}, "rate-control", true));
  EXPECT_FALSE(Session::getYesNoBoolean({}, "immediate", false));
}

TEST_F(PlaybackTest, ThrottleHoldsTwoThousandBytesPerMillisecond) {
  const pt::ptime t0 = pt::microsec_clock::universal_time();
  RtspClientPlaybackSession::Throttle throttle(nullptr, 2000, t0);
  std::vector<long long> sleeps;
  auto record = [&sleeps](long long us) { sleeps.push_back(us); };
  // 15 ms due in the first millisecond: under 20 ms, no sleep.
  throttle.limitSpeed(30000, t0 + pt::microseconds(500), record);
  EXPECT_TRUE(sleeps.empty());
  // 25 ms due: sleeps what is left of it.
  throttle.limitSpeed(20000, t0 + pt::milliseconds(2), record);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0], 23000);
  // Behind the account: a new window, no sleep.
  throttle.limitSpeed(1000, t0 + pt::seconds(1), record);
  EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(PlaybackTest, ReplayHeaderCarriesTimeFlagsAndCSeqByte) {
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Transport: RTP/AVP;unicast;client_port=7700-7701\r\n")),
            200);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(7700);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The raw client's second request: CSeq 2.
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);
  unsigned char packet[2048];
  pollfd p{fd, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 5000), 0);
  const ssize_t n = recv(fd, packet, sizeof packet, 0);
  close(fd);
  ASSERT_GT(n, 28);
  ASSERT_TRUE(packet[0] & 0x10) << "no header extension";
  const std::size_t ext = 12 + 4 * (packet[0] & 0x0F);
  EXPECT_EQ(packet[ext], 0xAB);
  EXPECT_EQ(packet[ext + 1], 0xAC);
  // NTP time of the first record: the recording's start.
  const std::uint32_t ntp_seconds = static_cast<std::uint32_t>(
      packet[ext + 4] << 24 | packet[ext + 5] << 16 | packet[ext + 6] << 8 | packet[ext + 7]);
  const pt::ptime ntp_epoch(boost::gregorian::date(1900, 1, 1));
  EXPECT_EQ(ntp_epoch + pt::seconds(ntp_seconds), start_);
  // C (clean point) on the first IDR; the request's CSeq byte.
  EXPECT_TRUE(packet[ext + 12] & 0x80);
  EXPECT_EQ(packet[ext + 13], 2);
  client.Request("TEARDOWN", "rtsp://127.0.0.1/replay");
}


TEST_F(PlaybackTest, IntraOneSecondSendsAboutOneSyncFramePerSecond) {
  ReplayReceiver rtp(7710);
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Transport: RTP/AVP;unicast;client_port=7710-7711\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay",
                                             "Frames: intra/1000\r\nRate-Control: no\r\n")),
            200);
  const auto packets = rtp.Receive(std::chrono::milliseconds(6000));
  std::set<pt::ptime> frames;
  for (const auto& p : packets) {
    EXPECT_TRUE(p.clean) << pt::to_simple_string(p.time);
    frames.insert(p.time);
  }
  // 4 s of record time with an IDR every 400 ms: the first record, then one
  // sync frame a second or more after the last one, and the first record
  // after the hole.
  const std::set<pt::ptime> expected = {
      start_,
      start_ + pt::milliseconds(400),
      start_ + pt::milliseconds(1600),
      start_ + pt::minutes(10) + pt::seconds(2),
      start_ + pt::minutes(10) + pt::seconds(2) + pt::milliseconds(400),
      start_ + pt::minutes(10) + pt::seconds(2) + pt::milliseconds(1600),
  };
  EXPECT_EQ(frames, expected);
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

TEST_F(PlaybackTest, RtpTimeRunsOnAcrossTheHoleAndTheGapIsFlagged) {
  ReplayReceiver rtp(7720);
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Transport: RTP/AVP;unicast;client_port=7720-7721\r\n")),
            200);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);
  const pt::ptime after_hole = start_ + pt::minutes(10) + pt::seconds(2);
  const auto packets = rtp.Receive(std::chrono::milliseconds(10000), [&](const auto& got) {
    return !got.empty() && got.back().time >= after_hole + pt::milliseconds(400);
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Paced in real time over UDP: about 2.4 s, no 10-minute wait.
  EXPECT_GT(seconds, 1.8);
  EXPECT_LT(seconds, 6.0);
  const ReplayPacket* last_before = nullptr;
  const ReplayPacket* first_after = nullptr;
  for (const auto& p : packets) {
    if (p.time < after_hole) {
      last_before = &p;
    } else if (first_after == nullptr) {
      first_after = &p;
    }
  }
  ASSERT_NE(last_before, nullptr);
  ASSERT_NE(first_after, nullptr);
  EXPECT_TRUE(last_before->end);
  EXPECT_TRUE(first_after->discontinuity);
  // 90 kHz: the next frame 40 ms on (not 10 minutes), give or take a frame.
  const std::int32_t step = static_cast<std::int32_t>(first_after->rtp_time - last_before->rtp_time);
  EXPECT_GE(step, 0);
  EXPECT_LE(step, 2 * 3600);
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

TEST_F(PlaybackTest, PauseThenPlayWithoutRangeResumesWherePlaybackStopped) {
  ReplayReceiver rtp(7730);
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Transport: RTP/AVP;unicast;client_port=7730-7731\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);
  const auto first = rtp.Receive(std::chrono::milliseconds(5000), [&](const auto& got) {
    return !got.empty() && got.back().time >= start_ + pt::milliseconds(1000);
  });
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(RawClient::Status(client.Request("PAUSE", "rtsp://127.0.0.1/replay")), 200);
  rtp.Receive(std::chrono::milliseconds(300));
  EXPECT_TRUE(rtp.Receive(std::chrono::milliseconds(700)).empty());
  const pt::ptime last = first.back().time;
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);
  const auto resumed = rtp.Receive(std::chrono::milliseconds(3000),
                                   [](const auto& got) { return !got.empty(); });
  ASSERT_FALSE(resumed.empty());
  // From the sync point before the first unsent record, not from the start.
  EXPECT_GT(resumed.front().time, start_);
  EXPECT_LE(resumed.front().time, last + pt::milliseconds(200));
  EXPECT_GE(resumed.front().time + pt::milliseconds(400), last);
  EXPECT_EQ(resumed.front().cseq, 4);
  // TEARDOWN while the thread plays returns once it has ended.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  rtp.Receive(std::chrono::milliseconds(100));
  EXPECT_TRUE(rtp.Receive(std::chrono::milliseconds(500)).empty());
}

// The next replay packet over TCP interleaving that `accept` takes; none
// when the stream went quiet first.
std::optional<ReplayPacket> NextReplay(RawClient& client,
                                       const std::function<bool(const ReplayPacket&)>& accept) {
  for (;;) {
    const std::string frame = client.ReadInterleaved();
    if (frame.empty()) {
      return std::nullopt;
    }
    if (frame[1] != 0) {
      continue;
    }
    const auto r =
        ParseReplay(reinterpret_cast<const unsigned char*>(frame.data()) + 4, frame.size() - 4);
    if (r && accept(*r)) {
      return r;
    }
  }
}

TEST_F(PlaybackTest, AResumePointIsUsedOnceAndAnImmediatePlayStartsAtTheFirstRecord) {
  RawClient tcp;
  ASSERT_EQ(RawClient::Status(tcp.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(tcp.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);  // CSeq 2
  const auto before = NextReplay(
      tcp, [&](const ReplayPacket& r) { return r.time >= start_ + pt::milliseconds(1000); });
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(RawClient::Status(tcp.Request("PAUSE", "rtsp://127.0.0.1/replay")), 200);
  // The pause takes hold at the thread's next round: wait until the stream
  // has gone quiet (the client's receive time-out) before playing on.
  while (!tcp.ReadInterleaved().empty()) {
  }
  // Without a range: on from the sync point before the first unsent record.
  ASSERT_EQ(RawClient::Status(tcp.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);  // CSeq 4
  const auto resumed = NextReplay(tcp, [](const ReplayPacket& r) { return r.cseq == 4; });
  ASSERT_TRUE(resumed.has_value());
  EXPECT_GE(resumed->time + pt::milliseconds(400), before->time);
  EXPECT_GT(resumed->time, start_);
  // The resume point is gone: an immediate PLAY without a range starts at
  // the recording's first record.
  ASSERT_EQ(RawClient::Status(tcp.Request("PLAY", "rtsp://127.0.0.1/replay", "Immediate: yes\r\n")),
            200);  // CSeq 5
  const auto restarted = NextReplay(tcp, [](const ReplayPacket& r) { return r.cseq == 5; });
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(restarted->time, start_);
  EXPECT_EQ(RawClient::Status(tcp.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

TEST_F(PlaybackTest, RateControlOffRunsFastOverTcpOnly) {
  // Over TCP interleaving without rate control, 4 s of record time go out at
  // once; TEARDOWN then finds the thread polling for more data.
  RawClient tcp;
  ASSERT_EQ(RawClient::Status(tcp.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
            200);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(RawClient::Status(tcp.Request("PLAY", "rtsp://127.0.0.1/replay",
                                          "Rate-Control: no\r\n")),
            200);
  const pt::ptime last_frame =
      start_ + pt::minutes(10) + pt::seconds(2) + pt::milliseconds(40 * (kFramesPerSegment - 1));
  bool reached = false;
  int frames = 0;
  pt::ptime latest;
  while (!reached) {
    const std::string frame = tcp.ReadInterleaved();
    if (frame.empty()) {
      break;
    }
    ++frames;
    if (frame[1] != 0) {
      continue;
    }
    const auto r = ParseReplay(reinterpret_cast<const unsigned char*>(frame.data()) + 4,
                               frame.size() - 4);
    if (r) {
      latest = r->time;
    }
    reached = r && r->time >= last_frame;
  }
  EXPECT_TRUE(reached) << frames << " frames, latest " << pt::to_simple_string(latest);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RawClient::Status(tcp.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));

  // Over UDP the same request keeps real time.
  ReplayReceiver rtp(7740);
  RawClient udp;
  ASSERT_EQ(RawClient::Status(udp.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                          "Transport: RTP/AVP;unicast;client_port=7740-7741\r\n")),
            200);
  t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(RawClient::Status(udp.Request("PLAY", "rtsp://127.0.0.1/replay",
                                          "Rate-Control: no\r\n")),
            200);
  rtp.Receive(std::chrono::milliseconds(8000),
              [&](const auto& got) { return !got.empty() && got.back().time >= last_frame; });
  EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
  EXPECT_EQ(RawClient::Status(udp.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

TEST_F(PlaybackTest, AnImmediatePlayReplacesTheRunningRequestAndAnotherWaitsItsTurn) {
  ReplayReceiver rtp(7750);
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Transport: RTP/AVP;unicast;client_port=7750-7751\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);
  ASSERT_FALSE(rtp.Receive(std::chrono::milliseconds(3000), [&](const auto& got) {
                    return !got.empty() && got.back().time >= start_ + pt::milliseconds(200);
                  }).empty());
  // Queued behind the running request, which has not ended: nothing changes.
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay",
                                             "Range: npt=1.6-\r\n")),
            200);
  for (const auto& p : rtp.Receive(std::chrono::milliseconds(300))) {
    EXPECT_EQ(p.cseq, 2);
    EXPECT_LT(p.time, start_ + pt::milliseconds(1000));
  }
  // Immediate: the running request stops within a round, the new one starts
  // at its sync point, 1.6 s in, with its own CSeq byte.
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay",
                                             "Range: npt=1.6-\r\nImmediate: yes\r\n")),
            200);
  const auto after = rtp.Receive(std::chrono::milliseconds(3000), [](const auto& got) {
    return !got.empty() && got.back().cseq == 4;
  });
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().time, start_ + pt::milliseconds(1600));
  EXPECT_TRUE(after.back().clean);
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

// The RTP-Info of every PLAY answer names the first packet that follows it
// on each track: its sequence number and its RTP time, for the first PLAY,
// after a PAUSE with a new range, and for a PLAY queued behind a running
// request.
TEST_F(PlaybackTest, EveryPlayAnswerNamesTheFirstPacketThatFollowsIt) {
  RawClient client;
  const char* kTracks[] = {"video", "audio", "metadata"};
  for (int i = 0; i < 3; ++i) {
    const std::string transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" +
                                  std::to_string(2 * i) + "-" + std::to_string(2 * i + 1) +
                                  "\r\n";
    ASSERT_EQ(RawClient::Status(client.Request(
                  "SETUP", std::string("rtsp://127.0.0.1/replay/") + kTracks[i], transport)),
              200);
  }
  struct Named {
    int seq = -1;
    std::uint32_t rtptime = 0;
  };
  // RTP-Info entries by track name.
  auto rtp_info = [&](const std::string& answer) {
    std::map<std::string, Named> out;
    std::smatch line;
    if (!std::regex_search(answer, line, std::regex("RTP-Info: *([^\r\n]*)"))) {
      return out;
    }
    const std::string text = line[1];
    const std::regex entry("url=[^;,]*/([a-z]+);seq=([0-9]+);rtptime=([0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
      out[(*it)[1]] = Named{std::stoi((*it)[2]), static_cast<std::uint32_t>(std::stoul((*it)[3]))};
    }
    return out;
  };
  // The first RTP packet of each track after the answer.
  auto first_packets = [&] {
    std::map<std::string, Named> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < 3 && std::chrono::steady_clock::now() < deadline) {
      const std::string frame = client.ReadInterleaved();
      if (frame.empty()) {
        break;
      }
      const auto channel = static_cast<unsigned char>(frame[1]);
      if (channel % 2 != 0 || channel > 4 || frame.size() < 16) {
        continue;
      }
      const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + 4;
      const std::string track = kTracks[channel / 2];
      if (out.count(track) == 0) {
        out[track] = Named{p[2] << 8 | p[3], static_cast<std::uint32_t>(p[4] << 24 | p[5] << 16 |
                                                                      p[6] << 8 | p[7])};
      }
    }
    return out;
  };
  auto check = [&](const std::string& what, const std::string& answer) {
    SCOPED_TRACE(what);
    ASSERT_EQ(RawClient::Status(answer), 200) << answer;
    client.DropFramesBeforeAnswer();
    const auto named = rtp_info(answer);
    ASSERT_EQ(named.size(), 3u) << answer;
    const auto first = first_packets();
    ASSERT_EQ(first.size(), 3u);
    for (const char* track : kTracks) {
      SCOPED_TRACE(track);
      EXPECT_EQ(first.at(track).seq, named.at(track).seq);
      EXPECT_EQ(first.at(track).rtptime, named.at(track).rtptime)
          << "off by " << static_cast<std::int32_t>(first.at(track).rtptime -
                                                    named.at(track).rtptime);
    }
  };
  check("first PLAY", client.Request("PLAY", "rtsp://127.0.0.1/replay"));
  ASSERT_EQ(RawClient::Status(client.Request("PAUSE", "rtsp://127.0.0.1/replay")), 200);
  check("PLAY npt=1.0- after PAUSE",
        client.Request("PLAY", "rtsp://127.0.0.1/replay", "Range: npt=1.0-\r\n"));
  ASSERT_EQ(RawClient::Status(client.Request("PAUSE", "rtsp://127.0.0.1/replay")), 200);
  check("PLAY npt=0.4- after PAUSE",
        client.Request("PLAY", "rtsp://127.0.0.1/replay", "Range: npt=0.4-\r\n"));
  check("PLAY queued behind the running request",
        client.Request("PLAY", "rtsp://127.0.0.1/replay", "Range: npt=0.0-\r\n"));
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

// A card whose ring is three 4 MiB blocks, recording while it is replayed.
class PlaybackRingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Isolated()) {
      return;
    }
    auto options = std::make_shared<vmark::trackvault::Trackvault::Options>();
    options->ring.numFiles = 1;
    options->ring.blocksPerFile = 3;
    RecordingManager::setStoreOptions(options);
    server_.Start([] {
      RecordingManager& m = *RecordingManager::instance();
      SetInfo(*m._videoTrack, {{RecordingManager::kVideoEncoding,
                                std::to_string(VideoRtpStreamer::kH264)},
                               {RecordingManager::kVideoWidth, "160"},
                               {RecordingManager::kVideoHeight, "120"}});
      SetInfo(*m._audioTrack, {});
      SetInfo(*m._metadataTrack, {});
    });
  }

  static void TearDownTestSuite() {
    server_.Stop();
    RecordingManager::setStoreOptions(nullptr);
  }

  void SetUp() override {
    if (!Isolated()) {
      GTEST_SKIP() << "needs scripts/isolate (/media/sd, the broker's endpoints, RTSP on 554)";
    }
    ASSERT_NE(server_.manager, nullptr);
  }

  static ReplayServer server_;
};

ReplayServer PlaybackRingTest::server_;

// The recorder writes 64 KiB sync frames four times faster than their time
// stamps run, so the replay falls behind and the ring reuses the block it
// reads, again and again: the replay restarts at the oldest record each time
// and never falls silent.
TEST_F(PlaybackRingTest, ReplayFromTheOldestRecordPlaysOnWhileTheRingReusesItsBlocks) {
  RecordingManager& m = *RecordingManager::instance();
  std::string frame("\0\0\0\1\x65", 5);
  frame.append(64 << 10, '\xAA');
  const pt::ptime start = pt::second_clock::universal_time() - pt::hours(1);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::string writer_error;
  std::thread writer([&] {
    try {
      for (pt::ptime t = start; !stop; t += pt::milliseconds(40)) {
        Append(*m._videoTrack, t, true, false, frame);
        ++written;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } catch (const std::exception& e) {
      writer_error = e.what();
    }
  });
  // Some records before the replay starts.
  while (written < 50 && writer_error.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  ReplayReceiver rtp(7760);
  RawClient client;
  ASSERT_EQ(RawClient::Status(client.Request("SETUP", "rtsp://127.0.0.1/replay/video",
                                             "Transport: RTP/AVP;unicast;client_port=7760-7761\r\n")),
            200);
  ASSERT_EQ(RawClient::Status(client.Request("PLAY", "rtsp://127.0.0.1/replay")), 200);
  // 30 s in windows of 3 s: every window brings packets.
  int windows_with_packets = 0;
  int restarts = 0;
  pt::ptime latest;
  for (int window = 0; window < 10; ++window) {
    const auto packets = rtp.Receive(std::chrono::milliseconds(3000));
    if (!packets.empty()) {
      ++windows_with_packets;
    }
    for (const auto& p : packets) {
      // A restart at the oldest record moves the record time forward by
      // more than a frame.
      if (!latest.is_not_a_date_time() && p.time > latest + pt::milliseconds(400)) {
        ++restarts;
      }
      latest = p.time;
    }
    // The session is alive: its keep-alive is answered.
    ASSERT_EQ(RawClient::Status(client.Request("GET_PARAMETER", "rtsp://127.0.0.1/replay")), 200)
        << "window " << window;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(writer_error, "");
  EXPECT_EQ(windows_with_packets, 10);
  // The ring of about 190 records turned over several times under the replay.
  EXPECT_GT(written.load(), 5 * 190);
  EXPECT_GT(restarts, 0);
  EXPECT_EQ(RawClient::Status(client.Request("TEARDOWN", "rtsp://127.0.0.1/replay")), 200);
}

}  // namespace
}  // namespace tavik::pemberk
