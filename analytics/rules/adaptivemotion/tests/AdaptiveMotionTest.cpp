#include "AdaptiveMotion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuleTesting.h"
#include "analytics/TimerThread.h"

namespace adaptive_motion {
namespace {

using namespace regionrules::testing;
using namespace std::chrono_literals;

struct PluginRef {
  Plugin* p = new Plugin();
  ~PluginRef() { p->Release(); }
  Plugin* operator->() const { return p; }
};

class AdaptiveMotionTest : public ::testing::Test {
 protected:
  void Configure(const std::string& items, const std::string& shape) {
    ASSERT_EQ(plugin_->SetConfiguration(
                  Profile(RuleElement("com.vantrel.rule.adaptivemotion", "Hall", items, shape))),
              analytics::A_OK);
    ASSERT_EQ(plugin_->RulesForTest().size(), 1u);
    plugin_->Connect(sink_);
    plugin_->Start();
  }
  void TearDown() override { sink_->Release(); }
  void Frame(Record& record, long ms) {
    regionrules::testing::Frame frame(record, ms);
    ASSERT_EQ(plugin_->OnMetadata(frame.metadata), analytics::A_OK);
  }

  PluginRef plugin_;
  RecordingSink* sink_ = new RecordingSink();
};

TEST_F(AdaptiveMotionTest, StayingObjectRaisesOnceAndClearsAfterItLeaves) {
  analytics::TimerThread::Instance()->Start();
  Configure(Item("EnableAlarm", 1) + Item("DwellTime", 1), Shape("Polygon", kSquare));
  // Inside from the first frame on, 500 ms apart: the tolerant time (1 s) is
  // passed at 1500 ms.
  for (long ms = 0; ms <= 3000; ms += 500) {
    Record r;
    r.Object(1, 5000, 5000);
    Frame(r, ms);
    EXPECT_EQ(sink_->Events().size(), ms < 1500 ? 0u : 1u) << ms;
  }
  const auto events = sink_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].Active());
  EXPECT_EQ(events[0].GetTimeStamp(), At(1500));
  EXPECT_EQ(events[0].Actors().size(), 1u);
  EXPECT_EQ(events[0].Description(), "");
  // It leaves: the alarm is no longer pushed back.
  Record away;
  away.Object(1, 9500, 9500);
  Frame(away, 3500);
  ASSERT_TRUE(sink_->WaitFor(2, 10s));
  const auto all = sink_->Events();
  EXPECT_FALSE(all[1].Active());
  EXPECT_EQ(all[1].GetTimeStamp(), At(4000));  // the last frame inside + dwell
}

TEST_F(AdaptiveMotionTest, LineCrossedInTheWatchedDirectionRaises) {
  Configure(Item("EnableAlarm", 1) + Item("Direction", 0) + Item("DwellTime", 0),
            Shape("Line", {{1000, 5000}, {9000, 5000}}));
  Record up1, up2;
  up1.Object(1, 5000, 6000);
  up2.Object(1, 5000, 4000);
  Frame(up1, 0);
  Frame(up2, 100);
  EXPECT_EQ(sink_->Events().size(), 1u);
  Record down1, down2;
  down1.Object(2, 3000, 4000);
  down2.Object(2, 3000, 6000);
  Frame(down1, 200);
  Frame(down2, 300);
  // Dwell 0: the alarm stays on and nothing more is delivered anyway.
  EXPECT_EQ(sink_->Events().size(), 1u);
  EXPECT_EQ(plugin_->RulesForTest()[0]->GetTrack(2)->Status(), regionrules::TRACK_WATCHING);
}

TEST_F(AdaptiveMotionTest, SecondViolationWhileOnPostponesTheClearing) {
  Configure(Item("EnableAlarm", 1) + Item("DwellTime", 5),
            Shape("Polygon", kSquare));
  for (long ms : {0L, 600L, 1200L}) {
    Record r;
    r.Object(1, 5000, 5000);
    Frame(r, ms);
  }
  ASSERT_EQ(sink_->Events().size(), 1u);
  const analytics::TimeStamp first = plugin_->RulesForTest()[0]->AlarmDetectedTime();
  for (long ms : {5000L, 5600L, 6200L}) {
    Record r;
    r.Object(2, 3000, 3000);
    Frame(r, ms);
  }
  EXPECT_EQ(sink_->Events().size(), 1u);
  EXPECT_EQ(first, At(1200));
  EXPECT_EQ(plugin_->RulesForTest()[0]->AlarmDetectedTime(), At(6200));
  // Control 1 touches nothing; 2 clears.
  EXPECT_EQ(plugin_->Control(1, nullptr, 0), analytics::A_OK);
  EXPECT_TRUE(plugin_->RulesForTest()[0]->IsAlarmed());
  EXPECT_EQ(plugin_->Control(2, nullptr, 0), analytics::A_OK);
  EXPECT_FALSE(plugin_->RulesForTest()[0]->IsAlarmed());
  EXPECT_EQ(sink_->Events().size(), 2u);
}

}  // namespace
}  // namespace adaptive_motion
