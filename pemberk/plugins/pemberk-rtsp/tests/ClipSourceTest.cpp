// The test clip source module in a real pipeline: each unit of an
// ffmpeg- or cjpeg-made clip in its own buffer, described, stamped, paced
// and looped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "Process.h"
#include "StreamerTestSupport.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/PluginManager.h"

namespace tavik::pemberk {
namespace {

namespace fs = std::filesystem;
using vmark::rtp::testing::ReadFile;
using vmark::rtp::testing::RunCommand;

struct Seen {
  std::string bytes;
  std::uint32_t format = 0;
  std::map<std::string, int> properties;
  std::uint64_t time_us = 0;
};

std::mutex seen_mutex;
std::vector<Seen> seen;  // Guarded by seen_mutex.

// Keeps every buffer it receives.
class ClipRecorder : public BasicSinkPlugin {
 public:
  explicit ClipRecorder(const IPluginConfiguration& config) : BasicSinkPlugin(config) {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    Seen s;
    s.bytes.assign(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetLength());
    s.format = buffer->GetFormat().GetFormat();
    for (const char* name : {"width", "height", "Bits", "Channels", "Samples"}) {
      int value = 0;
      if (buffer->GetFormat().Get(name, value)) {
        s.properties[name] = value;
      }
    }
    s.time_us = buffer->GetTimestamp().CombinedMicroseconds();
    delete buffer;
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back(std::move(s));
  }
};

[[maybe_unused]] const PluginManager::PluginAutoRegister kRecorder("ClipRecorder",
                                                                   &MakePlugin<ClipRecorder>);

class ClipSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/clip-source-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.clear();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::vector<Seen> Run(const std::string& clip_keys) {
    core::IniFile ini;
    ini.LoadFromString(
        "[pemberk]\nt.pipelines = P\n[P]\nt.pipeline.head = Clip\n"
        "[Clip]\nt.plugin.module = pemberk-clipsource\nt.plugin.type = ClipSource\nloops = 2\n" +
        clip_keys + "t.pipeline.next = Rec\n[Rec]\nt.plugin.type = ClipRecorder\n");
    PipelineManager manager;
    manager.LoadFromIniFile(ini);
    manager.PipelinesConstructed();
    manager.Start();
    manager.WaitForFinish();
    std::lock_guard<std::mutex> lock(seen_mutex);
    return seen;
  }

  std::string dir_;
};

std::uint32_t Code(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

TEST_F(ClipSourceTest, EachUnitOfAClipInItsOwnBufferPacedAndLooped) {
  ASSERT_EQ(RunCommand({"ffmpeg",
                        "-y",
                        "-nostdin",
                        "-loglevel",
                        "error",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=size=160x120:rate=25",
                        "-frames:v",
                        "6",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-x264-params",
                        "aud=1:keyint=3",
                        "-f",
                        "h264",
                        Path("clip.h264")}),
            0);
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=25", "-frames:v", "3", Path("f%d.ppm")}),
            0);
  std::string jpegs;
  for (int i = 1; i <= 3; ++i) {
    const std::string jpg = Path("f" + std::to_string(i) + ".jpg");
    ASSERT_EQ(RunCommand({"cjpeg", "-outfile", jpg, Path("f" + std::to_string(i) + ".ppm")}), 0);
    jpegs += ReadFile(jpg);
  }
  std::ofstream(Path("clip.jpg"), std::ios::binary) << jpegs;
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=sample_rate=8000", "-t", "0.1", "-f", "mulaw", Path("clip.ulaw")}),
            0);
  ASSERT_EQ(RunCommand({"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=sample_rate=16000", "-t", "0.1", "-f", "s16be", Path("clip.l16")}),
            0);
  const struct {
    const char* keys;
    const char* file;
    const char* code;
    std::size_t units;
    std::map<std::string, int> properties;
    std::uint64_t step_us;
  } kCases[] = {
      {"clip.format = H264\nwidth = 160\nheight = 120\n",
       "clip.h264",
       "H264",
       6,
       {{"width", 160}, {"height", 120}},
       40000},
      {"clip.format = JPEG\nframe.rate = 50\n",
       "clip.jpg",
       "JPEG",
       3,
       {{"width", 320}, {"height", 240}},
       20000},
      {"clip.format = PCMU\n",
       "clip.ulaw",
       "PCMU",
       5,
       {{"Bits", 8}, {"Channels", 1}, {"Samples", 8000}},
       20000},
      {"clip.format = L16\nsample.rate = 16000\n",
       "clip.l16",
       "L16 ",
       5,
       {{"Bits", 16}, {"Channels", 1}, {"Samples", 16000}},
       20000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    {
      std::lock_guard<std::mutex> lock(seen_mutex);
      seen.clear();
    }
    const auto got = Run(std::string(c.keys) + "clip.file = " + Path(c.file) + "\n");
    ASSERT_EQ(got.size(), 2 * c.units);
    std::string first_pass;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].format, Code(c.code));
      EXPECT_EQ(got[i].properties, c.properties);
      EXPECT_EQ(got[i].bytes, got[i % c.units].bytes);
      if (i < c.units) {
        first_pass += got[i].bytes;
      }
      if (i > 0) {
        // Paced: never early by more than a little scheduling slack.
        EXPECT_GE(got[i].time_us - got[i - 1].time_us, c.step_us - 5000) << i;
      }
    }
    EXPECT_EQ(first_pass, ReadFile(Path(c.file)));
    EXPECT_GT(got.front().time_us, 1600000000ull * 1000000) << "wall-clock time";
  }
}

TEST_F(ClipSourceTest, AClipThatCannotBeReadFailsThePipeline) {
  std::ofstream(Path("empty.h264")) << "no units here";
  for (const std::string& keys : {"clip.file = " + Path("missing") + "\n",
                                  "clip.format = H264\nclip.file = " + Path("empty.h264") + "\n"}) {
    SCOPED_TRACE(keys);
    EXPECT_ANY_THROW(Run(keys));
  }
}

}  // namespace
}  // namespace tavik::pemberk
