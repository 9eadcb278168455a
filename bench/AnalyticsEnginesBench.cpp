// Frames per second of the engines' algorithm cores against OpenCV's MOG2
// background subtractor on the same clip: the seeded synthetic scene of
// sceneanalyzer-bench (several objects walking and stopping, 60 s at 10
// frames per second) rendered into memory first, then every core and MOG2
// timed on one CPU over the frames after the background is built.

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>

#include "abandonedobject/AbandonedObjectCore.h"
#include "analytics/testing/SyntheticScene.h"
#include "objectremoval/ObjectRemovalCore.h"
#include "stoppedvehicle/StoppedVehicleCore.h"

namespace {

using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

constexpr int kFrames = 600;      // 60 s at 10 frames per second
constexpr int kBuildFrames = 60;  // every background is built by then

std::vector<SceneFrame> Render(int w, int h) {
  SyntheticScene scene(w, h, 2024);
  scene.SetFrameInterval(100);
  scene.SetNoise(3);
  for (int i = 0; i < 6; ++i) {
    SceneObject o;
    o.edge = i % 2 == 0 ? Edge::kLeft : Edge::kRight;
    o.offset = h / 6 + i * h / 10;
    o.width = w / 12;
    o.height = h / 4;
    o.speed = w / 10.0;
    o.appear_ms = 6000 + i * 7000;
    o.move_ms = 4000 + i * 500;
    o.stop_ms = 3000;
    o.texture_seed = static_cast<std::uint32_t>(10 + i);
    scene.AddObject(o);
  }
  std::vector<SceneFrame> frames;
  frames.reserve(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(scene.Next());
  }
  return frames;
}

// Runs `feed` over the build frames, then times it over the rest.
double Fps(const std::function<void(int)>& feed) {
  for (int i = 0; i < kBuildFrames; ++i) {
    feed(i);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = kBuildFrames; i < kFrames; ++i) {
    feed(i);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (kFrames - kBuildFrames) / seconds;
}

double StoppedVehicleFps(const std::vector<SceneFrame>& frames, int w, int h) {
  StoppedVehicleHandle core = StoppedVehicle_create(nullptr);
  ConfigList c{};
  c.imageWidth = w;
  c.imageHeight = h;
  c.frameRate = 10000;
  c.sensitivity = 6;
  c.maxS = w - 1;
  c.maxH = h - 1;
  c.minS = 4;
  c.caliParams.maxObjPoint[1].y = h - 1;
  c.caliParams.minObjPoint[1].y = h / 10;
  c.colorClusterThreshold = 1;
  c.colorClusterIntensity = 3;
  c.senstbl = ParametersTbl{0, 4, 1, 0, 10, 0, 99, 1200, 10, 5, 3, 3, 50, 6, 6};
  StoppedVehicle_control(core, PA_SET_CONFIG, &c, sizeof c);
  SharedROI zones{};
  StoppedVehicle_control(core, PA_SET_ZONES, &zones, sizeof zones);
  std::vector<OutData> out(1);
  AlgDataBuffer quad{};
  const double fps = Fps([&](int i) {
    const SceneFrame& f = frames[static_cast<std::size_t>(i)];
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<std::uintptr_t>(f.data.data());
    image.tv_sec = static_cast<std::uint32_t>(f.time_ms / 1000);
    image.tv_usec = static_cast<std::uint32_t>(f.time_ms % 1000 * 1000);
    StoppedVehicle_process(core, &image, out.data(), &quad);
  });
  StoppedVehicle_delete(core);
  return fps;
}

double AbandonedObjectFps(const std::vector<SceneFrame>& frames, int w, int h) {
  using namespace abandonedobject;
  AbandonedObjectHandle core = AbandonedObject_create(nullptr);
  abandonedobject::ConfigList c{};
  c.imageWidth = w;
  c.imageHeight = h;
  c.frameRate = 10000;
  c.sensitivity = 5;
  c.maxS = w - 1;
  c.maxH = h - 1;
  c.minS = 4;
  c.caliParams.maxObjPoint[1].y = h - 1;
  c.caliParams.minObjPoint[1].y = h / 10;
  c.senstbl = abandonedobject::ParametersTbl{0, 4, 1, 16, 10, 0, 95, 1200, 10, 0,
                                             5, 3, 3, 50, 5, 60, 3, 1800, 30};
  AbandonedObject_control(core, PA_SET_CONFIG, &c, sizeof c);
  abandonedobject::SharedROI zones{};
  for (auto& z : zones.zone) {
    z.id = -1;
  }
  AbandonedObject_control(core, PA_SET_ZONES, &zones, sizeof zones);
  std::vector<abandonedobject::OutData> out(1);
  AlgDataBuffer quad{};
  const double fps = Fps([&](int i) {
    const SceneFrame& f = frames[static_cast<std::size_t>(i)];
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<std::uintptr_t>(f.data.data());
    image.tv_sec = static_cast<std::uint32_t>(f.time_ms / 1000);
    image.tv_usec = static_cast<std::uint32_t>(f.time_ms % 1000 * 1000);
    AbandonedObject_process(core, &image, out.data(), &quad);
  });
  AbandonedObject_delete(core);
  return fps;
}

double ObjectRemovalFps(const std::vector<SceneFrame>& frames, int w, int h) {
  using namespace objectremoval;
  ObjectRemovalStaticParameters p{w, h, 0, 10000};
  ObjectRemovalHandle core = ObjectRemoval_create(&p);
  objectremoval::ConfigList c{};
  c.imageWidth = w;
  c.imageHeight = h;
  c.frameRate = 10000;
  c.sensitivity = 5;
  c.senstbl = SensTbl{12, 17, 50, 15, 15};
  c.constbl = ConsTbl{0, 1, 2, 8, 0, 12, 12};
  ObjectRemoval_control(core, PA_SET_CONFIG, &c, sizeof c);
  // Four zones covering the picture's quarters.
  objectremoval::SharedROI zones{};
  for (int z = 0; z < 4; ++z) {
    const int x1 = (z % 2) * w / 2 + 2, y1 = (z / 2) * h / 2 + 2;
    const int x2 = x1 + w / 2 - 5, y2 = y1 + h / 2 - 5;
    zones.zone[z].triggerondelay = 5;
    zones.zone[z].triggeroffdelay = 30;
    zones.zone[z].nvertices = 4;
    zones.zone[z].vertices[0] = {x1, y1};
    zones.zone[z].vertices[1] = {x2, y1};
    zones.zone[z].vertices[2] = {x2, y2};
    zones.zone[z].vertices[3] = {x1, y2};
  }
  ObjectRemoval_control(core, PA_SET_ZONES, &zones, sizeof zones);
  objectremoval::OutData out{};
  const double fps = Fps([&](int i) {
    const SceneFrame& f = frames[static_cast<std::size_t>(i)];
    ImageBuffer image{};
    image.physAddr = reinterpret_cast<std::uintptr_t>(f.data.data());
    image.bufSize = static_cast<std::uint32_t>(f.data.size());
    image.width = static_cast<std::uint16_t>(w);
    image.height = static_cast<std::uint16_t>(h);
    image.tv_sec = static_cast<std::uint32_t>(f.time_ms / 1000);
    image.tv_usec = static_cast<std::uint32_t>(f.time_ms % 1000 * 1000);
    ObjectRemoval_process(core, &image, &out, nullptr);
  });
  ObjectRemoval_delete(core);
  return fps;
}

double Mog2Fps(const std::vector<SceneFrame>& frames, int w, int h) {
  cv::Ptr<cv::BackgroundSubtractorMOG2> mog2 = cv::createBackgroundSubtractorMOG2();
  mog2->setDetectShadows(false);
  cv::Mat mask;
  return Fps([&](int i) {
    // The luma plane wrapped without copying.
    cv::Mat luma(h, w, CV_8UC1,
                 const_cast<std::uint8_t*>(frames[static_cast<std::size_t>(i)].data.data()));
    mog2->apply(luma, mask);
  });
}

struct Engine {
  const char* name;
  double (*fps)(const std::vector<SceneFrame>&, int, int);
};

}  // namespace

int main() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  cv::setNumThreads(1);
  const Engine engines[] = {{"stoppedvehicle", StoppedVehicleFps},
                            {"abandonedobject", AbandonedObjectFps},
                            {"objectremoval", ObjectRemovalFps}};
  std::printf("%-10s %-16s %12s %12s %8s\n", "size", "core", "core fps", "MOG2 fps", "ratio");
  for (auto [w, h] : {std::pair{320, 240}, {640, 480}}) {
    const std::vector<SceneFrame> frames = Render(w, h);
    const double mog2 = Mog2Fps(frames, w, h);
    for (const Engine& e : engines) {
      const double fps = e.fps(frames, w, h);
      std::printf("%4dx%-5d %-16s %12.1f %12.1f %8.2f\n", w, h, e.name, fps, mog2, fps / mog2);
    }
  }
  std::printf("(%d frames timed after %d build frames, one CPU)\n", kFrames - kBuildFrames,
              kBuildFrames);
  return 0;
}
