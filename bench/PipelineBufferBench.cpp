// Pipeline buffer passing: a source pushes pool buffers through an identity
// filter and a queue to three sinks that read the first and last byte, under
// the PipelineManager, for buffers of 1500 bytes, 64 KiB and 1 MiB. Prints
// per size the buffers and bytes per second each sink receives, the memcpy
// bandwidth for that size in the same run, their ratio and the cost of one
// buffer per hop.
//
//   pipeline-buffer-bench [scale]   scale multiplies the buffer counts (1)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tavik/core/BufferPoolAllocator.h"
#include "tavik/core/IniFile.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PipelineManager.h"
#include "tavik/pemberk/PluginManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavik::pemberk::Buffer;
using tavik::pemberk::IPluginConfiguration;
using tavik::pemberk::PemberkEnv;

constexpr int kSinks = 3;
// Plug-ins a buffer passes after the source: identity, queue, each sink.
constexpr int kHops = 2 + kSinks;

std::atomic<long> g_received{0};
std::atomic<unsigned> g_checksum{0};

// "count" buffers of "size" bytes from a pool of 64, first and last byte set.
class BenchSource : public tavik::pemberk::BasicSourcePlugin {
 public:
  BenchSource(PemberkEnv* env, const IPluginConfiguration& config)
      : BasicSourcePlugin(config),
        size_(static_cast<unsigned>(config.GetIntOrDefault("size", 1500))),
        remaining_(config.GetIntOrDefault("count", 1000)) {
    pool_ = env->AddPrivateAllocator(
        new tavik::core::BufferPoolAllocator(env->GetDefaultAllocator(4), 64, size_, true));
  }
  bool OnGenerateBuffer(tavik::osa::TimeStruct&) override {
    if (remaining_-- <= 0) {
      return false;
    }
    auto* buffer = new Buffer(pool_->Allocate(size_));
    unsigned char* data = buffer->GetDataForWrite();
    data[0] = static_cast<unsigned char>(remaining_);
    data[size_ - 1] = static_cast<unsigned char>(remaining_ >> 8);
    GetSource()->PushBuffer(buffer);
    return true;
  }

 private:
  unsigned size_;
  int remaining_;
  tavik::core::IMemoryAllocator* pool_;
};

class BenchSink : public tavik::pemberk::BasicSinkPlugin {
 public:
  explicit BenchSink(const IPluginConfiguration& config) : BasicSinkPlugin(config) {}
  void OnBuffer(const tavik::pemberk::Sink*, Buffer* buffer) override {
    const unsigned char* data = buffer->GetData();
    g_checksum += data[0] + data[buffer->GetLength() - 1];
    delete buffer;
    ++g_received;
  }
};

std::string Description(unsigned size, int count) {
  std::string text =
      "[pemberk]\nt.pipelines = Bench\n"
      "[Bench]\nt.pipeline.head = Source\nthread.stack.bytes = 0x20000\n"
      "[Source]\nt.plugin.type = BenchSource\nsize = " +
      std::to_string(size) + "\ncount = " + std::to_string(count) +
      "\nt.pipeline.next = Identity\n"
      "[Identity]\nt.plugin.type = IdentityPlugin\nt.pipeline.next = Queue\n"
      "[Queue]\nt.plugin.type = QueuePlugin\nqueue.length = 500\nt.pipeline.next = ";
  for (int i = 0; i < kSinks; ++i) {
    text += (i > 0 ? "," : "") + std::string("Sink") + std::to_string(i);
  }
  text += "\n";
  for (int i = 0; i < kSinks; ++i) {
    text += "[Sink" + std::to_string(i) + "]\nt.plugin.type = BenchSink\n";
  }
  return text;
}

// Seconds for `count` buffers through the pipeline, until every sink has
// received them all.
double RunPipeline(unsigned size, int count) {
  tavik::core::IniFile ini;
  ini.LoadFromString(Description(size, count));
  g_received = 0;
  tavik::pemberk::PipelineManager manager;
  manager.LoadFromIniFile(ini);
  manager.PipelinesConstructed();
  const auto start = Clock::now();
  manager.Start();
  while (g_received < static_cast<long>(count) * kSinks) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto end = Clock::now();
  manager.WaitForFinish();
  return std::chrono::duration<double>(end - start).count();
}

// memcpy bytes per second for blocks of `size`, `count` copies.
double MemcpyBandwidth(unsigned size, int count) {
  std::vector<unsigned char> from(size, 1);
  std::vector<unsigned char> to(size);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    from[0] = static_cast<unsigned char>(i);
    std::memcpy(to.data(), from.data(), size);
    g_checksum += to[size - 1];
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(size) * count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // The pipeline environment's settings client reads no server here.
  setenv("TAVIK_SETTINGS_LOCALFILE", "", 0);
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  tavik::pemberk::PluginManager::RegisterPlugin("BenchSource",
                                                &tavik::pemberk::MakePlugin<BenchSource>);
  tavik::pemberk::PluginManager::RegisterPlugin("BenchSink",
                                                &tavik::pemberk::MakePlugin<BenchSink>);

  const struct {
    unsigned size;
    int count;
  } kSizes[] = {{1500, 200000}, {64 * 1024, 50000}, {1024 * 1024, 5000}};
  std::printf("%10s %10s %14s %16s %16s %10s %14s\n", "size", "buffers", "buffers/s/sink",
              "bytes/s/sink", "memcpy bytes/s", "ratio", "ns/buffer/hop");
  for (const auto& s : kSizes) {
    const int count = std::max(1, static_cast<int>(s.count * scale));
    const double seconds = RunPipeline(s.size, count);
    const double buffers_per_second = count / seconds;
    const double bytes_per_second = buffers_per_second * s.size;
    const double memcpy_per_second = MemcpyBandwidth(s.size, count);
    std::printf("%10u %10d %14.0f %16.3e %16.3e %10.2f %14.1f\n", s.size, count, buffers_per_second,
                bytes_per_second, memcpy_per_second, bytes_per_second / memcpy_per_second,
                seconds * 1e9 / count / kHops);
  }
  std::printf("(checksum %u)\n", g_checksum.load());
  return 0;
}
