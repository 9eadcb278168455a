// The ONVIF metadata source in a pipeline, fed through the
// onvif_metadata_streamer target of an in-process broker: documents opened,
// filled byte for byte, closed after a second or on request, cut into
// pieces of "buffer.size" with their marks. Isolated (fixed ipc endpoints).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestLog.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/PluginManager.h"
#include "vmark/core/IpcBroker.h"
#include "vmark/interfaces/onvif_metadata_streamer_initiator.h"

namespace tavik::pemberk {
namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  std::string text;
  bool start, end;
  double time;
  std::uint32_t code;
};
std::mutex g_mutex;
std::vector<Piece> g_pieces;

class Collector : public BasicSinkPlugin {
 public:
  explicit Collector(const IPluginConfiguration& config) : BasicSinkPlugin(config) {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    std::unique_ptr<Buffer> owned(buffer);
    Piece p{std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetLength()),
            buffer->GetMetadata().Contains("startOfDocument"),
            buffer->GetMetadata().Contains("endOfDocument"), buffer->GetTimestamp().ToSeconds(),
            buffer->GetFormat().GetFormat()};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pieces.push_back(p);
  }
};
// Sets the group's "_start" once after `after` ms.
class Resync : public BasicSinkPlugin {
 public:
  Resync(PemberkEnv* env, const IPluginConfiguration& config)
      : BasicSinkPlugin(config),
        comm_(env->AddCommObject(config.GetStringOrDefault("object", ""),
                                 new PemberkEnv::PluginComm())) {
    s_comm = comm_;
  }
  void OnBuffer(const Sink*, Buffer* buffer) override { delete buffer; }
  static inline PemberkEnv::PluginComm* s_comm = nullptr;

 private:
  PemberkEnv::PluginComm* comm_;
};
const PluginManager::PluginAutoRegister kCollector("Collector", &MakePlugin<Collector>);
const PluginManager::PluginAutoRegister kResync("Resync", &MakePlugin<Resync>);

std::vector<Piece> Pieces() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_pieces;
}

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">";
const std::string kClose = "</tt:MetadataStream>";

class OnvifMetadataSrcTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::mkdir("/tmp/sockets", 0755);
    vmark::core::IpcBroker::Instance()->Run(false);
  }
  static void TearDownTestSuite() { vmark::core::IpcBroker::Destroy(); }
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pieces.clear();
  }
  void TearDown() override {
    if (cookie_ != nullptr) {
      vmark_api_onvif_metadata_streamer_initiator_deinit(cookie_);
    }
    if (manager_) {
      manager_->SignalShutdown();
      manager_->WaitForFinish();
      manager_.reset();
    }
  }
  void Start(const std::string& source_keys, const std::string& extra = "") {
    core::IniFile ini;
    std::istringstream in(
        "[pemberk]\nt.pipelines = Meta\n[Meta]\nt.pipeline.head = Source\n"
        "[Source]\nt.plugin.module = pemberk-metadata\nt.plugin.type = OnvifMetadataSrc\n" +
        source_keys + "t.pipeline.next = Collect" + (extra.empty() ? "" : ",Group") +
        "\n[Collect]\nt.plugin.type = Collector\n" + extra);
    ini.LoadFromStream(in);
    manager_ = std::make_unique<PipelineManager>();
    manager_->LoadFromIniFile(ini);
    manager_->PipelinesConstructed();
    manager_->Start();
    ASSERT_EQ(vmark_api_onvif_metadata_streamer_initiator_init(nullptr, &cookie_, 0, nullptr), 0);
    ASSERT_TRUE(WaitFor([] {
      return !vmark::core::IpcBroker::Instance()
                  ->IpcToZmq("onvif_metadata_streamer/onvif_metadata_streamer")
                  .empty();
    }, std::chrono::seconds(10)));
  }
  vmark_core_status Send(const std::string& text) {
    return vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_send(
        cookie_, "onvif_metadata_streamer", text.c_str());
  }

  std::unique_ptr<PipelineManager> manager_;
  void* cookie_ = nullptr;
};

TEST_F(OnvifMetadataSrcTest, FragmentsWithinASecondShareOneDocument) {
  Start("");
  const std::string a = "<tt:Event>one</tt:Event>";
  const std::string b = "<tt:Event>two</tt:Event>";
  ASSERT_EQ(Send(a), 0);
  ASSERT_EQ(Send(b), 0);
  ASSERT_TRUE(WaitFor([] { return !Pieces().empty() && Pieces().back().end; },
                      std::chrono::seconds(5)));
  const std::vector<Piece> p = Pieces();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].text, kHeader);
  EXPECT_TRUE(p[0].start);
  EXPECT_EQ(p[1].text, a);
  EXPECT_EQ(p[2].text, b);
  EXPECT_EQ(p[3].text, kClose);
  EXPECT_TRUE(p[3].end);
  for (const Piece& piece : p) {
    EXPECT_EQ(piece.time, p[0].time);  // the document's opening time
    EXPECT_EQ(piece.code, 0x4154454Du);
  }
  EXPECT_FALSE(p[1].start || p[1].end || p[2].start || p[2].end);
  // The joined document is well-formed XML.
  std::string document;
  for (const Piece& piece : p) {
    document += piece.text;
  }
  std::ofstream("/tmp/metadata-doc.xml") << document;
  EXPECT_EQ(std::system("xmllint --noout /tmp/metadata-doc.xml"), 0);

  // A later fragment opens a new document with its own time.
  ASSERT_EQ(Send(""), 0);  // an empty fragment opens one too
  ASSERT_TRUE(WaitFor([] { return Pieces().size() == 6u; }, std::chrono::seconds(5)));
  const std::vector<Piece> q = Pieces();
  EXPECT_EQ(q[4].text, kHeader);
  EXPECT_EQ(q[5].text, kClose);
  EXPECT_GT(q[4].time, p[0].time);
}

TEST_F(OnvifMetadataSrcTest, SmallBuffersCutEachTextAndMarkItsEnds) {
  test::LogRecorder log({"Source"});
  Start("buffer.size = 50\n");
  ASSERT_EQ(Send(std::string(120, 'x')), 0);
  ASSERT_TRUE(WaitFor([] { return !Pieces().empty() && Pieces().back().end; },
                      std::chrono::seconds(5)));
  const std::vector<Piece> p = Pieces();
  std::vector<std::size_t> sizes;
  for (const Piece& piece : p) {
    sizes.push_back(piece.text.size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 3, 50, 50, 20, 20}));
  EXPECT_TRUE(p[0].start);
  EXPECT_FALSE(p[1].start || p[2].start);
  EXPECT_TRUE(p[6].end);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_FALSE(p[i].end) << i;
  }
  EXPECT_EQ(log.Count("Pushing sub-string of length: 50"), 4);
  EXPECT_EQ(log.Count("Pushing sub-string of length: 3"), 1);
  EXPECT_EQ(log.Count("Pushing sub-string of length: 20"), 1);
}

TEST_F(OnvifMetadataSrcTest, ClosingTagCutSmallMarksItsLastPiece) {
  Start("buffer.size = 8\n");
  ASSERT_EQ(Send("<a/>"), 0);
  ASSERT_TRUE(WaitFor([] { return !Pieces().empty() && Pieces().back().end; },
                      std::chrono::seconds(5)));
  const std::vector<Piece> p = Pieces();
  // 103 bytes of header in 13 pieces, the fragment, 20 bytes of tag in 8, 8
  // and 4.
  ASSERT_EQ(p.size(), 13u + 1u + 3u);
  EXPECT_EQ(p.back().text, "eam>");
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    EXPECT_FALSE(p[i].end) << i;
  }
}

TEST_F(OnvifMetadataSrcTest, ResyncClosesTheOpenDocument) {
  test::LogRecorder log({"Source"});
  Resync::s_comm = nullptr;
  Start("transport.group = meta1\n",
        "[Group]\nt.plugin.type = Resync\nobject = meta1_start\n");
  ASSERT_NE(Resync::s_comm, nullptr);
  // No document open: the request is only reset.
  Resync::s_comm->Set(1);
  ASSERT_TRUE(WaitFor([] { return Resync::s_comm->Get() == 0; }, std::chrono::seconds(3)));
  EXPECT_TRUE(Pieces().empty());
  ASSERT_EQ(Send("<a/>"), 0);
  ASSERT_TRUE(WaitFor([] { return Pieces().size() == 2u; }, std::chrono::seconds(5)));
  Resync::s_comm->Set(1);
  ASSERT_TRUE(WaitFor([] { return Pieces().size() == 3u; }, std::chrono::seconds(5)));
  EXPECT_TRUE(Pieces().back().end);
  EXPECT_EQ(Resync::s_comm->Get(), 0u);
  EXPECT_EQ(log.Count("forced resync"), 2);
}

TEST_F(OnvifMetadataSrcTest, BadBufferSizeFailsTheSource) {
  core::IniFile ini;
  std::istringstream in(
      "[pemberk]\nt.pipelines = Meta\n[Meta]\nt.pipeline.head = Source\n"
      "[Source]\nt.plugin.module = pemberk-metadata\nt.plugin.type = OnvifMetadataSrc\n"
      "buffer.size = 0\nt.pipeline.next = Collect\n[Collect]\nt.plugin.type = Collector\n");
  ini.LoadFromStream(in);
  PipelineManager manager;
  EXPECT_ANY_THROW(manager.LoadFromIniFile(ini));
}

}  // namespace
}  // namespace tavik::pemberk
