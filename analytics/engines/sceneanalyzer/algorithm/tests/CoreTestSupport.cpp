#include "CoreTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sceneanalyzer::testing {
namespace {

int ToPixel(int v, int max) {
  if (v > 9999) return max;
  if (v < 0) return 0;
  return static_cast<int>(static_cast<long long>(v) * max / 10000);
}

Point P(int x, int y, int w, int h) { return Point{ToPixel(x, w - 1), ToPixel(y, h - 1)}; }

}  // namespace

ConfigList DefaultSceneConfig(int w, int h) {
  ConfigList c{};
  c.imageWidth = w;
  c.imageHeight = h;
  c.debug = 0;
  c.bgBuild = 1;
  c.bgUB = 7;
  c.minVar = 5;
  c.failMotion = 60;
  c.failStd = 15;
  c.failSens = 15;
  c.frameRate = 10000;
  c.stay = 120;
  c.newStay = 3;
  c.mergX = 0;
  c.mergY = 4;
  c.sRange = 10;
  c.lostFrames = 5;
  c.movX = c.movY = c.vmovX = c.vmovY = c.vmovF = 10;
  // The default calibration has equal near and far widths: no perspective.
  c.fov = 10;
  c.minY = -100000;
  c.sensitivity = 11 - 5;
  const long long y0 = c.minY;
  const int min_s = ToPixel(1000, h - 1);
  long long b = ToPixel(5500, h - 1);
  long long d = b < y0 + 10 ? 10 : b - y0;
  c.minS = static_cast<int>((h - y0) * min_s / d);
  const long long max_s_units = 8000LL * (h - y0 - 1) / (std::max<long long>(ToPixel(9000, h - 1), y0 + 10) - y0);
  c.maxS = ToPixel(static_cast<int>(max_s_units), w - 1);
  c.histThresh = 20;
  c.averFrames = 3;
  c.derosion = 3;
  c.consistencyFilter = 0;
  c.bgLearn = 5;
  c.useCorr = 0;
  long long a = std::max<long long>(ToPixel(2500, h - 1), y0 + 10);
  c.bodyX = static_cast<int>((h - y0) * ToPixel(2001, w - 1) / (a - y0));
  c.bodyY = static_cast<int>((h - y0) * ToPixel(1001, h - 1) / (a - y0));
  c.gamma = 0;
  c.sceneMode = kSceneTypeIndoor;
  c.backgroundType = kBackgroundTypeStill;
  c.tuningLevel = kTuningConservative;
  CalibrationParameters& k = c.caliParams;
  k.minObjPoint[0] = P(4500, 4500, w, h);
  k.minObjPoint[1] = P(5500, 5500, w, h);
  k.maxObjPoint[0] = P(1000, 1000, w, h);
  k.maxObjPoint[1] = P(9000, 9000, w, h);
  k.nearWidthPoint[0] = P(1000, 4000, w, h);
  k.nearWidthPoint[1] = P(8000, 4000, w, h);
  k.farWidthPoint[0] = P(1000, 7000, w, h);
  k.farWidthPoint[1] = P(8000, 7000, w, h);
  k.obj1SizePoint[0] = P(1000, 1000, w, h);
  k.obj1SizePoint[1] = P(3000, 3000, w, h);
  k.obj2SizePoint[0] = P(4000, 6000, w, h);
  k.obj2SizePoint[1] = P(6000, 8000, w, h);
  k.obj3SizePoint[0] = P(7000, 1000, w, h);
  k.obj3SizePoint[1] = P(9000, 3000, w, h);
  k.objPhysicalHeight = 175;
  c.colorClusterThreshold = 1;
  c.colorClusterIntensity = 3;
  return c;
}

CoreState::CoreState(const ConfigList& config) {
  state_ = static_cast<SceneAnalyzerCfgHandle>(std::calloc(1, sizeof(SceneAnalyzerCfgObject)));
  if (state_ == nullptr) throw std::bad_alloc();
  InitSceneAnalyzerAlgo(state_);
  for (ROI& z : state_->zone) z.id = -1;
  state_->cLst = config;
  SetSceneAnalyzerWorkingSize(state_, config.imageWidth, config.imageHeight);
  if (AllocateMemory(state_) < 0) throw std::runtime_error("core buffers");
  ConfigSceneAnalyzerAlgo(state_);
  state_->active = 1;
  state_->pAlgOutData = &out_;
}

CoreState::~CoreState() {
  FreeMemory(state_);
  std::free(state_);
}

void CoreState::LoadFrame(const analytics::testing::SceneFrame& frame) const {
  const std::size_t s = static_cast<std::size_t>(W()) * H();
  if (frame.data.size() < s * 3 / 2) throw std::runtime_error("frame too small");
  std::memcpy(state_->imU8[kImageY], frame.data.data(), s);
  std::memcpy(state_->imU8[kImageU], frame.data.data() + s, s / 2);
}

}  // namespace sceneanalyzer::testing
