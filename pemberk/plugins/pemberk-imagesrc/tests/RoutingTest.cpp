// How the image source routes what the front end delivers, with records put
// straight into the stream interfaces of a front end without a chip
// (consumer mode): JPEG to both outputs, the marker record to every output,
// audio format codes mapped, unknown codes and oversized records kept out.
// Isolated (no system bus, the fixed settings paths).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "TestLog.h"
#include "imagelink/image_exchange.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/PluginManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/core/Settings.h"

namespace tavik::pemberk {
namespace {

struct Got {
  std::uint32_t code;
  std::uint32_t length;
  const unsigned char* data;
  std::map<std::string, int> props;
};
std::mutex g_mutex;
std::map<std::string, std::vector<Got>> g_got;

class Keeper : public BasicSinkPlugin {
 public:
  explicit Keeper(const IPluginConfiguration& config) : BasicSinkPlugin(config) {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    std::unique_ptr<Buffer> owned(buffer);
    Got g{buffer->GetFormat().GetFormat(), buffer->GetLength(), buffer->GetData(), {}};
    for (const char* name : {"width", "height", "bitrate", "Bits", "Channels", "Samples"}) {
      int v = 0;
      if (buffer->GetFormat().Get(name, v)) {
        g.props[name] = v;
      }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_got[GetName()].push_back(g);
  }
};
const PluginManager::PluginAutoRegister kKeeper("Keeper", &MakePlugin<Keeper>);

std::size_t Count(const std::string& sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_got[sink].size();
}

TEST(RoutingTest, RecordsReachTheirOutputsByFormat) {
  std::ofstream("/tmp/routing-settings.ini") << "";
  setenv(settings::TavikSettingsClient::kLocalFileVariable, "/tmp/routing-settings.ini", 1);
  ASSERT_EQ(vmark_core_settings_init("imagesrc-routing"), 0);
  // The front end without a chip: init_pipeline keeps this object.
  StreamInterface* view = init_image_exchange_lib(1);
  StreamInterface* audio = init_image_exchange_lib(5);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(audio, nullptr);
  test::LogRecorder log({"Source"});

  core::IniFile ini;
  std::istringstream in(
      "[pemberk]\nt.pipelines = P\n[P]\nt.pipeline.head = Source\n"
      "[Source]\nt.plugin.module = pemberk-imagesrc\nt.plugin.type = ImageExch\n"
      "service.thread.priority = 0\n"
      "t.pipeline.next.view.jpeg = Jpeg\nt.pipeline.next.view.video = Video\n"
      "t.pipeline.next.audio.audio = Audio\n"
      "[Jpeg]\nt.plugin.type = Keeper\n[Video]\nt.plugin.type = Keeper\n"
      "[Audio]\nt.plugin.type = Keeper\n");
  ini.LoadFromStream(in);
  auto manager = std::make_unique<PipelineManager>();
  manager->LoadFromIniFile(ini);
  manager->PipelinesConstructed();
  manager->Start();

  static unsigned char data[64];
  for (unsigned i = 0; i < sizeof data; ++i) {
    data[i] = static_cast<unsigned char>(i);
  }
  auto record = [&](image_data_type code, int size, int capacity) {
    _image_buffer r{};
    r.data_type = code;
    r.data_addr = data;
    r.buf_addr = data;
    r.buf_size = capacity;
    r.data_size = size;
    r.width = 1;  // audio: one channel in the width and height word
    r.height = 0;
    r.pitch = 8000;
    r.bits_per_sample = 16;
    r.wall_timestamp = {1700000000, 5};
    return r;
  };
  const _image_buffer jpeg = record(IMAGELINK_FOURCC('J', 'P', 'E', 'G'), 10, 64);
  const _image_buffer marker = record(0, 0, 0);
  const _image_buffer unknown = record(IMAGELINK_FOURCC('U', 'N', 'K', 'N'), 10, 64);
  const _image_buffer oversized = record(IMAGELINK_FOURCC('J', 'P', 'E', 'G'), 65, 64);
  const _image_buffer l16 = record(IMAGELINK_FOURCC('P', '1', '6', 'B'), 32, 64);
  const _image_buffer pcm8 = record(IMAGELINK_FOURCC('P', 'C', 'M', '8'), 32, 64);
  view->sendBuffer(&unknown);
  view->sendBuffer(&oversized);
  view->sendBuffer(&jpeg);
  view->sendBuffer(&marker);
  audio->sendBuffer(&pcm8);
  audio->sendBuffer(&l16);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((Count("Jpeg") < 2 || Count("Video") < 2 || Count("Audio") < 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  manager->SignalShutdown();
  manager->WaitForFinish();
  manager.reset();

  std::lock_guard<std::mutex> lock(g_mutex);
  for (const char* sink : {"Jpeg", "Video"}) {
    SCOPED_TRACE(sink);
    const std::vector<Got>& got = g_got[sink];
    ASSERT_EQ(got.size(), 2u);  // the JPEG picture, then the marker
    EXPECT_EQ(got[0].code, IMAGELINK_FOURCC('J', 'P', 'E', 'G'));
    EXPECT_EQ(got[0].length, 10u);
    EXPECT_EQ(got[0].data, data);  // not copied
    EXPECT_EQ(got[0].props.at("width"), 1);
    EXPECT_EQ(got[1].code, 0u);
    EXPECT_EQ(got[1].length, 0u);
  }
  const std::vector<Got>& sound = g_got["Audio"];
  ASSERT_EQ(sound.size(), 1u);  // "PCM8" went straight back
  EXPECT_EQ(sound[0].code, IMAGELINK_FOURCC('L', '1', '6', ' '));
  EXPECT_EQ(sound[0].props.at("Bits"), 16);
  EXPECT_EQ(sound[0].props.at("Channels"), 1);
  EXPECT_EQ(sound[0].props.at("Samples"), 8000);
  EXPECT_EQ(sound[0].props.count("width"), 0u);
  EXPECT_TRUE(log.Contains("holds 65 bytes in a buffer of 64"));
  vmark_core_settings_deinit();
}

}  // namespace
}  // namespace tavik::pemberk
