#include <gtest/gtest.h>

#include <cstring>

#include "CoreTestSupport.h"

namespace sceneanalyzer {
namespace {

using testing::CoreState;

class ClassificationTest : public ::testing::Test {
 protected:
  ClassificationTest() : s_(320, 240) {
    s_->cLst.minY = 0;
    std::memset(s_.Image(kImageLMotion), 0, 320 * 240);
  }
  // A track whose box is w x h calibrated units at `c` tenths per pixel,
  // its foot on row y2.
  Track Box(int c, int w, int h, int y2, int x1 = 10) {
    std::memset(s_.Image(kImageCalib), c, 320 * 240);
    Track t{};
    t.id = 1;
    t.status = kTrkStatusNorm;
    t.x1 = x1;
    t.x2 = x1 + w * 10 / c - 1;
    t.y2 = y2;
    t.y1 = y2 - h * 10 / c + 1;
    return t;
  }
  int Vote(Track& t, int fov, bool new_track = true) {
    s_->cLst.fov = fov;
    int before[5];
    std::memcpy(before, t.recognitionWeight, sizeof before);
    TrkSingleClassification(s_.get(), &t, new_track ? 1 : 0);
    for (int k = 0; k < 5; ++k) {
      if (t.recognitionWeight[k] > before[k]) return k;
    }
    return -1;
  }
  void Fill(int x1, int y1, int x2, int y2) {
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) s_.Pixel(kImageLMotion, x, y) = 1;
    }
  }
  CoreState s_;
};

TEST_F(ClassificationTest, VotesBySizeAndPosition) {
  const struct {
    int fov, c, w, h, y2, speed;
    int klass, increment;
  } kCases[] = {
      {11, 10, 40, 100, 150, 0, kClassTypeHuman, 2},
      {11, 10, 60, 80, 235, 0, kClassTypeHuman, 2},  // reaches the image bottom
      {11, 10, 60, 80, 150, 0, kClassTypeUnknown, 1},
      {10, 10, 300, 200, 220, 201, kClassTypeCar, 2},
      {10, 10, 300, 200, 220, 200, kClassTypePeopleGroup, 2},
      {11, 10, 300, 200, 220, 1000, kClassTypeCar, 2},
      {11, 50, 1300, 500, 220, 0, kClassTypeTruck, 2},
      {11, 50, 1000, 600, 220, 0, kClassTypeUnknown, 2},
      {10, 50, 1000, 600, 220, 0, kClassTypeUnknown, 1},
      {10, 10, 40, 100, 150, 0, kClassTypeHuman, 2},
      {9, 10, 40, 100, 150, 0, kClassTypeUnknown, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "fov " << c.fov << " " << c.w << "x" << c.h << " y2 "
                                      << c.y2 << " speed " << c.speed);
    Track t = Box(c.c, c.w, c.h, c.y2);
    t.speed = c.speed;
    s_->cLst.fov = c.fov;
    TrkSingleClassification(s_.get(), &t, 1);
    EXPECT_EQ(t.recognitionWeight[c.klass], c.increment);
    // Without an increment every weight stays 0 and the last class wins.
    EXPECT_EQ(t.who, c.increment == 0 ? kClassTypePeopleGroup : c.klass);
  }
  // Above the horizon a large object is not classified.
  s_->cLst.minY = 200;
  Track high = Box(10, 40, 100, 150);
  s_->cLst.fov = 11;
  TrkSingleClassification(s_.get(), &high, 1);
  EXPECT_EQ(high.recognitionWeight[kClassTypeUnknown], 1);
}

TEST_F(ClassificationTest, SilhouetteTellsPeopleFromACar) {
  Track t = Box(10, 300, 200, 219);  // x 10..309, y 20..219
  t.speed = 999;
  Fill(10, 20, 149, 219);
  Fill(150, 120, 170, 219);  // a gap in the top edge: two tops
  Fill(171, 20, 309, 219);
  s_->cLst.fov = 11;
  TrkSingleClassification(s_.get(), &t, 1);
  EXPECT_EQ(t.who, kClassTypePeopleGroup);
  std::memset(s_.Image(kImageLMotion), 0, 320 * 240);
  Fill(10, 20, 309, 219);  // one top
  Track car = Box(10, 300, 200, 219);
  car.speed = 999;
  TrkSingleClassification(s_.get(), &car, 1);
  EXPECT_EQ(car.who, kClassTypeCar);
}

TEST_F(ClassificationTest, ClassChangesOnlyAboveTenVotes) {
  Track t = Box(10, 40, 100, 150);
  EXPECT_EQ(Vote(t, 10, true), kClassTypeHuman);
  EXPECT_EQ(t.who, kClassTypeHuman);
  for (int i = 0; i < 3; ++i) Vote(t, 10, false);
  EXPECT_EQ(t.recognitionWeight[kClassTypeHuman], 8);
  Track car_box = Box(10, 300, 200, 220);
  for (int i = 0; i < 5; ++i) {
    car_box.speed = 500;
    std::memcpy(car_box.recognitionWeight, t.recognitionWeight, sizeof t.recognitionWeight);
    car_box.who = t.who;
    Vote(car_box, 10, false);
    std::memcpy(t.recognitionWeight, car_box.recognitionWeight, sizeof t.recognitionWeight);
    t.who = car_box.who;
  }
  EXPECT_EQ(t.recognitionWeight[kClassTypeCar], 10);
  EXPECT_EQ(t.who, kClassTypeHuman);  // car leads, but with only 10 votes
  car_box.speed = 500;
  Vote(car_box, 10, false);
  EXPECT_EQ(car_box.recognitionWeight[kClassTypeCar], 12);
  EXPECT_EQ(car_box.who, kClassTypeCar);
}

TEST_F(ClassificationTest, WeightsAreCapped) {
  Track t = Box(10, 40, 100, 150);
  for (int i = 0; i < 30; ++i) Vote(t, 10, false);
  EXPECT_EQ(t.recognitionWeight[kClassTypeHuman], 20);
  Track u = Box(10, 60, 80, 150);
  for (int i = 0; i < 30; ++i) Vote(u, 10, false);
  EXPECT_EQ(u.recognitionWeight[kClassTypeUnknown], 5);
  // All weights equal after a vote: the last class is the best.
  Track e = Box(10, 40, 100, 150);
  s_->cLst.fov = 9;
  TrkSingleClassification(s_.get(), &e, 1);
  EXPECT_EQ(e.who, kClassTypePeopleGroup);
}

TEST_F(ClassificationTest, OnlySettledTracksOutsideMergesAreClassified) {
  std::memset(s_.Image(kImageCalib), 10, 320 * 240);
  s_->cLst.fov = 10;
  const struct {
    int status, merge_count;
    bool voted;
  } kCases[] = {{kTrkStatusNorm, 0, true},  {kTrkStatusStill, 0, true}, {kTrkStatusNew, 0, false},
                {kTrkStatusLost, 0, false}, {kTrkStatusNorm, 2, false}};
  for (const auto& c : kCases) {
    Track& t = s_->trackList[7];
    t = Box(10, 40, 100, 150);
    t.id = 7;
    t.status = c.status;
    t.mergeCount = c.merge_count;
    TrkClassification(s_.get());
    EXPECT_EQ(t.recognitionWeight[kClassTypeHuman] == 2, c.voted) << c.status << " " << c.merge_count;
  }
}

}  // namespace
}  // namespace sceneanalyzer
