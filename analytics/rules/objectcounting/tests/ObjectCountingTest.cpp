#include "ObjectCounting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analytics/PluginManager.h"
#include "analytics/TimerThread.h"
#include "analytics/testing/ChildProcess.h"
#include "analytics/userdata/Text.h"

namespace object_counting {
namespace {

using analytics::TimeStamp;
using regionrules::Point;
using regionrules::Points;
using namespace std::chrono_literals;
namespace ud = analytics::userdata;

constexpr long long kBase = 1700000000;  // frame time origin, seconds

TimeStamp At(long ms) {
  TimeStamp ts(static_cast<time_t>(kBase), 0);
  ts += ms;
  return ts;
}

// One frame of scene analyzer output.
struct Record {
  sceneanalyzer::tagOutData out{};
  Record& Object(int id, int x, int y, int dir = 0, int who = 2, int w = 100, int h = 100) {
    auto& o = out.objects[out.numMetadataObjs++];
    o.objid = id;
    o.xc = x;
    o.yc = y;
    o.dir = dir;
    o.who = who;
    o.left = x - w / 2;
    o.right = x - w / 2 + w;
    o.top = y - h / 2;
    o.bottom = y - h / 2 + h;
    return *this;
  }
  Record& Gone(int id) {
    auto& o = out.objects[out.numMetadataObjs++];
    o.objid = id;
    o.objStatus = 4;
    return *this;
  }
  Record& Event(int code, int id = 0) {
    auto& e = out.events[out.numMetadataEvents++];
    e.eventname = code;
    e.objectid = id;
    return *this;
  }
};

// Frames handed to a rule; the events it made.
std::vector<analytics::Event> Feed(Rule& rule, Record& record, long ms) {
  analytics::Metadata metadata(regionrules::kSceneAnalyzerId, At(ms));
  metadata.Data(sizeof record.out, &record.out);
  std::vector<analytics::Event> events;
  rule.ProcessMetadata(metadata, events);
  return events;
}

std::unique_ptr<Rule> LineRule(int direction) {
  auto rule = std::make_unique<Rule>();
  rule->EnableAlarm(true);
  rule->SetDirection(direction);
  EXPECT_TRUE(rule->SetRegion(regionrules::kLINE, rule->GetDirection(),
                              {Point(1000, 5000), Point(9000, 5000)}));
  return rule;
}

std::unique_ptr<Rule> SquareRule(int direction) {
  auto rule = std::make_unique<Rule>();
  rule->EnableAlarm(true);
  rule->SetDirection(direction);
  EXPECT_TRUE(rule->SetRegion(regionrules::kPOLYGON, rule->GetDirection(),
                              {{2000, 2000}, {8000, 2000}, {8000, 8000}, {2000, 8000}}));
  return rule;
}

// Events of a path of one object (y per frame, 100 ms apart).
size_t CountAlong(Rule& rule, const std::vector<int>& ys) {
  size_t events = 0;
  long ms = 0;
  for (int y : ys) {
    Record r;
    r.Object(1, 5000, y);
    events += Feed(rule, r, ms).size();
    ms += 100;
  }
  return events;
}

TEST(ObjectCountingTest, CountsPersonsGroupsAndOthers) {
  struct Step {
    int who, w, h;
    int count;
    bool reported;
  };
  const struct {
    const char* name;
    float avgSize;
    int alarmCount;
    bool reset;
    std::vector<Step> steps;
  } kCases[] = {
      {"sizes", 100, 1, false,
       {{1, 100, 100, 1, true}, {1, 160, 120, 3, true}, {1, 50, 50, 4, true}, {4, 160, 120, 6, true}}},
      {"a car counts one", 100, 1, false, {{2, 1000, 1000, 1, true}}},
      {"no average size", 0, 1, false, {{1, 1000, 1000, 1, true}}},
      {"alarm count 3 with reset", 100, 3, true,
       {{1, 100, 100, 1, false}, {1, 100, 100, 2, false}, {1, 100, 100, 0, true}}},
      {"a group arriving at 2", 100, 3, true,
       {{1, 100, 100, 1, false}, {1, 100, 100, 2, false}, {4, 160, 120, 4, false},
        {1, 100, 100, 5, false}, {1, 100, 100, 0, true}}},
      {"alarm count 0 acts as 1", 0, 0, false, {{2, 10, 10, 1, true}, {2, 10, 10, 2, true}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Rule rule;
    rule.AvgSize(c.avgSize);
    rule.AlarmCount(c.alarmCount);
    rule.ResetCounterOnAlarm(c.reset);
    for (const Step& step : c.steps) {
      sceneanalyzer::tagMetadataObject obj{};
      obj.who = step.who;
      obj.right = step.w;
      obj.bottom = step.h;
      EXPECT_EQ(rule.Count(obj), step.reported);
      EXPECT_EQ(rule.Count(), step.count);
    }
  }
}

TEST(ObjectCountingTest, LineCrossingIsCountedOnlyForwardsAndOnce) {
  // Band of the northward line: y 4500 to 5000.
  auto north = LineRule(analytics::userdata::North);
  EXPECT_EQ(CountAlong(*north, {6000, 5200, 4800, 4000, 3000, 2000}), 1u);
  EXPECT_EQ(north->Count(), 1);
  auto south = LineRule(analytics::userdata::North);
  EXPECT_EQ(CountAlong(*south, {2000, 4000, 4800, 5200, 6000}), 0u);
  // Into the band forwards, then back across the line within the tolerant time.
  auto back = LineRule(analytics::userdata::North);
  EXPECT_EQ(CountAlong(*back, {6000, 5200, 4800, 5200, 6000}), 0u);
  EXPECT_EQ(back->Count(), 0);
  EXPECT_EQ(back->GetTrack(1)->Status(), regionrules::TRACK_WATCHING);
  // Jumping over the band in one step counts at once.
  auto jump = LineRule(analytics::userdata::North);
  EXPECT_EQ(CountAlong(*jump, {6000, 4000}), 1u);
}

TEST(ObjectCountingTest, PolygonWithAnyDirectionCountsAfterTheTolerantTimeOnce) {
  auto rule = SquareRule(analytics::userdata::Any);
  std::vector<size_t> events;
  for (long ms : {0L, 500L, 1000L, 1500L, 2000L, 2500L}) {
    Record r;
    r.Object(7, 5000, 5000);
    events.push_back(Feed(*rule, r, ms).size());
  }
  EXPECT_EQ(events, (std::vector<size_t>{0, 0, 0, 1, 0, 0}));
}

TEST(ObjectCountingTest, PolygonCountsMovementInTheWatchedDirection) {
  auto rule = SquareRule(analytics::userdata::North);
  size_t events = 0;
  long ms = 0;
  for (int y = 9000; y >= 1000; y -= 500, ms += 400) {
    Record r;
    r.Object(3, 5000, y, 3);  // engine code 3: north
    events += Feed(*rule, r, ms).size();
  }
  EXPECT_EQ(events, 1u);
  auto south = SquareRule(analytics::userdata::North);
  events = 0;
  ms = 0;
  for (int y = 1000; y <= 9000; y += 500, ms += 400) {
    Record r;
    r.Object(3, 5000, y, 7);
    events += Feed(*south, r, ms).size();
  }
  EXPECT_EQ(events, 0u);
}

TEST(ObjectCountingTest, TwoObjectsInOneFrameGiveOneEventWithTwoActors) {
  auto rule = LineRule(analytics::userdata::North);
  rule->Name("Door");
  Record first;
  first.Object(1, 3000, 6000).Object(2, 6000, 6000);
  EXPECT_TRUE(Feed(*rule, first, 0).empty());  // new tracks are not judged
  Record second;
  second.Object(1, 3000, 4000).Object(2, 6000, 4000);
  const auto events = Feed(*rule, second, 100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Actors().size(), 2u);
  EXPECT_EQ(events[0].Id(), "com.vantrel.rule.objectcounting");
  EXPECT_EQ(events[0].Name(), "Door");
  EXPECT_EQ(events[0].Description(), "2");
  EXPECT_TRUE(events[0].Active());
  EXPECT_EQ(events[0].Location().size(), 2u);
  EXPECT_EQ(events[0].GetTimeStamp(), At(100));
}

TEST(ObjectCountingTest, TracksEndOnEventsStatusAndAge) {
  auto rule = SquareRule(analytics::userdata::Any);
  Record r;
  r.Object(1, 5000, 5000).Object(2, 3000, 3000).Object(3, 4000, 4000);
  Feed(*rule, r, 0);
  ASSERT_EQ(rule->Tracks().size(), 3u);
  Record gone;
  gone.Gone(1).Event(6, 2);
  Feed(*rule, gone, 100);
  ASSERT_EQ(rule->Tracks().size(), 1u);
  EXPECT_NE(rule->GetTrack(3), nullptr);
  Record quiet;
  Feed(*rule, quiet, 299000);
  EXPECT_EQ(rule->Tracks().size(), 1u);
  Feed(*rule, quiet, 300000);  // 300000 ms after its last evaluation
  EXPECT_TRUE(rule->Tracks().empty());
  for (int code = 1; code <= 4; ++code) {
    SCOPED_TRACE(code);
    Record again;
    again.Object(9, 5000, 5000);
    Feed(*rule, again, 400000);
    Record all;
    all.Event(code);
    Feed(*rule, all, 400100);
    EXPECT_TRUE(rule->Tracks().empty());
  }
  auto disabled = SquareRule(analytics::userdata::Any);
  disabled->EnableAlarm(false);
  Feed(*disabled, r, 0);
  EXPECT_TRUE(disabled->Tracks().empty());
}

// An event sink that keeps what it is given.
class RecordingSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                      public analytics::IEventSink {
  SCENA_BEGIN_INTERFACE_MAP(RecordingSink)
  SCENA_INTERFACE_ENTRY(analytics::IEventSink)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType&) override { return analytics::A_OK; }
  analytics::RESULT OnEvent(const analytics::Event& event) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    changed.notify_all();
    return analytics::A_OK;
  }
  bool WaitFor(size_t count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return events.size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<analytics::Event> events;
};

std::string Profile(const std::string& rules) {
  return "<?xml version=\"1.0\"?>\n<tt:analytics-profile "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
         "xmlns:se=\"urn:vantrel-com:schemas:analytics:1\"><tt:rules>" +
         rules + "</tt:rules></tt:analytics-profile>";
}

std::string RuleElement(const std::string& name, const std::string& items,
                        const std::string& shape) {
  return "<tt:Rule Type=\"com.vantrel.rule.objectcounting\" Name=\"" + name +
         "\"><tt:Parameters>" + items + shape + "</tt:Parameters></tt:Rule>";
}

std::string Item(const std::string& name, int value) {
  return "<tt:SimpleItem Name=\"" + name + "\" Value=\"" + std::to_string(value) + "\"/>";
}

std::string Shape(const char* kind, int points) {
  std::string text = std::string("<tt:ElementItem Name=\"Region\"><tt:") + kind + ">";
  const int xs[] = {1000, 9000, 9000, 1000, 500, 300, 200};
  const int ys[] = {1000, 1000, 9000, 9000, 5000, 3000, 2000};
  for (int i = 0; i < points; ++i) {
    text += "<tt:Point x=\"" + std::to_string(xs[i]) + "\" y=\"" + std::to_string(ys[i]) + "\"/>";
  }
  return text + "</tt:" + kind + "></tt:ElementItem>";
}

// A plug-in with the test's reference.
struct PluginRef {
  Plugin* p = new Plugin();
  ~PluginRef() { p->Release(); }
  Plugin* operator->() const { return p; }
};

TEST(ObjectCountingPluginTest, ConfigurationKeepsRulesUnlessNewOnesResult) {
  PluginRef plugin;
  const std::string first =
      Profile(RuleElement("A", Item("EnableAlarm", 1), Shape("Polygon", 4)) +
              RuleElement("B", Item("EnableAlarm", 1) + Item("Direction", 0), Shape("Line", 2)));
  ASSERT_EQ(plugin->SetConfiguration(first), analytics::A_OK);
  ASSERT_EQ(plugin->RulesForTest().size(), 2u);
  EXPECT_EQ(plugin->RulesForTest()[1]->CrossingDirection(), regionrules::kLeftToRight);
  const struct {
    const char* name;
    std::string text;
  } kKeeping[] = {
      {"no element", Profile("")},
      {"not xml", "<tt:rules"},
      {"two polygon points", Profile(RuleElement("C", "", Shape("Polygon", 2)))},
      {"seven polygon points", Profile(RuleElement("C", "", Shape("Polygon", 7)))},
      {"one line point", Profile(RuleElement("C", "", Shape("Line", 1)))},
      {"three line points", Profile(RuleElement("C", "", Shape("Line", 3)))},
      {"east across a horizontal line", Profile(RuleElement("C", Item("Direction", 2), Shape("Line", 2)))},
  };
  for (const auto& c : kKeeping) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin->SetConfiguration(c.text), analytics::A_OK);
    std::string text;
    plugin->GetConfiguration(text);
    EXPECT_EQ(text, first);
    EXPECT_EQ(plugin->RulesForTest().size(), 2u);
  }
  // Defaults of a rule with only a region.
  ASSERT_EQ(plugin->SetConfiguration(Profile(RuleElement("D", "", Shape("Polygon", 3)))),
            analytics::A_OK);
  ASSERT_EQ(plugin->RulesForTest().size(), 1u);
  const Rule& rule = *plugin->RulesForTest()[0];
  EXPECT_FALSE(rule.EnableAlarm());
  EXPECT_EQ(rule.GetDirection(), analytics::userdata::Any);
  EXPECT_EQ(rule.Severity(), analytics::Normal);
  EXPECT_EQ(rule.DwellTime(), 5);
  EXPECT_EQ(rule.AlarmCount(), 1);
  EXPECT_FALSE(rule.ResetCounterOnAlarm());
  EXPECT_EQ(rule.Name(), "D");
}

TEST(ObjectCountingPluginTest, ACountingRegionHasAtMostSixPoints) {
  PluginRef plugin;
  for (int points = 3; points <= 7; ++points) {
    SCOPED_TRACE(points);
    const std::string text = Profile(RuleElement("P", "", Shape("Polygon", points)));
    EXPECT_EQ(plugin->SetConfiguration(text), analytics::A_OK);
    std::string kept;
    plugin->GetConfiguration(kept);
    // Seven points are refused: the six-point rules stay.
    EXPECT_EQ(kept == text, points <= 6);
    EXPECT_EQ(plugin->RulesForTest().size(), 1u);
  }
}

TEST(ObjectCountingPluginTest, ResultsOfControlStopAndMetadata) {
  PluginRef plugin;
  analytics::Metadata metadata(regionrules::kSceneAnalyzerId, At(0));
  EXPECT_EQ(plugin->OnMetadata(metadata), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin->Control(0, nullptr, 0), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin->Stop(), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin->Start(), analytics::A_OK);
  EXPECT_EQ(plugin->Start(), analytics::A_OK);
  EXPECT_EQ(plugin->Control(5, nullptr, 0), analytics::A_OK);
  EXPECT_EQ(plugin->OnMetadata(metadata), analytics::A_OK);
  EXPECT_EQ(plugin->Connect(nullptr), analytics::F_INVALID_ARGS);
  EXPECT_EQ(plugin->Stop(), analytics::A_OK);
  EXPECT_EQ(plugin->Stop(), analytics::F_INVALID_ARGS);

  analytics::PluginManager manager;
  analytics::AutoRef<analytics::IFactory> factory(manager.GetFactory("com.vantrel.rule.objectcounting"));
  ASSERT_FALSE(factory.IsEmpty());
  analytics::Interface* object = nullptr;
  EXPECT_EQ(factory->CreateObject(&object, "com.vantrel.rule.loiteringdetection"),
            analytics::F_INVALID_ARGS);
  EXPECT_EQ(factory->CreateObject(&object, ""), analytics::A_OK);
  object->Release();
}

// Frames through the plug-in: a northward crossing every second frame pair.
class FramesThroughPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plugin_->SetConfiguration(Profile(RuleElement(
                  "Gate",
                  Item("EnableAlarm", 1) + Item("Direction", 0) + Item("DwellTime", 1) +
                      Item("AlarmOnCount", 1),
                  Shape("Line", 2)))),
              analytics::A_OK);
    ASSERT_EQ(plugin_->Connect(sink_), analytics::A_OK);
    ASSERT_EQ(plugin_->Start(), analytics::A_OK);
  }
  // The plug-in holds the sink's other reference.
  void TearDown() override { sink_->Release(); }

  // Object `id` crosses the northward line at frame time `ms`.
  void Cross(int id, long ms) {
    for (int step = 0; step < 2; ++step) {
      Record r;
      r.Object(id, 5000, step == 0 ? 1500 : 300);  // over the line at y 1000 and its band
      analytics::Metadata metadata(regionrules::kSceneAnalyzerId, At(ms - 100 + step * 100));
      metadata.Data(sizeof r.out, &r.out);
      ASSERT_EQ(plugin_->OnMetadata(metadata), analytics::A_OK);
    }
  }

  PluginRef plugin_;
  RecordingSink* sink_ = new RecordingSink();
};

TEST_F(FramesThroughPlugin, DwellClearingOnTheTimerThread) {
  analytics::TimerThread::Instance()->Start();
  Cross(1, 0);
  Cross(2, 3000);
  ASSERT_TRUE(sink_->WaitFor(3, 10s));
  std::lock_guard<std::mutex> lock(sink_->mutex);
  ASSERT_EQ(sink_->events.size(), 3u);
  EXPECT_TRUE(sink_->events[0].Active());
  EXPECT_EQ(sink_->events[0].Description(), "1");
  EXPECT_EQ(sink_->events[1].Description(), "2");  // delivered while alarmed
  EXPECT_FALSE(sink_->events[2].Active());
  EXPECT_EQ(sink_->events[2].GetTimeStamp(), At(4000));
  EXPECT_EQ(sink_->events[2].Name(), "Gate");
}

TEST_F(FramesThroughPlugin, StopAndControlClearTheAlarmAndResetCounts) {
  Cross(1, 0);
  EXPECT_EQ(plugin_->RulesForTest()[0]->Count(), 1);
  EXPECT_TRUE(plugin_->RulesForTest()[0]->IsAlarmed());
  EXPECT_EQ(plugin_->Control(1, nullptr, 0), analytics::A_OK);
  EXPECT_EQ(plugin_->RulesForTest()[0]->Count(), 0);
  EXPECT_TRUE(plugin_->RulesForTest()[0]->IsAlarmed());
  EXPECT_EQ(plugin_->Control(2, nullptr, 0), analytics::A_OK);
  EXPECT_FALSE(plugin_->RulesForTest()[0]->IsAlarmed());
  std::lock_guard<std::mutex> lock(sink_->mutex);
  ASSERT_EQ(sink_->events.size(), 2u);
  EXPECT_FALSE(sink_->events[1].Active());
}

TEST_F(FramesThroughPlugin, DrawsEveryRuleWithItsCountAndIgnoresOtherEngines) {
  Cross(1, 0);
  Record r;
  analytics::Metadata metadata(regionrules::kSceneAnalyzerId, At(500));
  metadata.Data(sizeof r.out, &r.out);
  metadata.Add(new ud::Text(99, ud::White, "frame"));  // the frame's list exists
  ASSERT_EQ(plugin_->OnMetadata(metadata), analytics::A_OK);
  bool countDrawn = false;
  for (ud::Primitive* primitive : metadata.Primitives()->List()) {
    if (auto* text = dynamic_cast<ud::Text*>(primitive)) {
      countDrawn = countDrawn || text->GetText() == "1";
    }
  }
  EXPECT_TRUE(countDrawn);
  EXPECT_GT(metadata.Primitives()->Size(), 2u);

  analytics::Metadata other("com.vantrel.engine.stoppedvehicle", At(600));
  other.Data(sizeof r.out, &r.out);
  other.Add(new ud::Text(99, ud::White, "frame"));
  ASSERT_EQ(plugin_->OnMetadata(other), analytics::A_OK);
  EXPECT_EQ(other.Primitives()->Size(), 1u);

  // A record shorter than the scene analyzer's is only drawn.
  Record crossing;
  crossing.Object(5, 5000, 300);
  analytics::Metadata shortOne(regionrules::kSceneAnalyzerId, At(700));
  shortOne.Data(sizeof crossing.out - 1, &crossing.out);
  shortOne.Add(new ud::Text(99, ud::White, "frame"));
  ASSERT_EQ(plugin_->OnMetadata(shortOne), analytics::A_OK);
  EXPECT_GT(shortOne.Primitives()->Size(), 1u);
  EXPECT_EQ(plugin_->RulesForTest()[0]->Tracks().size(), 1u);
}

// Reconfiguration and destruction while clearing tasks fire on the timer
// thread: run under the sanitizers, nothing may touch freed memory or hang.
TEST(ObjectCountingStressTest, ReconfigureAndDestroyWhileClearingsFire) {
  analytics::TimerThread::Instance()->Start();
  const std::string profile = Profile(RuleElement(
      "S", Item("EnableAlarm", 1) + Item("Direction", 8) + Item("DwellTime", 1),
      Shape("Line", 2)));
  std::atomic<bool> stop{false};
  std::atomic<int> timerClearings{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        auto* sink = new RecordingSink();
        auto* plugin = new Plugin();
        plugin->SetConfiguration(profile);
        plugin->Connect(sink);
        plugin->Start();
        // One crossing switches the alarm on; the plug-in then goes, or is
        // reconfigured, around the moment its clearing fires.
        const int life = 850 + static_cast<int>(random() % 300);
        long ms = 0;
        for (int y : {1500, 300}) {
          Record r;
          r.Object(1, 5000, y);
          analytics::Metadata metadata(regionrules::kSceneAnalyzerId, At(ms += 100));
          metadata.Data(sizeof r.out, &r.out);
          plugin->OnMetadata(metadata);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(life);
        const bool reconfigure = random() % 2 == 0;
        while (std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        }
        if (reconfigure) {
          plugin->SetConfiguration(profile);  // replaces the rule and its task
        }
        plugin->Release();
        {
          std::lock_guard<std::mutex> lock(sink->mutex);
          for (const analytics::Event& event : sink->events) {
            // Stamped detected time + dwell: cleared by the timer.
            timerClearings += !event.Active() && event.GetTimeStamp() == At(1200) ? 1 : 0;
          }
        }
        sink->Release();
      }
    });
  }
  std::this_thread::sleep_for(4s);
  stop = true;
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_GT(timerClearings.load(), 0);
}

}  // namespace
}  // namespace object_counting
