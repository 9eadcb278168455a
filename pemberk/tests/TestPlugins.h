#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/StandardHeapMemoryHandle.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"
#include "tavik/pemberk/BasicFilterPlugin.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/MultiOutputFilterPlugin.h"
#include "tavik/pemberk/PemberkModule.h"
#include "tavik/pemberk/PluginManager.h"

// Built-in plug-in types the pipeline tests register, and what they saw.
namespace tavik::pemberk::testing {

// Every event the test plug-ins report, by plug-in name. Thread-safe.
class Journal {
 public:
  static Journal& Get() {
    static Journal journal;
    return journal;
  }
  void Add(const std::string& plugin, const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_[plugin].push_back(event);
    order_.push_back(plugin + ":" + event);
  }
  std::vector<std::string> Events(const std::string& plugin) {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_[plugin];
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    order_.clear();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> events_;
  std::vector<std::string> order_;
};

inline int NumberOf(const Buffer* buffer) {
  int number = 0;
  std::memcpy(&number, buffer->GetData(), sizeof number);
  return number;
}

inline Buffer* NumberedBuffer(int number) {
  auto* buffer = new Buffer(new core::StandardHeapMemoryHandle(sizeof number));
  std::memcpy(buffer->GetDataForWrite(), &number, sizeof number);
  return buffer;
}

// "count" numbered buffers, one per cycle, asking for "interval.us" and
// spending "work.us" per cycle; journals "created", "constructed", "gen" and
// "deleted".
class TestSource : public BasicSourcePlugin {
 public:
  explicit TestSource(const IPluginConfiguration& config)
      : BasicSourcePlugin(config),
        count_(config.GetIntOrDefault("count", 3)),
        interval_us_(config.GetIntOrDefault("interval.us", 0)),
        work_us_(config.GetIntOrDefault("work.us", 0)),
        fail_constructed_(config.GetIntOrDefault("fail.constructed", 0) != 0) {
    Journal::Get().Add(GetName(), "created");
  }
  ~TestSource() override { Journal::Get().Add(GetName(), "deleted"); }
  void PipelinesConstructed() override {
    Journal::Get().Add(GetName(), "constructed");
    if (fail_constructed_) {
      throw osa::Exception("not ready");
    }
  }
  bool OnGenerateBuffer(osa::TimeStruct& delay) override {
    if (count_ >= 0 && next_ >= count_) {
      return false;
    }
    if (next_ == 0) {
      if (osa::Thread* thread = osa::Thread::CurrentThread::ThreadPtr()) {
        Journal::Get().Add(GetName() + "#thread", thread->GetName());
      }
    }
    Journal::Get().Add(GetName(), "gen");
    if (work_us_ > 0) {
      osa::Thread::CurrentThread::MicroSleep(static_cast<unsigned>(work_us_));
    }
    GetSource()->PushBuffer(NumberedBuffer(next_++));
    delay = osa::TimeStruct(0, static_cast<unsigned>(interval_us_));
    return true;
  }

 private:
  int count_;
  int interval_us_;
  int work_us_;
  bool fail_constructed_;
  int next_ = 0;
};

// Journals "<number>" per buffer; throws "throw.text" at number "throw.at"
// (from 1; 0 never).
class TestSink : public BasicSinkPlugin {
 public:
  explicit TestSink(const IPluginConfiguration& config)
      : BasicSinkPlugin(config),
        throw_at_(config.GetIntOrDefault("throw.at", 0)),
        throw_text_(config.GetStringOrDefault("throw.text", "TestSink failed")) {
    Journal::Get().Add(GetName(), "created");
  }
  ~TestSink() override { Journal::Get().Add(GetName(), "deleted"); }
  void PipelinesConstructed() override { Journal::Get().Add(GetName(), "constructed"); }
  void OnBuffer(const Sink*, Buffer* buffer) override {
    const int number = NumberOf(buffer);
    delete buffer;
    if (throw_at_ > 0 && number + 1 >= throw_at_) {
      throw osa::Exception(throw_text_);
    }
    Journal::Get().Add(GetName(), std::to_string(number));
  }

 private:
  int throw_at_;
  std::string throw_text_;
};

class TestFilter : public BasicFilterPlugin {
 public:
  explicit TestFilter(const IPluginConfiguration& config) : BasicFilterPlugin(config) {
    Journal::Get().Add(GetName(), "created");
  }
  ~TestFilter() override { Journal::Get().Add(GetName(), "deleted"); }
  void PipelinesConstructed() override { Journal::Get().Add(GetName(), "constructed"); }
  void OnBuffer(const Sink*, Buffer* buffer) override { GetSource()->PushBuffer(buffer); }
};

// Outputs "source0" and "source1": even numbers to the first, odd to the
// second.
class TestSplitter : public MultiOutputFilterPlugin {
 public:
  explicit TestSplitter(const IPluginConfiguration& config) : MultiOutputFilterPlugin(config) {
    CreateSource("source0");
    CreateSource("source1");
    Journal::Get().Add(GetName(), "created");
  }
  ~TestSplitter() override { Journal::Get().Add(GetName(), "deleted"); }
  void OnBuffer(const Sink*, Buffer* buffer) override {
    GetSource(NumberOf(buffer) % 2 == 0 ? "source0" : "source1")->PushBuffer(buffer);
  }
};

// Registers the types above once per test program.
inline void RegisterTestPlugins() {
  static const bool registered = [] {
    PluginManager::RegisterPlugin("TestSource", &MakePlugin<TestSource>);
    PluginManager::RegisterPlugin("TestSink", &MakePlugin<TestSink>);
    PluginManager::RegisterPlugin("TestFilter", &MakePlugin<TestFilter>);
    PluginManager::RegisterPlugin("TestSplitter", &MakePlugin<TestSplitter>);
    return true;
  }();
  (void)registered;
}

}  // namespace tavik::pemberk::testing
