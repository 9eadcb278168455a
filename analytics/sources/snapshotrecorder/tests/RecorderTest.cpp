#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "SnapshotSim.h"
#include "analytics/ProfileDoc.h"
#include "analytics/testing/ChildProcess.h"
#include "analytics/testing/ModuleLog.h"
#include "analytics/testing/SyntheticScene.h"

namespace snapshotrecorder {
namespace {

using analytics::testing::ChildProcess;
using analytics::testing::ModuleLog;
using analytics::testing::WaitFor;
using testing::SnapshotSim;
using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;
constexpr size_t kFrameSize = 320 * 240 * 3 / 2;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scene clip of `count` NV12 frames of 320 x 240; the file and the frames.
std::vector<std::string> WriteClip(const std::string& path, int count) {
  analytics::testing::SyntheticScene scene(320, 240, 11);
  scene.SetNoise(4);
  analytics::testing::SceneObject object;
  object.speed = 300;
  scene.AddObject(object);
  std::vector<std::string> frames;
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < count; ++i) {
    const auto frame = scene.Next();
    frames.emplace_back(frame.data.begin(), frame.data.end());
    out << frames.back();
  }
  return frames;
}

constexpr const char* kGraphTail =
    "<tt:engines><tt:engine Type=\"com.vantrel.engine.testcounting\">%s</tt:engine></tt:engines>\n"
    "<tt:rules><tt:Rule Type=\"com.vantrel.rule.testevent\"/></tt:rules>\n"
    "<tt:Extension><se:Profile><tt:Parameters><tt:ElementItem Name=\"ActiveBehaviors\">"
    "<tt:SimpleItem Name=\"com.vantrel.rule.testevent\" Value=\"1\"/>"
    "</tt:ElementItem></tt:Parameters></se:Profile></tt:Extension>\n";

// The counting engine and the rule that needs it, as profile elements.
std::string Graph(int attachPrimitives = 0) {
  std::string engine;
  if (attachPrimitives != 0) {
    engine = "<tt:Parameters><tt:SimpleItem Name=\"AttachPrimitives\" Value=\"" +
             std::to_string(attachPrimitives) + "\"/></tt:Parameters>";
  }
  char text[1024];
  std::snprintf(text, sizeof text, kGraphTail, engine.c_str());
  return text;
}

std::string RecorderProfile(const std::string& dir, int frames, int attachPrimitives = 0) {
  return "<?xml version=\"1.0\"?>\n"
         "<tt:analytics-profile xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\">\n"
         "<se:MediaSource Type=\"com.vantrel.mediasource.snapshotrecorder\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"NumberOfFrames\" Value=\"" +
         std::to_string(frames) +
         "\"/><tt:SimpleItem Name=\"FileName\" Value=\"" + std::string(SnapshotSim::kNode) +
         "\"/><tt:SimpleItem Name=\"OutputFileName\" Value=\"" + dir +
         "/recorded.yuv\"/><tt:SimpleItem Name=\"MetadataOutputFileName\" Value=\"" + dir +
         "/recorded.xml\"/></tt:Parameters></se:MediaSource>\n" + Graph(attachPrimitives) +
         "</tt:analytics-profile>\n";
}

std::unique_ptr<ChildProcess> RunProfile(const SnapshotSim& sim, const std::string& profileText) {
  const std::string path = sim.Dir() + "/profile-" + std::to_string(::getpid()) + ".xml";
  std::ofstream(path) << profileText;
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{RUNPROFILE, path},
      std::vector<std::string>{std::string("LD_LIBRARY_PATH=") + SESSIONS_DIR,
                               std::string("ANALYTICS_INI=") + TEST_INI,
                               "TAVIK_SETTINGS_LOCALFILE=", "TAVIK_PLATFORM_ROOT=" + sim.Root()});
}

std::vector<std::string> Hashes(const ModuleLog& log) {
  std::vector<std::string> hashes;
  for (const std::string& line : log.Matching("OnMediaFrame")) {
    hashes.push_back(line.substr(line.rfind(' ') + 1));
  }
  return hashes;
}

std::string Fnv1a(const std::string& data) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char byte : data) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

TEST(RecorderTest, RecordsALimitedRunAndSavesAReplayableConfiguration) {
  ModuleLog log;
  char pattern[] = "/tmp/recorder-clip-XXXXXX";
  const std::string clipDir = ::mkdtemp(pattern);
  const std::vector<std::string> clip = WriteClip(clipDir + "/clip.yuv", 40);
  SnapshotSim sim("frame_rate = 20\npacing = request\nclip_loop = 0\nclip = " + clipDir +
                  "/clip.yuv\n");
  ASSERT_TRUE(sim.Ready());

  auto runner = RunProfile(sim, RecorderProfile(sim.Dir(), 30));
  ASSERT_EQ(runner->Wait(kDeadline), 0) << runner->Stderr();
  EXPECT_NE(runner->Stdout().find("Frame rate calculation is done."), std::string::npos);

  // A limit of 30 records 31 frames, the clip's first ones byte for byte.
  const std::string recorded = ReadFile(sim.Dir() + "/recorded.yuv");
  ASSERT_EQ(recorded.size(), 31 * kFrameSize);
  for (size_t i = 0; i < 31; ++i) {
    EXPECT_TRUE(recorded.compare(i * kFrameSize, kFrameSize, clip[i]) == 0) << "frame " << i;
  }
  std::vector<std::string> expected;
  for (size_t i = 0; i < 31; ++i) {
    expected.push_back(Fnv1a(clip[i]));
  }
  EXPECT_EQ(Hashes(log), expected);

  // The saved configuration describes the recording ...
  analytics::ProfileDoc saved;
  ASSERT_TRUE(saved.ParseFile(sim.Dir() + "/recorded.xml"));
  std::unique_ptr<analytics::DocumentNode> source(
      saved.SelectMediaSource("com.vantrel.mediasource.yuvfile"));
  ASSERT_TRUE(source);
  EXPECT_EQ(saved.GetSimpleItemValue("FrameRate", source.get(), true), "20");
  EXPECT_EQ(saved.GetSimpleItemValue("Width", source.get(), true), "320");
  EXPECT_EQ(saved.GetSimpleItemValue("Height", source.get(), true), "240");
  EXPECT_EQ(saved.GetSimpleItemValue("ImageType", source.get(), true), "S420");
  EXPECT_EQ(saved.GetSimpleItemValue("FileName", source.get(), true),
            sim.Dir() + "/recorded.yuv");

  // ... and replays through the YUV file source to the same bytes.
  std::string replay = ReadFile(sim.Dir() + "/recorded.xml");
  const size_t end = replay.rfind("</tt:analytics-profile>");
  ASSERT_NE(end, std::string::npos);
  replay.insert(end, Graph());
  ModuleLog replayed;
  auto player = RunProfile(sim, replay);
  ASSERT_EQ(player->Wait(kDeadline), 0) << player->Stderr();
  EXPECT_EQ(Hashes(replayed), expected);
  std::filesystem::remove_all(clipDir);
}

TEST(RecorderTest, OutputFileThatCannotBeOpenedStillDeliversFrames) {
  ModuleLog log;
  SnapshotSim sim("pacing = request\n");
  ASSERT_TRUE(sim.Ready());
  std::string profile = RecorderProfile(sim.Dir(), 3);
  const std::string output = sim.Dir() + "/recorded.yuv";
  profile.replace(profile.find(output), output.size(), "/nonexistent/dir/recorded.yuv");
  auto runner = RunProfile(sim, profile);
  ASSERT_EQ(runner->Wait(kDeadline), 0) << runner->Stderr();
  EXPECT_EQ(log.Matching("OnMediaFrame").size(), 4u);
  const std::string errors = runner->Stderr();
  const std::string line =
      "FrameSenderThread: cannot open the video output file \"/nonexistent/dir/recorded.yuv\"";
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(errors.find(line), errors.rfind(line));  // one line
}

TEST(RecorderTest, HeldFrameIdIsDeliveredOnce) {
  ModuleLog log;
  SnapshotSim sim("pacing = request\n");
  ASSERT_TRUE(sim.Ready());
  ASSERT_EQ(sim.Command("HOLD 1"), "OK\n");
  auto runner = RunProfile(sim, RecorderProfile(sim.Dir(), 0));
  // Polled every 5 ms: many requests, one frame.
  ASSERT_TRUE(WaitFor([&sim] { return sim.Requests("snapshot frame").size() >= 20; }, kDeadline));
  runner->Signal(SIGINT);
  ASSERT_EQ(runner->Wait(kDeadline), 0) << runner->Stderr();
  EXPECT_EQ(log.Matching("OnMediaFrame").size(), 1u);
  EXPECT_EQ(ReadFile(sim.Dir() + "/recorded.yuv").size(), kFrameSize);
}

// The drawing packages at the first user-data path.
class PackageReceiver {
 public:
  PackageReceiver() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kPath, sizeof address.sun_path - 1);
    ::unlink(kPath);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval timeout{0, 200000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~PackageReceiver() {
    ::close(fd_);
    ::unlink(kPath);
  }
  bool Bound() const { return bound_; }
  // (package type, length) of every package queued.
  std::vector<std::pair<int, int>> Drain() {
    std::vector<std::pair<int, int>> packages;
    unsigned char buffer[65536];
    ssize_t got;
    while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) >= 32) {
      std::int32_t type;
      std::uint16_t total;
      std::memcpy(&type, buffer + 8, 4);
      std::memcpy(&total, buffer + 12, 2);
      packages.emplace_back(type, total);
    }
    return packages;
  }

 private:
  static constexpr const char* kPath = "/var/run/primary.h264UserData.pipe";
  int fd_ = -1;
  bool bound_ = false;
};

TEST(RecorderTest, SendsChangedPrimitivesAndOneEmptyPackageAtTheEnd) {
  const struct {
    int attach;
    size_t drawings;
  } kCases[] = {{1, 5}, {2, 1}};  // moving: every frame; fixed: once
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attach);
    SnapshotSim sim("pacing = request\n");
    ASSERT_TRUE(sim.Ready());
    PackageReceiver receiver;
    ASSERT_TRUE(receiver.Bound());
    auto runner = RunProfile(sim, RecorderProfile(sim.Dir(), 4, c.attach));
    ASSERT_EQ(runner->Wait(kDeadline), 0) << runner->Stderr();
    const auto packages = receiver.Drain();
    ASSERT_EQ(packages.size(), c.drawings + 1);
    for (size_t i = 0; i < packages.size(); ++i) {
      EXPECT_EQ(packages[i].first, 4);  // drawing data
      EXPECT_EQ(packages[i].second == 0, i == packages.size() - 1);
    }
  }
}

TEST(RecorderTest, RecordsTheSimulatedSceneForFfprobe) {
  ModuleLog log;
  SnapshotSim sim("width = 320\nheight = 240\nframe_rate = 10\n");
  ASSERT_TRUE(sim.Ready());
  auto runner = RunProfile(sim, RecorderProfile(sim.Dir(), 20));
  ASSERT_EQ(runner->Wait(kDeadline), 0) << runner->Stderr();
  EXPECT_EQ(log.Matching("OnMediaFrame").size(), 21u);
  ChildProcess probe({"/usr/bin/ffprobe", "-v", "error", "-f", "rawvideo", "-pixel_format", "nv12",
                      "-video_size", "320x240", "-count_frames", "-show_entries",
                      "stream=width,height,nb_read_frames", "-of", "default=noprint_wrappers=1",
                      sim.Dir() + "/recorded.yuv"},
                     {});
  ASSERT_EQ(probe.Wait(kDeadline), 0) << probe.Stderr();
  EXPECT_EQ(probe.Stdout(), "width=320\nheight=240\nnb_read_frames=21\n");
}

}  // namespace
}  // namespace snapshotrecorder
