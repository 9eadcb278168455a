#include "tavik/hadrel/source/TimerEventSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HadrelTestSupport.h"

namespace tavik::hadrel::source {
namespace {

using testing::LogRecorder;
using testing::RecordingHandler;
using SteadyClock = std::chrono::steady_clock;

// Records when each event arrived.
class TimingHandler : public RecordingHandler {
 public:
  void PerformAction(Event& event) override {
    {
      std::lock_guard<std::mutex> lock(times_mutex_);
      times_.push_back(SteadyClock::now());
    }
    if (delay_.count() > 0)
      std::this_thread::sleep_for(delay_);
    RecordingHandler::PerformAction(event);
  }
  std::vector<SteadyClock::time_point> Times() {
    std::lock_guard<std::mutex> lock(times_mutex_);
    return times_;
  }
  std::chrono::milliseconds delay_{0};

 private:
  std::mutex times_mutex_;
  std::vector<SteadyClock::time_point> times_;
};

TEST(TimerEventSourceTest, ReadsItsIntervalWithDefaults) {
  const struct {
    const char* value;  // null: key absent
    unsigned interval;
    bool warned;
  } kCases[] = {
      {nullptr, 10, false}, {"3", 3, false}, {"0", 0, false}, {"abc", 10, false}, {"-5", 10, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(none)");
    LogRecorder log;
    TimerEventSource timer("Timer");
    ConfigGroup group;
    if (c.value != nullptr)
      group["Interval.sec"] = c.value;
    timer.Configure(group);
    EXPECT_EQ(timer.GetInterval(), c.interval);
    EXPECT_EQ(!log.At(tavik::core::Logger::kWarning).empty(), c.warned);
    EXPECT_TRUE(log.Contains("\tTimer Interval: " + std::to_string(c.interval)));
  }
}

TEST(TimerEventSourceTest, FiresAtOnceThenEveryPeriodFromFiringStart) {
  TimerEventSource timer("Timer");
  timer.Configure({{"Interval.sec", "2"}});
  TimingHandler handler;
  // Taken out of the period: a period counted from the handler's end would
  // make each gap 3.8 s. The bounds leave room for a loaded machine.
  handler.delay_ = std::chrono::milliseconds(1800);
  timer.AddHandler(&handler);
  const auto start = SteadyClock::now();
  timer.StartListening();
  ASSERT_TRUE(handler.WaitFor(3));
  timer.StopListening();
  const auto times = handler.Times();
  EXPECT_LT(times[0] - start, std::chrono::milliseconds(1500));
  for (std::size_t i = 1; i < 3; ++i) {
    const auto gap = times[i] - times[i - 1];
    EXPECT_GE(gap, std::chrono::milliseconds(1950));
    EXPECT_LT(gap, std::chrono::milliseconds(3300));
  }
  const auto events = handler.Events();
  EXPECT_EQ(events[0].description, "{Event: TimerEvent}");
  EXPECT_EQ(events[0].data.at("eventType"), "Timer");
  EXPECT_EQ(events[0].data.count("Timestamp"), 1u);
  EXPECT_EQ(events[0].data.count("FormattedTime"), 1u);
}

TEST(TimerEventSourceTest, IntervalZeroFiresBackToBack) {
  TimerEventSource timer("Timer");
  timer.Configure({{"Interval.sec", "0"}});
  RecordingHandler handler;
  timer.AddHandler(&handler);
  timer.StartListening();
  EXPECT_TRUE(handler.WaitFor(50, std::chrono::seconds(5)));
  timer.StopListening();
}

TEST(TimerEventSourceTest, StopDuringTheSleepReturnsAtOnceWithoutAFurtherEvent) {
  TimerEventSource timer("Timer");
  timer.Configure({{"Interval.sec", "3600"}});
  RecordingHandler handler;
  timer.AddHandler(&handler);
  timer.StartListening();
  ASSERT_TRUE(handler.WaitFor(1));
  auto start = SteadyClock::now();
  timer.StopListening();
  EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(handler.Events().size(), 1u);
  // A stop that lands right after the start, before the loop, is not lost.
  for (int i = 0; i < 20; ++i) {
    timer.StartListening();
    start = SteadyClock::now();
    timer.StopListening();
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace tavik::hadrel::source
