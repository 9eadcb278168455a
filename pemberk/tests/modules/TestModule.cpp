// A plug-in module for tests: "Counter" pushes numbered buffers, "Printer"
// writes each number to standard output and can be told to fail.

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tavik/osa/Exception.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/PemberkModule.h"

namespace {

using tavik::pemberk::Buffer;
using tavik::pemberk::IPluginConfiguration;
using tavik::pemberk::PemberkEnv;

// "count" buffers (-1: without end) of "size" bytes, the first four holding
// the buffer's number, one every "interval.ms".
class Counter : public tavik::pemberk::BasicSourcePlugin {
 public:
  Counter(PemberkEnv* env, const IPluginConfiguration& config)
      : BasicSourcePlugin(config),
        env_(env),
        count_(config.GetIntOrDefault("count", 3)),
        interval_ms_(config.GetIntOrDefault("interval.ms", 0)),
        size_(static_cast<unsigned>(config.GetIntOrDefault("size", 4))) {}

  bool OnGenerateBuffer(tavik::osa::TimeStruct& delay) override {
    if (count_ >= 0 && next_ >= count_) {
      return false;
    }
    auto* buffer = new Buffer(env_->GetDefaultAllocator(4)->Allocate(size_));
    std::memcpy(buffer->GetDataForWrite(), &next_, sizeof next_);
    ++next_;
    GetSource()->PushBuffer(buffer);
    delay = tavik::osa::TimeStruct(0, static_cast<unsigned>(interval_ms_) * 1000);
    return true;
  }

 private:
  PemberkEnv* env_;
  int count_;
  int interval_ms_;
  unsigned size_;
  int next_ = 0;
};

// Prints "<name> <number>" per buffer; throws at number "throw.at" (from 1;
// 0 never).
class Printer : public tavik::pemberk::BasicSinkPlugin {
 public:
  explicit Printer(const IPluginConfiguration& config)
      : BasicSinkPlugin(config), throw_at_(config.GetIntOrDefault("throw.at", 0)) {}

  void OnBuffer(const tavik::pemberk::Sink*, Buffer* buffer) override {
    int number = 0;
    std::memcpy(&number, buffer->GetData(), sizeof number);
    delete buffer;
    if (throw_at_ > 0 && number + 1 >= throw_at_) {
      throw tavik::osa::Exception("Printer failed at %d", number);
    }
    std::printf("%s %d\n", GetName().c_str(), number);
    std::fflush(stdout);
  }

 private:
  int throw_at_;
};

}  // namespace

PEMBERK_MODULE_DEFINITION();
PEMBERK_PLUGIN_FACTORY(Counter, Counter);
PEMBERK_PLUGIN_FACTORY(Printer, Printer);

// Factories that fail the two ways a module's factory can.
extern "C" __attribute__((visibility("default"))) tavik::pemberk::PipelinePlugin*
PemberkCreatePlugin__Thrower(PemberkEnv*, const IPluginConfiguration&) {
  throw std::runtime_error("no camera");
}

extern "C" __attribute__((visibility("default"))) tavik::pemberk::PipelinePlugin*
PemberkCreatePlugin__Nothing(PemberkEnv*, const IPluginConfiguration&) {
  return nullptr;
}
