#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPlugins.h"
#include "TestSupport.h"
#include "tavik/pemberk/DefaultPluginConfiguration.h"
#include "tavik/pemberk/Pipeline.h"
#include "tavik/pemberk/PluginContainer.h"

namespace tavik::pemberk {
namespace {

using testing::ExceptionText;
using testing::Journal;
using testing::LogCapture;
using testing::TestFilter;
using testing::TestSink;
using testing::TestSource;

using Events = std::vector<std::string>;

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { Journal::Get().Clear(); }
};

TEST_F(ContainerTest, ContainerGeneratesThroughItsFirstPluginAndReleasesEveryAddition) {
  {
    PluginContainer container;
    osa::TimeStruct delay;
    EXPECT_EQ(ExceptionText([&] { container.GenerateBuffer(delay); }),
              "No Generator Plugin has been specified");

    auto* source = new TestSource(DefaultPluginConfiguration("src"));
    auto* sink = new TestSink(DefaultPluginConfiguration("sink"));
    source->ConnectToSink(sink->GetSink());
    container.AddPlugin(source);
    container.AddPlugin(sink);
    sink->IncRefCount();
    container.AddPlugin(sink);  // reached by a second path
    EXPECT_TRUE(container.GenerateBuffer(delay));
    EXPECT_EQ(Journal::Get().Events("sink"), (Events{"created", "0"}));

    container.PipelinesConstructed();
    EXPECT_EQ(Journal::Get().Events("sink"),
              (Events{"created", "0", "constructed", "constructed"}));

    PluginContainer other;
    other.swap(container);
    EXPECT_EQ(ExceptionText([&] { container.GenerateBuffer(delay); }),
              "No Generator Plugin has been specified");
    EXPECT_TRUE(other.GenerateBuffer(delay));
  }
  EXPECT_EQ(Journal::Get().Events("src").back(), "deleted");
  EXPECT_EQ(Journal::Get().Events("sink").back(), "deleted");
}

TEST_F(ContainerTest, FailingPipelinesConstructedIsLoggedAndStopsTheRest) {
  LogCapture log;
  PluginContainer container;
  DefaultPluginConfiguration config("bad");
  // A source whose PipelinesConstructed throws, then one that is not told.
  struct Failing : TestSource {
    explicit Failing(const IPluginConfiguration& c) : TestSource(c) {}
    void PipelinesConstructed() override { throw osa::Exception("not ready"); }
  };
  container.AddPlugin(new Failing(config));
  container.AddPlugin(new TestSink(DefaultPluginConfiguration("later")));
  container.PipelinesConstructed();
  EXPECT_TRUE(log.Contains("PipelinesConstructed failed in plugin bad: not ready"));
  EXPECT_EQ(Journal::Get().Events("later"), (Events{"created"}));
}

TEST_F(ContainerTest, PipelineChainsItsPlugins) {
  LogCapture log;
  Pipeline pipeline;
  osa::TimeStruct delay;
  EXPECT_FALSE(pipeline.GenerateBuffer(delay));
  EXPECT_TRUE(log.Contains("GenerateBuffer called on empty pipeline"));
  EXPECT_EQ(pipeline.GetSink(), nullptr);
  EXPECT_TRUE(log.Contains("Tried to get Sink \"default\" from empty pipeline"));
  EXPECT_FALSE(pipeline.DisconnectSink(nullptr));
  EXPECT_TRUE(log.Contains("Tried to disconnect a Sink from an empty Pipeline"));
  TestSink outside(DefaultPluginConfiguration("outside"));
  EXPECT_EQ(ExceptionText([&] { pipeline.ConnectToSink(outside.GetSink()); }),
            "Pipeline: Can't connect a Sink to an empty Pipeline");
  EXPECT_EQ(ExceptionText([&] { pipeline.AppendPlugin(nullptr); }),
            "Pipeline: pPlugin must not be NULL");

  pipeline.AppendPlugin(new TestSource(DefaultPluginConfiguration("head")));
  pipeline.AppendPlugin(new TestFilter(DefaultPluginConfiguration("middle")));
  EXPECT_EQ(ExceptionText([&] {
              pipeline.AppendPlugin(new TestSource(DefaultPluginConfiguration("second")));
            }),
            "Pipeline: Attempt to put a source plugin at the end of the pipeline");
  EXPECT_EQ(Journal::Get().Events("second"), (Events{"created", "deleted"}));

  pipeline.ConnectToSink(outside.GetSink());
  EXPECT_TRUE(pipeline.GenerateBuffer(delay));
  EXPECT_EQ(Journal::Get().Events("outside"), (Events{"created", "0"}));

  EXPECT_TRUE(pipeline.DisconnectSink(outside.GetSink()));
  EXPECT_EQ(ExceptionText(
                [&] { pipeline.AppendPlugin(new TestSink(DefaultPluginConfiguration("late"))); }),
            "Pipeline: Can't append to a Pipeline after it has been attached to a Sink");
  EXPECT_EQ(Journal::Get().Events("late"), (Events{"created", "deleted"}));
}

TEST_F(ContainerTest, PipelineReleasesAPluginThatCannotBeConnected) {
  Pipeline pipeline;
  pipeline.AppendPlugin(new TestSink(DefaultPluginConfiguration("first")));
  EXPECT_EQ(ExceptionText(
                [&] { pipeline.AppendPlugin(new TestSink(DefaultPluginConfiguration("next"))); }),
            "Unable to connect to plugin first: No source available");
  EXPECT_EQ(Journal::Get().Events("next"), (Events{"created", "deleted"}));
  EXPECT_NE(pipeline.GetSink(), nullptr);
}

}  // namespace
}  // namespace tavik::pemberk
