// Capture-stamp conversion, the delay-locked loop and the time filter.

#include "imagelink/time_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

timeval Tv(double seconds) {
  timeval t{};
  t.tv_sec = static_cast<time_t>(std::floor(seconds));
  t.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
  return t;
}
double Sec(timeval t) { return t.tv_sec + t.tv_usec / 1e6; }

TEST(TimeFilterTest, ConvertsStampsWithTheirEpoch) {
  frameTimeStampConv conv;
  timeval t = conv.conv(1234);
  EXPECT_EQ(t.tv_sec, 1);
  EXPECT_EQ(t.tv_usec, 234000);

  // Top quarter arms the wrap; a wrapped stamp uses epoch 1 for itself only;
  // the second quarter makes the epoch 1 for good.
  const uint64_t wrap = uint64_t{1} << 32;
  t = conv.conv(0xC0000000u);
  EXPECT_EQ(t.tv_sec, static_cast<time_t>(0xC0000000u / 1000));
  t = conv.conv(5000);
  EXPECT_EQ(t.tv_sec, static_cast<time_t>((wrap + 5000) / 1000));
  t = conv.conv(0xF0000000u);  // a late stamp of the old epoch
  EXPECT_EQ(t.tv_sec, static_cast<time_t>(0xF0000000u / 1000));
  t = conv.conv(0x40000000u);
  EXPECT_EQ(t.tv_sec, static_cast<time_t>((wrap + 0x40000000u) / 1000));
  t = conv.conv(7);
  EXPECT_EQ(t.tv_sec, static_cast<time_t>((wrap + 7) / 1000));
  EXPECT_EQ(t.tv_usec, static_cast<suseconds_t>((wrap + 7) % 1000 * 1000));
}

TEST(TimeFilterTest, CaptureTimesIncreaseAcrossTheWrap) {
  frameTimeStampConv conv;
  uint32_t stamp = 0xFFFFFFFFu - 100000;  // just below 2^32 ms
  double last = -1;
  for (int i = 0; i < 20000; ++i, stamp += 33) {
    const double now = Sec(conv.conv(stamp));
    ASSERT_GT(now, last) << "stamp " << stamp;
    last = now;
  }
  EXPECT_GT(last, 4294967.0);
}

TEST(TimeFilterTest, LoopRestartsClampsWarnsAndResets) {
  dllFilter loop(0.01, 0.1, 9.0, 2.0);
  double t = 10.0, p = 1.0;
  EXPECT_TRUE(loop.enterTimes(t, p, 0.01));  // restart: arguments unchanged
  EXPECT_EQ(t, 10.0);
  EXPECT_EQ(p, 1.0);

  // On time: the prediction comes back and the period holds.
  t = 11.0;
  EXPECT_FALSE(loop.enterTimes(t, p, 0.01));
  EXPECT_DOUBLE_EQ(t, 11.0);
  EXPECT_DOUBLE_EQ(p, 1.0);

  // 0.5 s late: limited to 0.1 s; b = sqrt(2 * omega), c = omega^2.
  const double omega = 2 * M_PI * 0.01;
  t = 12.5;
  EXPECT_FALSE(loop.enterTimes(t, p, 0.01));
  EXPECT_DOUBLE_EQ(t, 12.0);
  EXPECT_DOUBLE_EQ(p, 1.0 + omega * omega * 0.1);
  const double predicted = 12.0 + 1.0 + std::sqrt(2 * omega) * 0.1;

  // 2 s off: a warning.
  t = predicted + 2.0;
  EXPECT_TRUE(loop.enterTimes(t, p, 0.01));
  EXPECT_DOUBLE_EQ(t, predicted);

  // 9 s off: reset; time as given, period the filtered one; the next entry
  // re-seeds the loop.
  const double period_before = p;
  t = 1000.0;
  p = 55.0;
  EXPECT_FALSE(loop.enterTimes(t, p, 0.01));
  EXPECT_EQ(t, 1000.0);
  EXPECT_DOUBLE_EQ(p, period_before);
  t = 2000.0;
  p = 3.0;
  EXPECT_TRUE(loop.enterTimes(t, p, 0.01));
  EXPECT_EQ(t, 2000.0);
  EXPECT_EQ(p, 3.0);
}

TEST(TimeFilterTest, ConversionsBeforeAndAfterEntries) {
  TimeFilter filter;
  // No entry: the capture time itself.
  EXPECT_NEAR(Sec(filter.getWallTime(Tv(5.25))), 5.25, 1e-6);
  // One entry: shifted by its offset.
  filter.enterTimeValues(Tv(100.0), Tv(1700000000.0));
  EXPECT_NEAR(Sec(filter.getWallTime(Tv(101.5))), 1700000001.5, 1e-5);
  // Entries 1 s apart in both clocks.
  for (int i = 1; i <= 5; ++i)
    filter.enterTimeValues(Tv(100.0 + i), Tv(1700000000.0 + i));
  EXPECT_NEAR(Sec(filter.getWallTime(Tv(105.5))), 1700000005.5, 1e-5);
  EXPECT_NEAR(Sec(filter.getMonoTime(Tv(1700000005.5))), 105.5, 1e-5);
}

TEST(TimeFilterTest, ConversionTruncatesToMicroseconds) {
  TimeFilter filter;
  const timeval t = filter.getWallTime(timeval{7, 999999});
  EXPECT_EQ(t.tv_sec, 7);
  EXPECT_GE(t.tv_usec, 999998);
  EXPECT_LE(t.tv_usec, 999999);
}

TEST(TimeFilterTest, LongRunWithOffsetAndJitterConverges) {
  TimeFilter filter;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.015, 0.015);
  const double offset = 1700000000.25;
  const double drift = 1.0001;  // the chip's clock runs slightly fast
  double worst = 0, sum = 0;
  int n = 0;
  for (int i = 0; i < 20000; ++i) {
    const double capture = 50.0 + i / 30.0;
    const double wall = offset + capture / drift + jitter(random);
    filter.enterTimeValues(Tv(capture), Tv(wall));
    if (i > 3000) {
      const double expected = offset + (capture + 0.01) / drift;
      const double error = std::fabs(Sec(filter.getWallTime(Tv(capture + 0.01))) - expected);
      worst = std::max(worst, error);
      sum += error;
      ++n;
    }
  }
  // The jitter is +-15 ms; the filtered mapping stays well inside it.
  EXPECT_LT(sum / n, 0.004);
  EXPECT_LT(worst, 0.015);
}

TEST(TimeFilterTest, WallClockStepRestartsAndRecovers) {
  TimeFilter filter;
  for (int i = 0; i < 500; ++i)
    filter.enterTimeValues(Tv(i / 10.0), Tv(1000.0 + i / 10.0));
  // The wall clock steps by an hour: the wall loop resets, re-seeds, and the
  // mapping follows the new clock.
  for (int i = 500; i < 1500; ++i)
    filter.enterTimeValues(Tv(i / 10.0), Tv(4600.0 + i / 10.0));
  EXPECT_NEAR(Sec(filter.getWallTime(Tv(149.95))), 4600.0 + 149.95, 0.01);
}

}  // namespace

// A stream's pictures keep their order in wall time when the filter's
// estimate jitters back by a little; a change of the clock goes through.
TEST(TimeFilterTest, StreamWallTimesStepBackOnlyForAChangeOfTheClock) {
  struct Case {
    double last, wall, expected;
  };
  const Case cases[] = {
      {100.0, 100.04, 100.04},  // forward
      {100.0, 100.0, 100.0},    // the same time
      {100.5, 100.49, 100.5},   // a jitter step back is held at the last time
      {100.5, 99.6, 100.5},     // still under a second back
      {100.5, 99.5, 99.5},      // a second back: the clock was changed
      {5000.0, 100.0, 100.0},   // the clock set back by hours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall);
    timeval last = Tv(c.last);
    const timeval got = NextStreamWallTime(last, Tv(c.wall));
    EXPECT_NEAR(Sec(got), c.expected, 1e-6);
    EXPECT_NEAR(Sec(last), c.expected, 1e-6);
  }
}
