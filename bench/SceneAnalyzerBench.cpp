// Frames per second of the scene analyzer plug-in against OpenCV's MOG2
// background subtractor on the same clip: a seeded synthetic scene rendered
// into memory first (several objects walking and stopping, 60 s at 10 frames
// per second), both timed on one CPU over the frames after the analyzer's
// background is built.

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>

#include "analytics/MediaFrame.h"
#include "analytics/PluginManager.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/testing/SyntheticScene.h"

namespace {

using analytics::A_OK;
using analytics::AutoRef;
using analytics::testing::Edge;
using analytics::testing::SceneFrame;
using analytics::testing::SceneObject;
using analytics::testing::SyntheticScene;

constexpr int kFrames = 600;    // 60 s at 10 frames per second
constexpr int kBuildFrames = 60;  // the analyzer's background is built by then

class CountingSink : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
                     public analytics::IMetadataSink {
  SCENA_BEGIN_INTERFACE_MAP(CountingSink)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSink)
  SCENA_END_INTERFACE_MAP()

 public:
  analytics::RESULT AcceptedMediaType(analytics::MediaType& type) override {
    type = analytics::kMetaOnvif;
    return A_OK;
  }
  analytics::RESULT OnMetadata(analytics::Metadata&) override {
    ++calls;
    return A_OK;
  }
  long calls = 0;
};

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
  for (int i = 0; i < kFrames; ++i) frames.push_back(scene.Next());
  return frames;
}

double AnalyzerFps(const std::vector<SceneFrame>& frames, int w, int h) {
  analytics::PluginManager manager;
  AutoRef<analytics::IFactory> factory(manager.GetFactory("com.vantrel.engine.sceneanalyzer"));
  if (factory.Raw() == nullptr) {
    std::fprintf(stderr, "the scene analyzer plug-in is not in the repository\n");
    std::exit(1);
  }
  analytics::Interface* object = nullptr;
  factory->CreateObject(&object, "");
  AutoRef<analytics::IPlugin> plugin(static_cast<analytics::IPlugin*>(object));
  void* p = nullptr;
  plugin->QueryInterface(analytics::IVideoSink::Guid(), &p);
  AutoRef<analytics::IVideoSink> video(static_cast<analytics::IVideoSink*>(p));
  plugin->QueryInterface(analytics::IMetadataSource::Guid(), &p);
  AutoRef<analytics::IMetadataSource> source(static_cast<analytics::IMetadataSource*>(p));
  AutoRef<CountingSink> sink(new CountingSink());
  source->Connect(sink.Raw());
  video->SetResolution(w, h);
  plugin->Start();
  auto feed = [&](int i) {
    const SceneFrame& f = frames[static_cast<std::size_t>(i)];
    analytics::MediaFrame frame(static_cast<unsigned long>(i + 1),
                                analytics::TimeStamp(static_cast<time_t>(f.time_ms / 1000),
                                                     static_cast<suseconds_t>(f.time_ms % 1000 * 1000)),
                                analytics::kYCC420SP);
    frame.Data(f.data.size(), const_cast<std::uint8_t*>(f.data.data()));
    video->OnMediaFrame(frame);
  };
  for (int i = 0; i < kBuildFrames; ++i) feed(i);
  const auto start = std::chrono::steady_clock::now();
  for (int i = kBuildFrames; i < kFrames; ++i) feed(i);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  plugin->Stop();
  source->Disconnect(sink.Raw());
  return (kFrames - kBuildFrames) / seconds;
}

double Mog2Fps(const std::vector<SceneFrame>& frames, int w, int h) {
  cv::Ptr<cv::BackgroundSubtractorMOG2> mog2 = cv::createBackgroundSubtractorMOG2();
  mog2->setDetectShadows(false);
  cv::Mat mask;
  auto feed = [&](int i) {
    // The luma plane wrapped without copying.
    cv::Mat luma(h, w, CV_8UC1, const_cast<std::uint8_t*>(frames[static_cast<std::size_t>(i)].data.data()));
    mog2->apply(luma, mask);
  };
  for (int i = 0; i < kBuildFrames; ++i) feed(i);
  const auto start = std::chrono::steady_clock::now();
  for (int i = kBuildFrames; i < kFrames; ++i) feed(i);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (kFrames - kBuildFrames) / seconds;
}

}  // namespace

int main() {
  if (std::getenv("ANALYTICS_INI") == nullptr) setenv("ANALYTICS_INI", SCENA_ANALYTICS_INI, 1);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  cv::setNumThreads(1);
  std::printf("%-10s %14s %14s %10s\n", "size", "analyzer fps", "MOG2 fps", "ratio");
  for (auto [w, h] : {std::pair{320, 240}, {640, 480}}) {
    const std::vector<SceneFrame> frames = Render(w, h);
    const double analyzer = AnalyzerFps(frames, w, h);
    const double mog2 = Mog2Fps(frames, w, h);
    std::printf("%4dx%-5d %14.1f %14.1f %10.2f\n", w, h, analyzer, mog2, analyzer / mog2);
  }
  std::printf("(aim: ratio analyzer / MOG2 >= 1; %d frames timed after %d build frames)\n",
              kFrames - kBuildFrames, kBuildFrames);
  return 0;
}
