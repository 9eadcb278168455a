#include <gtest/gtest.h>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using testing::CoreState;

Object MakeObject(int x1, int y1, int x2, int y2) {
  Object o{};
  o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
  o.xc = (x1 + x2) >> 1;
  o.yc = (y1 + y2) >> 1;
  o.szBB = (x2 - x1 + 1) * (y2 - y1 + 1);
  o.m = o.szBB;
  for (int b = 10; b < 14; ++b) o.hist[b] = 50;
  return o;
}

Track MakeTrack(const Object& o) {
  Track t{};
  t.id = 1;
  t.status = kTrkStatusNorm;
  t.curr_obj = o;
  t.nextx1 = o.x1, t.nextx2 = o.x2, t.nexty1 = o.y1, t.nexty2 = o.y2;
  t.locPre1.x = -1;
  return t;
}

class TrackMatchingTest : public ::testing::Test {
 protected:
  TrackMatchingTest() : cfg_(testing::DefaultSceneConfig(320, 240)) {}
  int Score(const Track& t, const Object& o, const Point* trail = nullptr) {
    Point empty[kTrailPoints] = {};
    int best = 0;
    return TrkIsObjBestMatch1(&t, trail ? trail : empty, &o, &cfg_, &best, 240) ? best : 0;
  }
  ConfigList cfg_;
};

TEST_F(TrackMatchingTest, HistogramSimilarity) {
  const std::int32_t empty[32] = {};
  std::int32_t a[32] = {}, b[32] = {};
  a[3] = 10, a[4] = 30;
  b[3] = 20, b[4] = 30;
  EXPECT_EQ(HistDist(empty, empty), 0);
  EXPECT_EQ(HistDist(a, a), 4000 / 41);
  EXPECT_EQ(HistDist(a, b), 4000 / 51);
}

TEST_F(TrackMatchingTest, WholeOverlapScoresTheMostDistance) {
  const Object o = MakeObject(100, 100, 119, 159);
  const Track t = MakeTrack(o);
  const int h = HistDist(o.hist, o.hist);
  // Sd 5200, persistence 1 (no trail), equal sizes 100 + 100.
  EXPECT_EQ(Score(t, o), 5200 + 14 * (h + 100) + 2000);
  // Touching only the predicted box: 4160.
  Track shifted = t;
  shifted.curr_obj = MakeObject(10, 10, 29, 69);
  EXPECT_EQ(Score(shifted, o), 4160 + 14 * (h + 100) + 2000);
}

TEST_F(TrackMatchingTest, DistanceSaturatesAndTheSearchLimitScoresZero) {
  cfg_.sRange = 10;  // R = 120
  const Object o = MakeObject(100, 100, 119, 159);
  Track t = MakeTrack(MakeObject(0, 0, 9, 9));
  t.nextx1 = 0, t.nextx2 = 9, t.nexty1 = 0, t.nexty2 = 9;
  EXPECT_EQ(TrkObjDis(&t, &o, 10, -100000, 240), 100 * (91 * 91 + 91 * 91));
  // A gap of 1 in each direction: 100 x 2 = 200 > 120, rejected; then a
  // gap whose distance is exactly 120 scores Sd 0.
  t.nextx2 = 99, t.nexty2 = 99;
  EXPECT_EQ(TrkObjDis(&t, &o, 10, -100000, 240), 200);
  EXPECT_EQ(Score(t, o), 0);
  cfg_.sRange = 18;  // R = 344; a distance of 100 x (1 + 1) keeps some
  const int h = HistDist(t.curr_obj.hist, o.hist);
  const int sd = ((-500 * 200 / 344 + 500) / 10) * 52;
  int best = 0;
  Point trail[kTrailPoints] = {};
  ASSERT_EQ(TrkIsObjBestMatch1(&t, trail, &o, &cfg_, &best, 240), 1);
  EXPECT_EQ(best, sd + 14 * (h + 100) + 10 * (10 * 100 / 20 + 10 * 100 / 60));
  // An object exactly at the search limit: scale 6 (fov 20, horizon 0,
  // reference row 60, row 100), a gap of one column, sRange 4: 36 = 16 + 20.
  cfg_.fov = 20;
  cfg_.minY = 0;
  cfg_.sRange = 4;
  const Object at_limit = MakeObject(100, 50, 119, 100);
  Track limit = MakeTrack(MakeObject(0, 0, 9, 9));
  limit.nextx1 = 80, limit.nextx2 = 99, limit.nexty1 = 50, limit.nexty2 = 100;
  ASSERT_EQ(TrkObjDis(&limit, &at_limit, 20, 0, 60), 36);
  best = 0;
  ASSERT_EQ(TrkIsObjBestMatch1(&limit, trail, &at_limit, &cfg_, &best, 60), 1);
  EXPECT_EQ(best, 0 + 14 * (h + 100) + 10 * (10 * 100 / 20 + 10 * 100 / 51));

  Object huge = MakeObject(0, 0, 9, 9);
  Track distant = MakeTrack(MakeObject(200, 200, 201, 201));
  distant.nextx1 = distant.nextx2 = 100000;
  distant.nexty1 = distant.nexty2 = 100000;
  EXPECT_EQ(TrkObjDis(&distant, &huge, 10, 0, 240), 1073741823);
}

TEST_F(TrackMatchingTest, ReversalCostsPersistence) {
  const Object o = MakeObject(100, 100, 119, 159);  // centre (109, 129)
  const Track t = MakeTrack(o);
  Point trail[kTrailPoints] = {};
  trail[0] = {3, 3};
  trail[2] = {102, 129};
  trail[3] = {109, 129};  // last step +7 in x
  const int forward = Score(t, MakeObject(107, 100, 126, 159), trail);  // +7 again
  const int back = Score(t, MakeObject(93, 100, 112, 159), trail);      // -7: turns back
  EXPECT_EQ(TrkMoPersis(trail, 116, 129), 1);
  EXPECT_EQ(TrkMoPersis(trail, 97, 129), 0);
  EXPECT_EQ(TrkMoPersis(trail, 107, 129), 1);  // a step of 2 is too small to judge
  // The two candidates overlap the current box equally, so only
  // persistence differs.
  EXPECT_EQ(forward - back, 1400);
  trail[0] = {2, 3};
  EXPECT_EQ(TrkMoPersis(trail, 97, 129), 1);  // fewer than three points
  // The ring: the point before index 1 is index 79.
  trail[0] = {5, 1};
  trail[79] = {102, 129};
  trail[1] = {109, 129};
  EXPECT_EQ(TrkMoPersis(trail, 97, 129), 0);
}

TEST_F(TrackMatchingTest, BestSoFarDecidesAcceptance) {
  const Object o = MakeObject(100, 100, 119, 159);
  const Track t = MakeTrack(o);
  Point trail[kTrailPoints] = {};
  // Equal scores: the first candidate scanned stays.
  int best = cfg_.sRange * cfg_.sRange;
  EXPECT_EQ(TrkIsObjBestMatch1(&t, trail, &o, &cfg_, &best, 240), 1);
  EXPECT_EQ(TrkIsObjBestMatch1(&t, trail, &o, &cfg_, &best, 240), 0);
  // sRange 60: more than 3600 is needed.
  Object weak = MakeObject(100, 100, 119, 159);
  for (int& b : weak.hist) b = 0;
  weak.hist[30] = 5;  // no common bin: h = 0
  Track unlike = MakeTrack(o);
  unlike.curr_obj = MakeObject(160, 100, 179, 159);  // touches only the prediction
  cfg_.sRange = 60;
  best = 3600;
  // 4160 + 14 x 100 + 2000 = 7560 passes...
  EXPECT_EQ(TrkIsObjBestMatch1(&unlike, trail, &weak, &cfg_, &best, 240), 1);
  // ...and a score of exactly 3600 would not: check the boundary directly.
  best = 7560;
  EXPECT_EQ(TrkIsObjBestMatch1(&unlike, trail, &weak, &cfg_, &best, 240), 0);
  best = 7559;
  EXPECT_EQ(TrkIsObjBestMatch1(&unlike, trail, &weak, &cfg_, &best, 240), 1);
}

TEST_F(TrackMatchingTest, PairwiseFeatures) {
  CoreState s(320, 240);
  Object o = MakeObject(100, 100, 119, 139);
  Track t = MakeTrack(o);
  t.objPre = MakeObject(100, 100, 109, 139);  // half the area
  t.nextx1 = 100, t.nextx2 = 109, t.nexty1 = 100, t.nexty2 = 139;
  PrepareSimFeatures(s.get(), 2, 3, &t, &o);
  EXPECT_EQ(s->histSim[2][3], 4 * 50 * 100 / 200);
  EXPECT_EQ(s->szSim[2][3], 50);
  EXPECT_EQ(s->locSimPred[2][3], 100);
  EXPECT_EQ(s->moPers[2][3], 1);  // no position yet, but the prediction is covered
  t.nextx1 = 0, t.nextx2 = 19, t.nexty1 = 0, t.nexty2 = 19;
  t.locPre1 = {50, 50};
  t.locPre2 = {90, 120};
  t.locMSCutoff = {100, 120};  // moving right by 10, the object's centre is 9 further
  PrepareSimFeatures(s.get(), 2, 3, &t, &o);
  EXPECT_EQ(s->locSimPred[2][3], 0);
  EXPECT_EQ(s->moPers[2][3], 1);
  t.locMSCutoff = {120, 120};  // now the object lies behind
  PrepareSimFeatures(s.get(), 2, 3, &t, &o);
  EXPECT_EQ(s->moPers[2][3], 0);
}

TEST_F(TrackMatchingTest, AssignmentStepsAndFallbacks) {
  CoreState s(320, 240);
  auto reset = [&] {
    for (int i = 0; i < 8; ++i) {
      s->bTrkMatched[i] = 0;
      s->idxMaxObj[i] = -1;
      s->numOfAssTrks[i] = 0;
      s->idxMaxTiedTrk[i] = -1;
      for (int j = 0; j < 8; ++j) {
        s->idxOfAssTrks[i][j] = -1;
        s->histSim[i][j] = s->moPers[i][j] = s->szSim[i][j] = s->locSimPred[i][j] = 0;
      }
    }
  };
  reset();
  s->histSim[0][0] = 85, s->moPers[0][0] = 1;
  s->histSim[0][1] = 95, s->szSim[0][1] = 90;
  EXPECT_EQ(MatchTrk2Obj(s.get(), 1, 0, 2), 1);
  EXPECT_EQ(s->idxMaxObj[0], 0);
  reset();
  s->histSim[0][0] = 85, s->moPers[0][0] = 1;
  s->histSim[0][1] = 95, s->szSim[0][1] = 90;
  EXPECT_EQ(MatchTrk2Obj(s.get(), 2, 0, 2), 1);
  EXPECT_EQ(s->idxMaxObj[0], 1);
  // Step 3 falls back to the largest similarity.
  reset();
  s->histSim[0][0] = 40, s->histSim[0][1] = 70;
  EXPECT_EQ(MatchTrk2Obj(s.get(), 1, 0, 2), 0);
  EXPECT_EQ(MatchTrk2Obj(s.get(), 3, 0, 2), 1);
  EXPECT_EQ(s->idxMaxObj[0], 1);
  EXPECT_EQ(s->numOfAssTrks[1], 1);
  // Two tracks on object 1: the one that is not the tie's best moves to 0.
  s->histSim[1][1] = 90;
  s->histSim[1][0] = 88, s->moPers[1][0] = 1;
  EXPECT_EQ(MatchTrk2Obj(s.get(), 3, 1, 2), 1);
  EXPECT_EQ(s->numOfAssTrks[1], 2);
  s->idxMaxTiedTrk[1] = 0;
  EXPECT_EQ(MatchObj2TiedTrk(s.get(), 1, 0, 2), 1);
  EXPECT_EQ(s->numOfAssTrks[1], 1);
  EXPECT_EQ(s->idxOfAssTrks[1][0], 0);
  EXPECT_EQ(s->idxOfAssTrks[0][0], 1);
  EXPECT_EQ(s->idxMaxObj[1], 0);
  // Unmatched tracks and objects.
  reset();
  s->histSim[0][0] = 10, s->histSim[1][0] = 20;
  s->bTrkMatched[0] = 1;
  EXPECT_EQ(MatchObj2UnmatchedTrk(s.get(), 2, 0, 2), 0);
  EXPECT_EQ(MatchObj2UnmatchedTrk(s.get(), 3, 0, 2), 1);
  EXPECT_EQ(s->idxMaxObj[1], 0);
  reset();
  s->numOfAssTrks[0] = 1;
  s->histSim[2][0] = 99, s->histSim[2][1] = 5;
  EXPECT_EQ(MatchTrk2UnmatchedObj(s.get(), 3, 2, 2), 1);
  EXPECT_EQ(s->idxMaxObj[2], 1);
  reset();
  s->histSim[0][0] = 50, s->histSim[1][0] = 60;
  EXPECT_EQ(MatchObj2TiedTrkNUnmatchedTrk3(s.get(), 0, 1, 2), 1);
  EXPECT_EQ(s->idxMaxObj[1], 0);
}

}  // namespace
}  // namespace sceneanalyzer
