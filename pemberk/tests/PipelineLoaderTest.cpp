#include "tavik/pemberk/PipelineLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPlugins.h"
#include "TestSupport.h"
#include "tavik/pemberk/IniPluginConfig.h"
#include "tavik/pemberk/PluginManager.h"

namespace tavik::pemberk {
namespace {

using testing::ExceptionText;
using testing::Journal;
using testing::LogCapture;
using Events = std::vector<std::string>;

core::IniFile Ini(const std::string& text) {
  core::IniFile ini;
  ini.LoadFromString(text);
  return ini;
}

class PipelineLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RegisterTestPlugins();
    Journal::Get().Clear();
  }
  PluginManager factory_;
};

TEST_F(PipelineLoaderTest, ConfigurationReadsItsGroup) {
  const core::IniFile ini = Ini(R"([Plug]
t.plugin.module = ModuleName
t.plugin.type = PluginType
t.pipeline.next = A
size = 23extra
word = letters
neg = -99999999999
text = hello
[Bare]
t.plugin.type = T
[Untyped]
size = 1
)");
  IniPluginConfig config(&ini, "Plug");
  EXPECT_EQ(config.GetPluginModule(), "ModuleName");
  EXPECT_EQ(config.GetPluginType(), "PluginType");
  EXPECT_EQ(config.GetPluginName(), "Plug");
  EXPECT_EQ(IniPluginConfig(&ini, "Bare").GetPluginModule(), "");

  LogCapture log;
  EXPECT_EQ(config.GetIntOrDefault("size", 5), 23);
  EXPECT_EQ(config.GetIntOrDefault("word", 5), 0);
  EXPECT_EQ(config.GetIntOrDefault("neg", 5), -2147483647 - 1);
  EXPECT_EQ(config.GetIntOrDefault("missing", 5), 5);
  EXPECT_TRUE(log.Contains("Plug: Using default value (5) for setting missing"));
  EXPECT_EQ(config.GetStringOrDefault("other", "dflt"), "dflt");
  EXPECT_TRUE(log.Contains("Plug: Using default value (\"dflt\") for setting other"));

  std::vector<std::string> keys{"kept"};
  config.GetKeys(keys);
  EXPECT_EQ(keys, (Events{"kept", "neg", "size", "text", "word"}));
  config.LogUnusedSettings();
  EXPECT_TRUE(log.Contains("Plug: Setting text was never used."));
  EXPECT_FALSE(log.Contains("Setting size was never used"));
  EXPECT_FALSE(log.Contains("t.pipeline.next"));

  EXPECT_EQ(ExceptionText([&] { IniPluginConfig c(&ini, "MissingPlugin"); }),
            "Missing configuration group for plugin MissingPlugin");
  EXPECT_EQ(ExceptionText([&] { IniPluginConfig c(&ini, "Untyped"); }),
            "Missing t.plugin.type setting for plugin Untyped");
}

TEST_F(PipelineLoaderTest, WalksDepthFirstAndConnectsNamedOutputs) {
  const core::IniFile ini = Ini(R"([P]
t.pipeline.head = Head
[Head]
t.plugin.type = TestSource
count = 4
t.pipeline.next = A,B
[A]
t.plugin.type = TestSplitter
t.pipeline.next.source1 = Odd
t.pipeline.next.source0 = Even
[Odd]
t.plugin.type = TestSink
[Even]
t.plugin.type = TestSink
[B]
t.plugin.type = TestSink
)");
  PipelineLoader loader(&factory_);
  PluginContainer container;
  loader.LoadPipeline(container, ini, "P");
  std::vector<std::string> created;
  for (const std::string& e : Journal::Get().Order()) {
    created.push_back(e.substr(0, e.find(':')));
  }
  EXPECT_EQ(created, (Events{"Head", "A", "Even", "Odd", "B"}));
  osa::TimeStruct delay;
  while (container.GenerateBuffer(delay)) {
  }
  EXPECT_EQ(Journal::Get().Events("Even"), (Events{"created", "0", "2"}));
  EXPECT_EQ(Journal::Get().Events("Odd"), (Events{"created", "1", "3"}));
  EXPECT_EQ(Journal::Get().Events("B"), (Events{"created", "0", "1", "2", "3"}));
}

TEST_F(PipelineLoaderTest, DescriptionErrors) {
  const struct {
    const char* ini;
    const char* error;
  } kCases[] = {
      {"[P]\nx = 1\n", "Missing t.pipeline.head setting in P group"},
      {"[P]\nt.pipeline.head = MissingPlugin\n",
       "Missing configuration group for plugin MissingPlugin"},
      {"[P]\nt.pipeline.head = H\n[H]\nt.plugin.type = Unknown\n",
       "No registered plugin with type Unknown"},
      {"[P]\nt.pipeline.head = H\n[H]\nt.plugin.type = TestSink\nt.pipeline.next = S\n"
       "[S]\nt.plugin.type = TestSink\n",
       "Unable to connect to plugin H: No source available"},
      {"[P]\nt.pipeline.head = H\n[H]\nt.plugin.type = TestSource\nt.pipeline.next = F\n"
       "[F]\nt.plugin.type = TestFilter\nt.pipeline.next = G\n"
       "[G]\nt.plugin.type = TestFilter\nt.pipeline.next = F\n",
       "Pipeline description loops back to plugin F through its t.pipeline.next settings"},
      {"[P]\nt.pipeline.head = H\n[H]\nt.plugin.type = TestSource\nt.pipeline.next = H\n",
       "Pipeline description loops back to plugin H through its t.pipeline.next settings"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ini);
    LogCapture log;
    PipelineLoader loader(&factory_);
    PluginContainer container;
    EXPECT_EQ(ExceptionText([&] { loader.LoadPipeline(container, Ini(c.ini), "P"); }), c.error);
  }
}

TEST_F(PipelineLoaderTest, FailureLeavesTheContainerAndReleasesWhatWasMade) {
  const core::IniFile good = Ini("[P]\nt.pipeline.head = Old\n[Old]\nt.plugin.type = TestSource\n");
  const core::IniFile bad = Ini(R"([P]
t.pipeline.head = H
[H]
t.plugin.type = TestSource
t.pipeline.next = F
[F]
t.plugin.type = TestFilter
t.pipeline.next = Missing
)");
  PipelineLoader loader(&factory_);
  PluginContainer container;
  loader.LoadPipeline(container, good, "P");
  LogCapture log;
  EXPECT_EQ(ExceptionText([&] { loader.LoadPipeline(container, bad, "P"); }),
            "Missing configuration group for plugin Missing");
  EXPECT_TRUE(log.Contains("LoadPipeline failed: Missing configuration group for plugin Missing"));
  EXPECT_EQ(Journal::Get().Events("H"), (Events{"created", "deleted"}));
  EXPECT_EQ(Journal::Get().Events("F"), (Events{"created", "deleted"}));
  osa::TimeStruct delay;
  EXPECT_TRUE(container.GenerateBuffer(delay));
  EXPECT_EQ(Journal::Get().Events("Old"), (Events{"created", "gen"}));
}

TEST_F(PipelineLoaderTest, PluginReachedTwiceIsOneInstance) {
  const core::IniFile ini = Ini(R"([P]
t.pipeline.head = H
[H]
t.plugin.type = TestSource
count = 1
t.pipeline.next = A,B
[A]
t.plugin.type = TestFilter
t.pipeline.next = Shared
[B]
t.plugin.type = TestFilter
t.pipeline.next = Shared
[Shared]
t.plugin.type = TestSink
)");
  PipelineLoader loader(&factory_);
  {
    PluginContainer container;
    loader.LoadPipeline(container, ini, "P");
    osa::TimeStruct delay;
    container.GenerateBuffer(delay);
    container.PipelinesConstructed();
    EXPECT_EQ(Journal::Get().Events("Shared"),
              (Events{"created", "0", "0", "constructed", "constructed"}));
  }
  EXPECT_EQ(Journal::Get().Events("Shared").back(), "deleted");
}

}  // namespace
}  // namespace tavik::pemberk
