#include "tavik/core/Statistics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "tavik/core/ILogAppender.h"
#include "tavik/core/Logger.h"
#include "tavik/core/Profiler.h"
#include "tavik/core/Stopwatch.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using testing::ExceptionText;

TEST(StatisticsTest, WindowKeepsNewestAndLifetimeKeepsAll) {
  Statistics s(3);
  for (int v : {1, 2, 3, 4}) {
    s.AddData(v);
  }
  EXPECT_EQ(s.GetLastSample(), 4);
  EXPECT_EQ(s.GetMinimum(), 2);
  EXPECT_EQ(s.GetMaximum(), 4);
  EXPECT_EQ(s.GetSum(), 9);
  EXPECT_FLOAT_EQ(s.GetMean(), 3.0f);
  EXPECT_NEAR(s.GetVariance(), 0.666667f, 1e-6);
  EXPECT_NEAR(s.GetStandardDeviation(), 0.816497f, 1e-6);
  EXPECT_EQ(s.GetLifetimeMin(), 1);
  EXPECT_EQ(s.GetLifetimeMax(), 4);
  EXPECT_EQ(s.GetLifetimeSamples(), 4);
  s.SetSampleSize(1);
  EXPECT_EQ(s.GetMinimum(), 4);
  EXPECT_EQ(s.GetSum(), 4);
}

TEST(StatisticsTest, EmptyWindowThrowsAndResetClearsLifetime) {
  Statistics s(0);
  s.AddData(7);  // no window, lifetime still counts
  EXPECT_EQ(s.GetLifetimeSamples(), 1);
  EXPECT_EQ(ExceptionText([&] { s.GetSum(); }), "No samples in statistics");
  s.Reset();
  EXPECT_EQ(s.GetLifetimeMin(), INT_MAX);
  EXPECT_EQ(s.GetLifetimeMax(), INT_MIN);
  for (auto op : std::vector<void (*)(const Statistics&)>{
           [](const Statistics& x) { x.GetLastSample(); },
           [](const Statistics& x) { x.GetMinimum(); },
           [](const Statistics& x) { x.GetMaximum(); },
           [](const Statistics& x) { x.GetMean(); },
           [](const Statistics& x) { x.GetVariance(); },
           [](const Statistics& x) { x.GetStandardDeviation(); },
       }) {
    EXPECT_EQ(ExceptionText([&] { op(s); }), "No samples in statistics");
  }
}

TEST(StatisticsTest, SumWrapsInThirtyTwoBits) {
  Statistics s(2);
  s.AddData(INT_MAX);
  s.AddData(1);
  EXPECT_EQ(s.GetSum(), INT_MIN);
}

TEST(StatisticsTest, PrintsReport) {
  Statistics s(3);
  s.AddData(2);
  s.AddData(4);
  ::testing::internal::CaptureStdout();
  s.PrintToStdout("load");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "+- BEGIN STATISTICS: - load\n|- LIFETIME\n| SIZE: 2\n| RANGE: [2, 4]\n"
            "|- SAMPLE SET\n| SIZE: 2\n| RANGE: [2, 4]\n| SUM: 6\n| MEAN: 3.000000\n"
            "| VARIANCE: 1.000000\n| STD DEV: 1.000000\n+- END STATISTICS\n");

  // Without samples the report ends, untitled, after the window's size.
  Statistics empty(3);
  ::testing::internal::CaptureStdout();
  const std::string thrown = ExceptionText([&] { empty.PrintToStdout(nullptr); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "+- BEGIN STATISTICS:\n|- LIFETIME\n| SIZE: 0\n| RANGE: [2147483647, -2147483648]\n"
            "|- SAMPLE SET\n| SIZE: 0\n");
  EXPECT_EQ(thrown, "No samples in statistics");
}

TEST(StatisticsTest, TripAndPulseMeasureIntervals) {
  TimeStats t(10);
  FrequencyStats f(10);
  t.Trip();
  f.Pulse();
  EXPECT_EQ(t.GetLifetimeSamples(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  t.Trip();
  f.Pulse();
  ASSERT_EQ(t.GetLifetimeSamples(), 1);
  // At least 20 ms have passed; the rate is at most 50 per second.
  EXPECT_GE(t.GetLastSample(), 20000);
  EXPECT_LE(f.GetLastSample(), 50);
  EXPECT_GE(f.GetLastSample(), 0);
}

TEST(StopwatchTest, ReadsOnlyAfterStartAndStop) {
  EXPECT_EQ(ExceptionText([] { Stopwatch(false).Read(); }), "Stopwatch Never Started");
  Stopwatch running(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ExceptionText([&] { running.Read(); }), "Invalid parameter");
  running.Stop();
  EXPECT_GT(running.Read(), 0.0f);
}

class CapturingAppender : public ILogAppender {
 public:
  void AppendV(Logger::LogLevel, const char*, const char*, const char* format,
               va_list args) const override {
    char buf[256];
    std::vsnprintf(buf, sizeof buf, format, args);
    lines.push_back(buf);
  }
  mutable std::vector<std::string> lines;
};

TEST(ProfilerTest, TracesSectionOnlyWhenEnabled) {
  CapturingAppender appender;
  Logger logger("profiler-test", &appender);
  logger.SetLevel(Logger::kTrace);
  { Profiler p(&logger, "decode"); }
  ASSERT_EQ(appender.lines.size(), 2u);
  EXPECT_EQ(appender.lines[0], "{BEGIN: decode}");
  EXPECT_THAT(appender.lines[1], MatchesRegex("\\{END: decode \\| [0-9]+\\.[0-9]{6} sec\\}"));

  appender.lines.clear();
  logger.SetLevel(Logger::kDebug);
  {
    Profiler p(&logger, "late");
    logger.SetLevel(Logger::kTrace);  // switched on inside the section
  }
  ASSERT_EQ(appender.lines.size(), 1u);
  EXPECT_EQ(appender.lines[0], "{END: late | Failed to read stopwatch");
  { Profiler p(nullptr, "none"); }
}

}  // namespace
}  // namespace tavik::core
