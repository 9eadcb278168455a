#include "tavik/pemberk/PipelineManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestPlugins.h"
#include "TestSupport.h"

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

// Two pipelines, each a source into a sink; "{count}" and "{throw}" fill in
// the first pipeline's source count and sink failure.
std::string TwoPipelines(int count1, int count2, int throw_at = 0) {
  return "[pemberk]\nt.pipelines = Pipeline1,Pipeline2\n"
         "[Pipeline1]\nt.pipeline.head = Src1\n"
         "[Src1]\nt.plugin.type = TestSource\ncount = " +
         std::to_string(count1) +
         "\nt.pipeline.next = Sink1\n"
         "[Sink1]\nt.plugin.type = TestSink\nthrow.at = " +
         std::to_string(throw_at) +
         "\nthrow.text = ThrowException::OnBuffer throwing exception\n"
         "[Pipeline2]\nt.pipeline.head = Src2\nthread.stack.bytes = 0x20000\nthread.priority = 5\n"
         "[Src2]\nt.plugin.type = TestSource\ncount = " +
         std::to_string(count2) +
         "\ninterval.us = 1000\nt.pipeline.next = Sink2\n"
         "[Sink2]\nt.plugin.type = TestSink\n";
}

class PipelineManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::RegisterTestPlugins();
    Journal::Get().Clear();
  }
};

TEST_F(PipelineManagerTest, PipelinesRunOnThreadsNamedAfterThemUntilOutOfData) {
  LogCapture log;
  PipelineManager manager;
  manager.LoadFromIniFile(Ini(TwoPipelines(3, 2)));
  manager.PipelinesConstructed();
  EXPECT_FALSE(manager.IsRunning());
  manager.Start();
  manager.WaitForFinish();
  EXPECT_FALSE(manager.IsRunning());
  EXPECT_EQ(Journal::Get().Events("Sink1"), (Events{"created", "constructed", "0", "1", "2"}));
  EXPECT_EQ(Journal::Get().Events("Sink2"), (Events{"created", "constructed", "0", "1"}));
  EXPECT_EQ(Journal::Get().Events("Src1#thread"), Events{"Pipeline1"});
  EXPECT_EQ(Journal::Get().Events("Src2#thread"), Events{"Pipeline2"});
  EXPECT_EQ(log.Count("Pipeline out of data"), 2);
  EXPECT_EQ(log.Count("Pipeline exiting normally"), 2);
}

TEST_F(PipelineManagerTest, FailureStopsEveryPipelineAndIsThrownByEachWait) {
  LogCapture log;
  PipelineManager manager;
  manager.LoadFromIniFile(Ini(TwoPipelines(10, -1, 2)));
  manager.Start();
  const char* kText =
      "Pipeline1 shut down with fatal error: ThrowException::OnBuffer throwing exception";
  EXPECT_EQ(ExceptionText([&] { manager.WaitForFinish(); }), kText);
  EXPECT_EQ(ExceptionText([&] { manager.WaitForFinish(); }), kText);
  EXPECT_EQ(ExceptionText([&] { manager.Stop(); }), kText);
  EXPECT_FALSE(manager.IsRunning());
  EXPECT_TRUE(log.Contains(
      "Pipeline exiting due to exception: ThrowException::OnBuffer throwing exception"));
  EXPECT_TRUE(log.Contains(std::string("Initiating shutdown: ") + kText));
  EXPECT_EQ(Journal::Get().Events("Sink1"), (Events{"created", "0"}));
}

TEST_F(PipelineManagerTest, SignalShutdownEndsEndlessPipelines) {
  LogCapture log;
  PipelineManager manager;
  manager.LoadFromIniFile(Ini(TwoPipelines(-1, -1)));
  manager.Start();
  EXPECT_TRUE(manager.IsRunning());
  manager.SignalShutdown();
  manager.WaitForFinish();
  EXPECT_FALSE(manager.IsRunning());
  EXPECT_EQ(log.Count("Pipeline exiting normally"), 2);
}

TEST_F(PipelineManagerTest, DescriptionErrors) {
  const std::string kPipeline =
      "[Pipeline]\nt.pipeline.head = H\n[H]\nt.plugin.type = TestSource\n";
  const struct {
    std::string ini;
    const char* error;
  } kCases[] = {
      {"[other]\nx = 1\n", "Missing t.pipelines setting in pemberk group"},
      {"[pemberk]\nx = 1\n", "Missing t.pipelines setting in pemberk group"},
      {"[pemberk]\nt.pipelines = Pipeline\n" + kPipeline +
           "[Pipeline]\nthread.stack.bytes = four\n",
       "Invalid value of \"four\" for setting thread.stack.bytes in pipeline Pipeline"},
      {"[pemberk]\nt.pipelines = Pipeline\n" + kPipeline + "[Pipeline]\nthread.priority = 255\n",
       "Invalid value of \"255\" for setting thread.priority in pipeline Pipeline"},
      {"[pemberk]\nt.pipelines = Pipeline, Pipeline\n" + kPipeline,
       "Missing t.pipeline.head setting in  Pipeline group"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ini);
    LogCapture log;
    PipelineManager manager;
    EXPECT_EQ(ExceptionText([&] { manager.LoadFromIniFile(Ini(c.ini)); }), c.error);
  }
}

TEST_F(PipelineManagerTest, UnstartedPipelinesNeverHoldTheManager) {
  {
    PipelineManager manager;
    manager.LoadFromIniFile(Ini(TwoPipelines(-1, -1)));
    manager.Stop();
    manager.WaitForFinish();
  }
  EXPECT_EQ(Journal::Get().Events("Src1"), (Events{"created", "deleted"}));
  PipelineManager empty;
  empty.Stop();
  EXPECT_FALSE(empty.IsRunning());
}

TEST_F(PipelineManagerTest, SharedPluginIsToldOncePerPipeline) {
  const core::IniFile ini = Ini(R"([pemberk]
t.pipelines = A,B
[A]
t.pipeline.head = SrcA
[SrcA]
t.plugin.type = TestSource
count = 1
t.pipeline.next = Shared
[B]
t.pipeline.head = SrcB
[SrcB]
t.plugin.type = TestSource
count = 1
t.pipeline.next = Shared
[Shared]
t.plugin.type = TestSink
)");
  {
    PipelineManager manager;
    manager.LoadFromIniFile(ini);
    manager.PipelinesConstructed();
    manager.Start();
    manager.WaitForFinish();
    EXPECT_EQ(Journal::Get().Events("Shared"),
              (Events{"created", "constructed", "constructed", "0", "0"}));
  }
  EXPECT_EQ(Journal::Get().Events("Shared").back(), "deleted");
}

TEST_F(PipelineManagerTest, IntervalCountsFromTheStartOfEachCycle) {
  // Three cycles asking for 20 ms each take at least 40 ms between the
  // first and the last; a head that asks for nothing is called again at once.
  const core::IniFile ini = Ini(R"([pemberk]
t.pipelines = P
[P]
t.pipeline.head = S
[S]
t.plugin.type = TestSource
count = 3
interval.us = 20000
t.pipeline.next = K
[K]
t.plugin.type = TestSink
)");
  PipelineManager manager;
  manager.LoadFromIniFile(ini);
  const auto start = std::chrono::steady_clock::now();
  manager.Start();
  manager.WaitForFinish();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(Journal::Get().Events("K"), (Events{"created", "0", "1", "2"}));
}

}  // namespace
}  // namespace tavik::pemberk
