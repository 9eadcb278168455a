#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "analytics/Event.h"
#include "analytics/Manifest.h"
#include "analytics/MediaFrame.h"
#include "analytics/ObjectTree.h"
#include "analytics/TimeStamp.h"

namespace analytics {
namespace {

using V = std::vector<unsigned>;

TEST(ObjectTreeTest, SplitAndMergeRecordsJoinAsSortedUnions) {
  const struct {
    std::vector<V> records;
    V expected;
  } kCases[] = {
      {{{9, 7}}, {9, 7}},                     // first record kept as given
      {{{9, 7}, {8, 7}}, {7, 8, 9}},          // the worked example
      {{{3, 3, 1}}, {3, 3, 1}},               // duplicates kept on first store
      {{{3, 3, 1}, {3}}, {1, 3, 3}},          // union keeps the larger multiplicity
      {{{2}, {2, 2, 5}}, {2, 2, 5}},
      {{{4, 1}, {}}, {1, 4}},                 // an empty addition still sorts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.records));
    ObjectTree split_tree;
    ObjectTree merge_tree;
    for (const V& record : c.records) {
      split_tree.AddSplitNode(5, record);
      merge_tree.AddMergeNode(record, 5);
    }
    EXPECT_EQ(split_tree.GetSplitNodes().at(5), c.expected);
    EXPECT_EQ(merge_tree.GetMergeNodes().at(5), c.expected);
    EXPECT_TRUE(merge_tree.GetSplitNodes().empty());
  }
}

TEST(ObjectTreeTest, NodesAreKeptInOrderAndCompared) {
  ObjectTree tree;
  EXPECT_FALSE(tree.HasObjectTreeNodes());
  tree.AddDeleteNode(4);
  EXPECT_TRUE(tree.HasObjectTreeNodes());
  tree.AddDeleteNode(2);
  tree.AddRenameNode(1, 9);
  tree.AddRenameNode(1, 8);
  EXPECT_EQ(tree.GetDeleteNodes(), (std::list<unsigned>{4, 2}));
  EXPECT_EQ(tree.GetRenameNodes().back(), std::make_pair(1u, 8u));
  ObjectTree copy = tree;
  EXPECT_TRUE(copy == tree);
  copy.AddSplitNode(1, {2});
  EXPECT_FALSE(copy == tree);
}

TEST(TimeStampTest, ArithmeticTruncatesTowardZero) {
  const struct {
    TimeStamp start;
    long add_ms;
    time_t seconds;
    suseconds_t microseconds;
  } kAdds[] = {
      {TimeStamp(10, 999500), 1, 11, 500},
      {TimeStamp(10, 0), 2500, 12, 500000},
      {TimeStamp(0, 0), 999, 0, 999000},
  };
  for (const auto& c : kAdds) {
    TimeStamp t = c.start;
    t += c.add_ms;
    EXPECT_EQ(t.Seconds(), c.seconds);
    EXPECT_EQ(t.Microseconds(), c.microseconds);
  }
  const struct {
    TimeStamp a, b;
    long ms;
  } kDifferences[] = {
      {TimeStamp(11, 0), TimeStamp(10, 999999), 0},
      {TimeStamp(12, 0), TimeStamp(10, 500000), 1500},
      {TimeStamp(10, 500000), TimeStamp(12, 0), -1500},
      {TimeStamp(10, 0), TimeStamp(10, 1999), -1},
  };
  for (const auto& c : kDifferences) {
    EXPECT_EQ(c.a - c.b, c.ms);
  }
  EXPECT_TRUE(TimeStamp(1, 5) < TimeStamp(2, 0));
  EXPECT_TRUE(TimeStamp(1, 5) < TimeStamp(1, 6));
  EXPECT_FALSE(TimeStamp(1, 6) < TimeStamp(1, 6));
  EXPECT_TRUE(TimeStamp().Empty());
  EXPECT_FALSE(TimeStamp(0, 1).Empty());
  timespec ts;
  TimeStamp(3, 250).GetTimeSpec(ts);
  EXPECT_EQ(ts.tv_sec, 3);
  EXPECT_EQ(ts.tv_nsec, 250000);
}

TEST(TimeStampTest, FormatsLocalTimeWithMilliseconds) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-18 12:00:05.0427 UTC
  const TimeStamp stamp(1797595205, 42700);
  const struct {
    std::string format;
    bool dot;
    std::string expected;
  } kCases[] = {
      {"%H:%M:%S", true, "12:00:05.042F1000"},
      {"%H:%M:%S", false, "12:00:05"},
      {"%Y-%m-%d", false, "2026-12-18"},
      {"", true, ""},
      {std::string(300, 'x'), false, ""},  // does not fit 255 characters
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(stamp.Format(c.format, c.dot), c.expected);
  }
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(stamp.Format("%H:%M:%S", false), "13:00:05");
  unsetenv("TZ");
  tzset();
}

TEST(DataClassesTest, FramesMetadataAndEventsStartAsDocumented) {
  MediaFrame frame(7, TimeStamp(5, 6), kYCC420SP);
  EXPECT_EQ(frame.Id(), 7u);
  EXPECT_EQ(frame.GetMediaType(), kYCC420SP);
  EXPECT_EQ(frame.GetCameraEvent(), CAMERA_EVENT_UNKNOWN);
  EXPECT_EQ(frame.DataSize(), 0u);
  EXPECT_EQ(frame.Data(), nullptr);
  ASSERT_NE(frame.GetMetadata().Primitives(), nullptr);
  EXPECT_TRUE(frame.GetMetadata().Primitives()->Empty());
  EXPECT_EQ(frame.GetMetadata().Id(), "");
  EXPECT_TRUE(frame.GetMetadata().GetTimeStamp() == TimeStamp(5, 6));
  frame.GetMetadata().Add(nullptr);
  EXPECT_EQ(frame.GetMetadata().Primitives()->Size(), 0u);

  EXPECT_EQ(static_cast<std::uint32_t>(kYCC420SP), 0x30323453u);
  const char kS420[4] = {'S', '4', '2', '0'};
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(kS420[i]);
  EXPECT_EQ(value, static_cast<std::uint32_t>(kYCC420SP));

  Actor actor;
  EXPECT_EQ(actor.Id(), -1);
  EXPECT_TRUE(actor.ActorVertices().empty());
  Event event("rule-1", "Loitering", TimeStamp(1, 0));
  EXPECT_FALSE(event.Active());
  EXPECT_EQ(event.Severity(), Minor);
  EXPECT_TRUE(event.Location().empty());
  Actor tracked(4, {types::Point(1, 2)});
  event.AddActor(tracked);
  tracked.Id(5);
  EXPECT_EQ(event.Actors().front().Id(), 4);
}

TEST(ManifestTest, DefaultsValidityAndDeepCopies) {
  Manifest empty;
  EXPECT_FALSE(empty.Valid());
  EXPECT_TRUE(empty.FixedCameraPosition());
  EXPECT_FALSE(empty.SupportsAdvancedMode());
  EXPECT_EQ(empty.ResourceRequirement(), 0u);

  Manifest manifest("com.vantrel.rule.counting", "Counting", "Counts", "Video", false, 12,
                    "urn:vantrel-com:AlgorithmId:Counting:1", true);
  EXPECT_TRUE(manifest.Valid());
  manifest.SetDependencies({"com.vantrel.engine.sceneanalyzer"});
  Manifest copy = manifest;
  copy.SetDependencies({});
  EXPECT_EQ(manifest.Dependencies().size(), 1u);
  EXPECT_EQ(copy.Alias(), "urn:vantrel-com:AlgorithmId:Counting:1");
  EXPECT_FALSE(copy.FixedCameraPosition());
  EXPECT_EQ(copy.ResourceRequirement(), 12u);
}

}  // namespace
}  // namespace analytics
