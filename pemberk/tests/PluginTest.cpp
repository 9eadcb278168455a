#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tavik/pemberk/BasicFilterPlugin.h"
#include "tavik/pemberk/BasicSinkPlugin.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/pemberk/MultiOutputFilterPlugin.h"
#include "tavik/pemberk/MultiOutputSourcePlugin.h"

namespace tavik::pemberk {
namespace {

using testing::CountingHandle;
using testing::ExceptionText;
using testing::LogCapture;

class Counter : public BasicSourcePlugin {
 public:
  explicit Counter(const char* name, int* deleted = nullptr)
      : BasicSourcePlugin(name), deleted_(deleted) {}
  ~Counter() override {
    if (deleted_ != nullptr) {
      ++*deleted_;
    }
  }
  bool OnGenerateBuffer(osa::TimeStruct& delay) override {
    GetSource()->PushBuffer(new Buffer(new CountingHandle(8, &destroyed)));
    delay = osa::TimeStruct(0, 1000);
    return ++generated < 2;
  }
  std::atomic<int> destroyed{0};
  int generated = 0;

 private:
  int* deleted_;
};

class Collector : public BasicSinkPlugin {
 public:
  explicit Collector(const char* name) : BasicSinkPlugin(name) {}
  void OnBuffer(const Sink*, Buffer* buffer) override { received.emplace_back(buffer); }
  std::vector<std::unique_ptr<Buffer>> received;
};

class Doubler : public BasicFilterPlugin {
 public:
  explicit Doubler(const IPluginConfiguration& config) : BasicFilterPlugin(config) {}
  void OnBuffer(const Sink*, Buffer* buffer) override {
    GetSource()->PushBuffer(buffer->Duplicate());
    GetSource()->PushBuffer(buffer);
  }
};

class AV : public MultiOutputSourcePlugin {
 public:
  explicit AV(const char* name) : MultiOutputSourcePlugin(name) {
    CreateSource("video");
    CreateSource("audio");
  }
  bool OnGenerateBuffer(osa::TimeStruct&) override { return false; }
};

class Splitter : public MultiOutputFilterPlugin {
 public:
  explicit Splitter(const char* name) : MultiOutputFilterPlugin(name) { CreateSource("out"); }
  void OnBuffer(const Sink*, Buffer* buffer) override { GetSource("out")->PushBuffer(buffer); }
};

TEST(PluginTest, SourceGeneratesThroughAFilterIntoASink) {
  Counter counter("counter");
  Doubler doubler(DefaultPluginConfiguration("doubler"));
  Collector collector("collector");
  counter.ConnectToSink(doubler.GetSink());
  doubler.ConnectToSink(collector.GetSink());
  osa::TimeStruct delay;
  EXPECT_TRUE(counter.GenerateBuffer(delay));
  EXPECT_EQ(delay, osa::TimeStruct(0, 1000));
  EXPECT_FALSE(counter.GenerateBuffer(delay));
  EXPECT_EQ(collector.received.size(), 4u);
  EXPECT_EQ(doubler.GetName(), "doubler");

  EXPECT_TRUE(doubler.DisconnectSink(collector.GetSink()));
  EXPECT_FALSE(doubler.DisconnectSink(collector.GetSink()));
  EXPECT_TRUE(counter.DisconnectSink(doubler.GetSink()));
  collector.received.clear();
  EXPECT_EQ(counter.destroyed, 2);
}

TEST(PluginTest, ConnectionsInTheWrongFormAndMissingHandlers) {
  LogCapture log;
  Counter counter("counter");
  Collector collector("collector");
  AV av("av");
  Splitter splitter("splitter");

  EXPECT_EQ(counter.GetSink(), nullptr);
  EXPECT_TRUE(log.Contains(
      "Attempt to get sink \"default\" from a plugin that doesn't implement IGetSinkHandler"));
  EXPECT_EQ(ExceptionText([&] { counter.ConnectToSink("x", collector.GetSink()); }),
            "counter: Named sources are not supported by this plugin");
  EXPECT_TRUE(log.Contains("Named sources are not supported by this plugin"));

  EXPECT_EQ(ExceptionText([&] { collector.ConnectToSink(collector.GetSink()); }),
            "Unable to connect to plugin collector: No source available");
  osa::TimeStruct delay;
  EXPECT_FALSE(collector.GenerateBuffer(delay));
  EXPECT_TRUE(log.Contains("IGenerateBufferHandler not implemented!"));
  EXPECT_FALSE(collector.DisconnectSink(collector.GetSink()));
  EXPECT_TRUE(log.Contains("DisconnectSink was not implemented"));
  EXPECT_EQ(collector.GetSink("other"), nullptr);
  EXPECT_EQ(collector.GetSink("default"), collector.GetSink());

  EXPECT_EQ(ExceptionText([&] { av.ConnectToSink(collector.GetSink()); }),
            "av: Unnamed sources are not supported by this plugin");
  EXPECT_EQ(ExceptionText([&] { av.ConnectToSink("banana", collector.GetSink()); }),
            "No source named banana exists in collection");
  EXPECT_EQ(ExceptionText([&] { av.CreateSource("video"); }),
            "A source named video already exists");
  av.ConnectToSink("video", collector.GetSink());
  std::atomic<int> destroyed{0};
  av.GetSource("audio")->PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_TRUE(collector.received.empty());
  av.GetSource("video")->PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(collector.received.size(), 1u);
  EXPECT_TRUE(av.DisconnectSink(collector.GetSink()));
  EXPECT_FALSE(av.DisconnectSink(collector.GetSink()));

  EXPECT_EQ(ExceptionText([&] { splitter.ConnectToSink(collector.GetSink()); }),
            "splitter: Unnamed sources are not supported by this plugin");
  splitter.ConnectToSink("out", collector.GetSink());
  splitter.GetSink()->PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(collector.received.size(), 2u);
}

TEST(PluginTest, DestroyDeletesWithTheLastHolder) {
  int deleted = 0;
  auto* plugin = new Counter("c", &deleted);
  plugin->IncRefCount();
  PipelinePlugin::Destroy(plugin);
  EXPECT_EQ(deleted, 0);
  PipelinePlugin::Destroy(plugin);
  EXPECT_EQ(deleted, 1);
  PipelinePlugin::Destroy(nullptr);

  LogCapture log;
  PipelinePlugin::Destroy(new Counter("traced"));
  EXPECT_TRUE(log.Contains("Disposing of Plugin \"traced\""));
}

TEST(PluginTest, DefaultConfigurationGivesDefaults) {
  DefaultPluginConfiguration config("IdentityPlugin");
  EXPECT_EQ(config.GetPluginModule(), "");
  EXPECT_EQ(config.GetPluginType(), "IdentityPlugin");
  EXPECT_EQ(config.GetPluginName(), "IdentityPlugin");
  EXPECT_EQ(config.GetStringOrDefault("k", "d"), "d");
  EXPECT_EQ(config.GetIntOrDefault("k", 9), 9);
  std::vector<std::string> keys{"kept"};
  config.GetKeys(keys);
  EXPECT_EQ(keys, std::vector<std::string>{"kept"});
  DefaultPluginConfiguration full("mod", "Type", "name");
  DefaultPluginConfiguration copy(full);
  EXPECT_EQ(copy.GetPluginModule(), "mod");
  EXPECT_EQ(copy.GetPluginType(), "Type");
  EXPECT_EQ(copy.GetPluginName(), "name");
}

}  // namespace
}  // namespace tavik::pemberk
