// Image source: how many buffers per second, and how fast, the simulated
// chip's pictures reach
//   (a) a bare consumer that takes and gives back buffers on the link API,
//   (b) a counting sink of a real pipeline, through the front end and the
//       "ImageExch" plug-in,
// first with the simulator's unpaced replay (capture as fast as the chain
// takes frames), then paced at 30 frames per second for the latency from
// capture to the consumer, p50 and p99.
//
// Needs the fixed IPC paths: run inside scripts/isolate, from the build tree
// (the broker, the image sensor stand-in and the module are found there):
//   LD_LIBRARY_PATH=build/pemberk-modules
//     scripts/isolate build/bench/image-source-bench [seconds]
// Latency starts at each buffer's capture time stamp, the instant whose
// picture the simulator's ready callback announces: (a) reads it on the
// chip clock, (b) as the front end's wall-clock time of that instant, so
// (b) also carries the front end's time filter.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Chain.h"
#include "PeerProcesses.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/Buffer.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/PluginManager.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/image_sensor_initiator.h"

namespace {

using tavik::platform::chip::ChipInspection;
using Clock = std::chrono::steady_clock;

double WallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Tally {
  std::mutex mutex;
  std::uint64_t buffers = 0;
  std::vector<double> latencies_ms;
  bool measure = false;
  void Add(double latency_ms) {
    std::lock_guard<std::mutex> lock(mutex);
    ++buffers;
    if (measure) {
      latencies_ms.push_back(latency_ms);
    }
  }
  void Reset(bool with_latency) {
    std::lock_guard<std::mutex> lock(mutex);
    buffers = 0;
    latencies_ms.clear();
    measure = with_latency;
  }
  double Percentile(double p) {
    std::lock_guard<std::mutex> lock(mutex);
    if (latencies_ms.empty()) {
      return 0;
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    return latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
  }
};

Tally g_bare;
Tally g_sink;

// (a): wakes on the ready callback, takes every full buffer of the four
// host input links and gives it straight back.
class BareConsumer {
 public:
  static void OnReady(void* context) {
    auto* self = static_cast<BareConsumer*>(context);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->ready_ = true;
    }
    self->wake_.notify_one();
  }
  BareConsumer() : thread_([this] { Run(); }) {}
  ~BareConsumer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return ready_ || quit_; });
        if (quit_) {
          return;
        }
        ready_ = false;
      }
      for (uint32_t link : {0x3000001au, 0x3000001bu}) {
        VIDFrame_BufList list;
        list.count = 77;
        IpcFramesInLink_getFullVideoFrames(link, &list);
        const uint32_t now = ChipInspection::ChipTimeMs();
        for (uint32_t i = 0; i < list.count; ++i) {
          g_bare.Add(static_cast<double>(now - list.frames[i].time_stamp));
          VIDFrame_BufList one;
          one.count = 1;
          one.frames[0] = list.frames[i];
          IpcFramesInLink_putEmptyVideoFrames(link, &one);
        }
      }
      for (uint32_t link : {0x3000001eu, 0x3000001fu}) {
        Bitstream_BufList list;
        list.count = 77;
        IpcBitsInLink_getFullVideoBitStreamBufs(link, &list);
        const uint32_t now = ChipInspection::ChipTimeMs();
        for (uint32_t i = 0; i < list.count; ++i) {
          g_bare.Add(static_cast<double>(now - list.buffers[i]->time_stamp));
          Bitstream_BufList one;
          one.count = 1;
          one.buffers[0] = list.buffers[i];
          IpcBitsInLink_putEmptyVideoBitStreamBufs(link, &one);
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool ready_ = false;
  bool quit_ = false;
  std::thread thread_;
};

// (b): the sink at the end of the pipeline; the buffer's time stamp is the
// wall-clock time of its capture.
class CountingSink : public tavik::pemberk::BasicSinkPlugin {
 public:
  explicit CountingSink(const tavik::pemberk::IPluginConfiguration& config)
      : BasicSinkPlugin(config) {}
  void OnBuffer(const tavik::pemberk::Sink*, tavik::pemberk::Buffer* buffer) override {
    if (buffer->GetLength() > 0) {
      g_sink.Add((WallNow() - buffer->GetTimestamp().ToSeconds()) * 1000);
    }
    delete buffer;
  }
};
const tavik::pemberk::PluginManager::PluginAutoRegister kCounting(
    "CountingSink", &tavik::pemberk::MakePlugin<CountingSink>);

// The front end's default streams at 640 x 480: H.264, two JPEG, raw frames.
chiptest::ChainSetup Setup() {
  chiptest::ChainSetup s;
  s.callback = &BareConsumer::OnReady;
  s.streams[0] = {7, 100, 640, 480, 1, 2000000, 2000000, 30, 30};
  s.streams[1] = {24, 100, 640, 480, 1};
  s.streams[2] = {24, 100, 320, 240, 15};
  s.streams[3] = {0, 0, 320, 240, 3};
  s.streams[4] = {0, 0, 640, 480, 15};
  return s;
}

void RunBare(bool unpaced, int seconds, bool latency, double& rate) {
  ChipInspection::SetUnpaced(unpaced);
  BareConsumer consumer;
  chiptest::ChainSetup s = Setup();
  s.context = &consumer;
  const chiptest::Chain chain = chiptest::StandardChain(s);
  System_init();
  System_linkControl(0x2000004e, 0xa000, nullptr, 0, 1);
  for (const auto& [id, record] : chain) {
    System_linkCreate(id, const_cast<uint8_t*>(record.data()), static_cast<uint32_t>(record.size()));
    if (id == 0x2000003a) {
      System_linkControl(id, 0x1000, nullptr, 0, 1);
    }
  }
  for (uint32_t id : chiptest::kStandardStart) {
    System_linkStart(id);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  g_bare.Reset(latency);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  rate = g_bare.buffers / std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& [id, record] : chain) {
    System_linkStop(id);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    System_linkDelete(it->first);
  }
  System_deInit();
}

void RunPipeline(bool unpaced, int seconds, bool latency, double& rate) {
  ChipInspection::SetUnpaced(unpaced);
  tavik::core::IniFile ini;
  std::istringstream description(
      "[pemberk]\nt.pipelines = Live\n[Live]\nt.pipeline.head = Source\n"
      "[Source]\nt.plugin.module = pemberk-imagesrc\nt.plugin.type = ImageExch\n"
      "t.pipeline.next.record.video = Count\nt.pipeline.next.view.jpeg = Count\n"
      "t.pipeline.next.service.jpeg = Count\nt.pipeline.next.yuv.yuv = Count\n"
      "t.pipeline.next.snapshot.jpeg = Count\n[Count]\nt.plugin.type = CountingSink\n");
  ini.LoadFromStream(description);
  auto manager = std::make_unique<tavik::pemberk::PipelineManager>();
  manager->LoadFromIniFile(ini);
  manager->PipelinesConstructed();
  manager->Start();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  g_sink.Reset(latency);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  rate = g_sink.buffers / std::chrono::duration<double>(Clock::now() - start).count();
  manager->SignalShutdown();
  manager->WaitForFinish();
  manager.reset();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string sensor = "/tmp/image-source-bench-sensor.ini";
  std::ofstream(sensor) << "[sensor]\nwidth = 640\nheight = 480\nframe_rate_milli_hz = 30000\n"
                           "[scene]\nseed = 5\nobjects = 3\n";
  setenv("TAVIK_SENSOR_INI", sensor.c_str(), 1);
  // The front end also captures audio: from the simulated codec.
  setenv("ALSA_CONFIG_PATH", BENCH_ALSA_CONFIG, 1);
  setenv("TAVIK_CODEC_DIR", "/tmp", 1);
  const std::string settings = "/tmp/image-source-bench-settings.ini";
  std::ofstream(settings) << "";
  setenv(tavik::settings::TavikSettingsClient::kLocalFileVariable, settings.c_str(), 1);
  if (vmark_core_settings_init("pemberk") != 0) {
    std::fprintf(stderr, "cannot open the settings store (run inside scripts/isolate)\n");
    return 1;
  }
  vmark::test::BrokerProcess broker;
  if (!broker.Start(BENCH_BROKER_PROGRAM)) {
    std::fprintf(stderr, "the broker did not start\n");
    return 1;
  }
  pid_t sensor_pid = -1;
  char* sensor_argv[] = {const_cast<char*>(BENCH_IMAGE_SENSOR_SIM), nullptr};
  posix_spawn(&sensor_pid, BENCH_IMAGE_SENSOR_SIM, nullptr, nullptr, sensor_argv, environ);
  void* initiator = nullptr;
  vmark_api_image_sensor_initiator_init(nullptr, &initiator, 0, nullptr);
  for (int i = 0; i < 100; ++i) {
    unsigned w = 0, h = 0;
    if (vmark_api_image_sensor_get_dimensions_send_with_timeout(initiator, "image_sensor", 200, 0,
                                                                &w, &h) == 0) {
      break;
    }
  }
  vmark_api_image_sensor_initiator_deinit(initiator);

  double bare = 0, pipeline = 0;
  RunBare(true, seconds, false, bare);
  RunPipeline(true, seconds, false, pipeline);
  std::printf("unpaced replay, %d s each:\n", seconds);
  std::printf("  (a) bare link-API consumer      %10.1f buffers/s\n", bare);
  std::printf("  (b) front end + ImageExch sink  %10.1f buffers/s\n", pipeline);
  std::printf("  (b)/(a)                         %10.3f\n", bare > 0 ? pipeline / bare : 0.0);

  RunBare(false, seconds, true, bare);
  const double a50 = g_bare.Percentile(0.5), a99 = g_bare.Percentile(0.99);
  RunPipeline(false, seconds, true, pipeline);
  const double b50 = g_sink.Percentile(0.5), b99 = g_sink.Percentile(0.99);
  std::printf("paced at 30 fps, latency from capture:\n");
  std::printf("  (a) bare consumer   p50 %8.2f ms  p99 %8.2f ms  (%.1f buffers/s)\n", a50, a99,
              bare);
  std::printf("  (b) sink OnBuffer   p50 %8.2f ms  p99 %8.2f ms  (%.1f buffers/s)\n", b50, b99,
              pipeline);
  std::printf("  (b)/(a)             p50 %8.3f     p99 %8.3f\n", a50 > 0 ? b50 / a50 : 0.0,
              a99 > 0 ? b99 / a99 : 0.0);

  if (sensor_pid > 0) {
    kill(sensor_pid, SIGTERM);
    waitpid(sensor_pid, nullptr, 0);
  }
  vmark_core_settings_deinit();
  return 0;
}
