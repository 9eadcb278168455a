#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/testing/SyntheticScene.h"
#include "stoppedvehicle/StoppedVehicleCore.h"

namespace {

using analytics::testing::Box;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kIntervalMs = 100;  // 10 frames per second

struct HandleDeleter {
  void operator()(StoppedVehicleAlgHandle* h) const { StoppedVehicle_delete(h); }
};

struct Report {
  int64_t elapsed_ms;
  OutData out;
};

// Runs the core over a clip and keeps the records of the analysed frames.
class SceneRun {
 public:
  explicit SceneRun(const SharedROI* zones = nullptr)
      : scene(kWidth, kHeight, 7), core_(StoppedVehicle_create(nullptr)) {
    scene.SetFrameInterval(kIntervalMs);
    scene.SetNoise(3);
    ConfigList c{};
    c.imageWidth = kWidth;
    c.imageHeight = kHeight;
    c.frameRate = 10000;
    c.sensitivity = 6;
    c.maxS = 300;
    c.maxH = 200;
    c.minS = 4;
    c.caliParams.maxObjPoint[1].y = 239;
    c.caliParams.minObjPoint[1].y = 20;
    c.senstbl = ParametersTbl{0, 2, 1, 0, 10, 0, 99, 1200, 10, 5, 3, 3, 50, 6, 6};
    EXPECT_EQ(StoppedVehicle_control(core_.get(), PA_SET_CONFIG, &c, sizeof(c)), 0);
    SharedROI none{};
    EXPECT_EQ(StoppedVehicle_control(core_.get(), PA_SET_ZONES,
                                     const_cast<SharedROI*>(zones ? zones : &none),
                                     sizeof(SharedROI)),
              0);
  }

  void Run(int64_t until_ms) {
    while (elapsed_ms_ <= until_ms) {
      auto frame = scene.Next();
      ImageBuffer image{};
      image.physAddr = reinterpret_cast<uintptr_t>(frame.data.data());
      image.tv_sec = static_cast<uint32_t>(frame.time_ms / 1000);
      image.tv_usec = static_cast<uint32_t>(frame.time_ms % 1000) * 1000;
      auto out = std::make_unique<OutData>();
      AlgDataBuffer quad{};
      ASSERT_EQ(StoppedVehicle_process(core_.get(), &image, out.get(), &quad), 0);
      reports.push_back({elapsed_ms_, *out});
      elapsed_ms_ += kIntervalMs;
    }
  }

  StoppedVehicleAlgHandle* Core() { return core_.get(); }

  SyntheticScene scene;
  std::vector<Report> reports;

 private:
  std::unique_ptr<StoppedVehicleAlgHandle, HandleDeleter> core_;
  int64_t elapsed_ms_ = 0;
};

int ObjectsReported(const std::vector<Report>& reports) {
  int n = 0;
  for (const auto& r : reports) {
    n += r.out.numMetadataObjs;
  }
  return n;
}

TEST(StoppedVehicleSceneTest, AStoppedCarIsReportedThenAbsorbed) {
  SceneRun run;
  SceneObject car;
  car.offset = 100;
  car.width = 48;
  car.height = 24;
  car.speed = 60;
  car.appear_ms = 4000;
  car.move_ms = 4000;
  car.stop_ms = 1000000;
  car.contrast = 70;
  run.scene.AddObject(car);
  run.Run(40000);
  const Box truth = run.scene.ObjectBox(car, 10000);
  const int64_t stopped_ms = car.appear_ms + car.move_ms;

  int id = 0;
  int64_t first_report = -1, violation = -1, absorbed = -1;
  for (const auto& r : run.reports) {
    for (int i = 0; i < r.out.numMetadataObjs; ++i) {
      const MetadataObject& o = r.out.objects[i];
      SCOPED_TRACE(r.elapsed_ms);
      ASSERT_LT(absorbed, 0) << "reported after absorption";
      ASSERT_EQ(r.out.numMetadataObjs, 1);
      if (id == 0) {
        id = o.id;
      }
      EXPECT_EQ(o.id, id);
      EXPECT_NEAR(o.left * kWidth / 10000, truth.x, 8);
      EXPECT_NEAR(o.right * kWidth / 10000, truth.x + truth.width - 1, 8);
      EXPECT_NEAR(o.top * kHeight / 10000, truth.y, 8);
      EXPECT_NEAR(o.bottom * kHeight / 10000, truth.y + truth.height - 1, 8);
      EXPECT_EQ(r.out.stayDetectionTime, 6);
      // The car's texture is bright: its colours are there, until the frame
      // of absorption has cleared its dwelling pixels.
      EXPECT_EQ(o.nColorPattern, 1);
      if (o.status != STATUS_LONG) {
        EXPECT_GE(o.nColorCluster, 1);
        EXPECT_GT(o.colorPattern[0].Y[0], 178);
      }
      if (first_report < 0) {
        first_report = r.elapsed_ms;
        EXPECT_EQ(o.status, STATUS_NORM);
      }
      if (o.status == STATUS_VIOLATION && violation < 0) {
        violation = r.elapsed_ms;
      }
      if (o.status == STATUS_LONG) {
        EXPECT_GE(violation, 0);
        absorbed = r.elapsed_ms;
      }
    }
  }
  ASSERT_GE(first_report, 0);
  ASSERT_GE(violation, 0);
  ASSERT_GE(absorbed, 0);
  // Status 1 once the delay has passed, 2 after the stay time more.
  EXPECT_GE(violation - stopped_ms, 6000);
  EXPECT_LE(violation - stopped_ms, 10000);
  EXPECT_GE(absorbed - violation, 5000);
  EXPECT_LE(absorbed - violation, 8000);
}

TEST(StoppedVehicleSceneTest, StaticScenesAndPassingCarsAreNeverReported) {
  SceneRun still;
  still.Run(20000);
  EXPECT_EQ(ObjectsReported(still.reports), 0);

  SceneRun passing;
  SceneObject car;
  car.offset = 100;
  car.width = 48;
  car.height = 24;
  car.speed = 40;
  car.appear_ms = 4000;
  car.contrast = 70;
  passing.scene.AddObject(car);
  passing.Run(20000);
  EXPECT_EQ(ObjectsReported(passing.reports), 0);
}

TEST(StoppedVehicleSceneTest, ACarParkedInAnExcludeZoneIsNeverReported) {
  SharedROI zones{};
  ROI& z = zones.zone[0];
  z.enable = 1;
  z.boxMode = 1;
  z.nvertices = 4;
  z.vertices[0] = Point{150, 80};
  z.vertices[1] = Point{319, 80};
  z.vertices[2] = Point{319, 150};
  z.vertices[3] = Point{150, 150};
  SceneRun run(&zones);
  SceneObject car;
  car.offset = 100;
  car.width = 48;
  car.height = 24;
  car.speed = 60;
  car.appear_ms = 4000;
  car.move_ms = 4000;
  car.stop_ms = 1000000;
  car.contrast = 70;
  run.scene.AddObject(car);
  run.Run(25000);
  EXPECT_EQ(ObjectsReported(run.reports), 0);
}

TEST(StoppedVehicleSceneTest, ResetBackgroundStartsABuildThatEndsAfterTheLearningTime) {
  SceneRun run;
  run.Run(5000);
  auto events_at = [&](int event) {
    std::vector<int64_t> at;
    for (const auto& r : run.reports) {
      for (int i = 0; i < r.out.numMetadataEvents; ++i) {
        if (r.out.events[i].eventType == event) {
          at.push_back(r.elapsed_ms);
        }
      }
    }
    return at;
  };
  EXPECT_EQ(events_at(1), std::vector<int64_t>{0});
  EXPECT_EQ(events_at(2), std::vector<int64_t>{2000});
  run.reports.clear();
  ASSERT_EQ(StoppedVehicle_control(run.Core(), PA_RESET_BACKGROUND, nullptr, 0), 0);
  run.Run(10000);
  const auto starts = events_at(1);
  const auto ends = events_at(2);
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_LE(starts[0], 5200);
  EXPECT_EQ(ends[0] - starts[0], 2000);
  // A window-blanking change asks for the same rebuild.
  run.reports.clear();
  ASSERT_EQ(StoppedVehicle_control(run.Core(), PA_SET_WINDOWBLANKING, nullptr, 0), 0);
  run.Run(11000);
  EXPECT_EQ(events_at(1).size(), 1u);
}

}  // namespace
