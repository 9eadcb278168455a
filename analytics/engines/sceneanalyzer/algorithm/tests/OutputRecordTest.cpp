#include <gtest/gtest.h>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using testing::CoreState;

Track MakeTrack(int slot, int exid, int x1, int y1, int x2, int y2) {
  Track t{};
  t.id = slot;
  t.exId = exid;
  t.status = kTrkStatusNorm;
  t.x1 = t.stX1 = t.curr_obj.x1 = x1;
  t.y1 = t.stY1 = t.curr_obj.y1 = y1;
  t.x2 = t.stX2 = t.curr_obj.x2 = x2;
  t.y2 = t.stY2 = t.curr_obj.y2 = y2;
  t.xc = t.xcpre = t.curr_obj.xc = (x1 + x2) >> 1;
  t.yc = t.ycpre = t.curr_obj.yc = (y1 + y2) >> 1;
  t.curr_obj.m = 200;
  return t;
}

class OutputRecordTest : public ::testing::Test {
 protected:
  OutputRecordTest() : s_(320, 240) { s_->timeStampMsec = 100000; }
  OutData& out() { return s_.Out(); }
  CoreState s_;
};

TEST_F(OutputRecordTest, EventsCarryTheObjectOnlyForObjectCodes) {
  Track t = MakeTrack(1, 7, 0, 0, 10, 10);
  t.who = kClassTypeCar;
  const struct {
    int code, objectid, who;
  } kCases[] = {{3, 0, 0}, {5, 7, 2}, {9, 7, 2}, {10, 0, 0}, {14, 7, 2}, {16, 7, 2}, {17, 0, 0}};
  for (const auto& c : kCases) {
    out() = OutData{};
    AddSceneAnalyzerMetadataEvent(s_.get(), c.code, 7, &t);
    SCOPED_TRACE(c.code);
    ASSERT_EQ(out().numMetadataEvents, 1);
    EXPECT_EQ(out().events[0].eventname, c.code);
    EXPECT_EQ(out().events[0].objectid, c.objectid);
    EXPECT_EQ(out().events[0].who, c.who);
    EXPECT_EQ(out().events[0].confidence, 0);
  }
  for (int i = 0; i < 70; ++i) AddSceneAnalyzerMetadataEvent(s_.get(), 10, 0, nullptr);
  EXPECT_EQ(out().numMetadataEvents, 64);
}

TEST_F(OutputRecordTest, ObjectBoxesAreInTenThousandths) {
  Track t = MakeTrack(1, 4, 0, 0, 319, 239);
  AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_EnoughMoving);
  ASSERT_EQ(out().numMetadataObjs, 1);
  const MetadataObject& o = out().objects[0];
  EXPECT_EQ(o.objid, 4);
  EXPECT_EQ(o.left, 0);
  EXPECT_EQ(o.right, 9968);
  EXPECT_EQ(o.bottom, 239 * 10000 / 240);
  EXPECT_EQ(o.xc, 159 * 10000 / 320);
  EXPECT_EQ(o.aspectratio, 320 * 100 / 240);
  EXPECT_EQ(o.recognitionWeight, 100);
  EXPECT_EQ(o.dwell, 100);
  EXPECT_EQ(t.bOutput, 1);
  EXPECT_EQ(t.bWasSent, 1);
  // Physical size: 36 tenths per pixel from the default calibration.
  EXPECT_EQ(o.normh, 239 * 36 / 10);
  EXPECT_EQ(o.normw, o.normh * 320 / 240);
  // Output once per frame.
  AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_EnoughMoving);
  EXPECT_EQ(out().numMetadataObjs, 1);
}

TEST_F(OutputRecordTest, GroupedTrackReportsTheGroupBox) {
  Track t = MakeTrack(2, 5, 10, 10, 20, 30);
  t.gTrk = 1;
  s_->gLst[1] = TrackGroup{1, 20, 59, 100, 139, 0, {}, 0};
  AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_MergeSplit);
  const MetadataObject& o = out().objects[0];
  EXPECT_EQ(o.left, 100 * 10000 / 320);
  EXPECT_EQ(o.right, 139 * 10000 / 320);
  EXPECT_EQ(o.top, 20 * 10000 / 240);
  EXPECT_EQ(o.xc, (o.left + o.right) / 2);
  EXPECT_EQ(o.aspectratio, 40 * 100 / 40);
}

TEST_F(OutputRecordTest, ClassCertainty) {
  const struct {
    int scene, who, height, mass;
    int weights[5];
    int expected_weight, expected_who;
  } kCases[] = {
      {kSceneTypeIndoor, kClassTypeCar, 20, 200, {0, 0, 60, 40, 0}, 25, kClassTypePeopleGroup},
      {kSceneTypeOutdoor, kClassTypeCar, 20, 200, {0, 0, 60, 40, 0}, 60, kClassTypeCar},
      {kSceneTypeOutdoor, kClassTypeHuman, 9, 200, {0, 80, 20, 0, 0}, 50, kClassTypeHuman},
      {kSceneTypeOutdoor, kClassTypeHuman, 10, 150, {0, 80, 20, 0, 0}, 80, kClassTypeHuman},
      {kSceneTypeOutdoor, kClassTypeHuman, 10, 149, {0, 80, 20, 0, 0}, 50, kClassTypeHuman},
      {kSceneTypeOutdoor, kClassTypeHuman, 10, 149, {0, 0, 0, 0, 0}, 100, kClassTypeHuman},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.who << " h" << c.height << " m" << c.mass);
    out() = OutData{};
    s_->cLst.sceneMode = c.scene;
    Track t = MakeTrack(1, 3, 10, 10, 20, 10 + c.height - 1);
    t.who = c.who;
    t.curr_obj.m = c.mass;
    for (int i = 0; i < 5; ++i) t.recognitionWeight[i] = c.weights[i];
    AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_EnoughMoving);
    EXPECT_EQ(out().objects[0].recognitionWeight, c.expected_weight);
    EXPECT_EQ(out().objects[0].who, c.expected_who);
    EXPECT_EQ(t.who, c.expected_who);
  }
}

TEST_F(OutputRecordTest, VanishingTrackAddsNoEntry) {
  Track t = MakeTrack(1, 3, 10, 10, 20, 20);
  AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_Disappear);
  EXPECT_EQ(out().numMetadataObjs, 0);
  EXPECT_EQ(t.bWasSent, 1);
  Track never = MakeTrack(2, 9, 10, 10, 20, 20);
  AddSceneAnalyzerMetadataObject(s_.get(), &never, MOFlg_None);
  EXPECT_EQ(out().numMetadataObjs, 0);
  AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_None);
  EXPECT_EQ(out().numMetadataObjs, 1);
}

TEST_F(OutputRecordTest, DirectionsAndStatus) {
  const std::pair<int, int> kDirs[] = {{0, 0},  {1, 1},  {17, 2}, {16, 3}, {18, 4},
                                       {2, 5},  {34, 6}, {32, 7}, {33, 8}};
  for (auto [code, expected] : kDirs) {
    out() = OutData{};
    Track t = MakeTrack(1, 3, 10, 10, 20, 20);
    t.dir = code;
    AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_EnoughMoving);
    EXPECT_EQ(out().objects[0].dir, expected) << code;
  }
  out() = OutData{};
  Track t = MakeTrack(1, 3, 10, 10, 20, 20);
  t.bMatchedByMergeSplit = 1;
  t.trk[0] = 1;
  AddSceneAnalyzerMetadataObject(s_.get(), &t, MOFlg_MergeSplit);
  EXPECT_EQ(out().objects[0].objStatus, 2);
  EXPECT_EQ(t.trkStableTimerStart, 100000u);
  ASSERT_EQ(out().numMetadataEvents, 1);
  EXPECT_EQ(out().events[0].eventname, 9);
}

TEST_F(OutputRecordTest, StillObjectMovingOnRaisesEventSeven) {
  Track& t = s_->trackList[5];
  t = MakeTrack(5, 11, 100, 100, 119, 139);
  s_->timeStampMsec = 50000;
  GetOutputMetadataObjs(s_.get());  // starts the stationary timer
  EXPECT_EQ(t.trkStillTimerStart, 50000u);
  out() = OutData{};
  t.bOutput = 0;
  s_->timeStampMsec = 53500;
  GetOutputMetadataObjs(s_.get());
  EXPECT_EQ(t.objStatus, 3);
  EXPECT_EQ(out().numMetadataEvents, 0);  // still in place: no event
  // A slight shift keeps the stable box.
  out() = OutData{};
  t.bOutput = 0;
  t.x1 += 2, t.x2 += 2, t.xc += 2;
  GetOutputMetadataObjs(s_.get());
  EXPECT_EQ(t.stX1, 100);
  EXPECT_EQ(out().numMetadataEvents, 0);
  // Moving by more than three quarters of its size.
  out() = OutData{};
  t.bOutput = 0;
  t.x1 += 16, t.x2 += 16, t.xc += 16;
  GetOutputMetadataObjs(s_.get());
  ASSERT_EQ(out().numMetadataEvents, 1);
  EXPECT_EQ(out().events[0].eventname, 7);
  EXPECT_EQ(out().events[0].objectid, 11);
  EXPECT_EQ(t.confidence, 100);
  EXPECT_EQ(t.stX1, 118);
  EXPECT_EQ(t.trkStillTimerStart, 0u);
  EXPECT_EQ(out().numMetadataObjs, 1);
}

TEST_F(OutputRecordTest, GroupsListTheirMembersIds) {
  s_->gLst[0].y1 = 2;
  s_->trackList[4].exId = 40;
  s_->trackList[6].exId = 60;
  s_->gLst[1].trk[0] = 2;
  s_->gLst[1].trk[1] = 4;
  s_->gLst[1].trk[2] = 6;
  s_->gLst[2].trk[0] = 1;
  s_->gLst[2].trk[1] = 6;
  OutputGroupInformation(s_.get());
  EXPECT_EQ(out().numGroups, 2);
  EXPECT_EQ(out().groups[0].numTracks, 2);
  EXPECT_EQ(out().groups[0].trackIds[0], 40);
  EXPECT_EQ(out().groups[0].trackIds[1], 60);
  EXPECT_EQ(out().groups[1].trackIds[0], 60);
}

}  // namespace
}  // namespace sceneanalyzer
