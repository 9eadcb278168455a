#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analytics/testing/SyntheticScene.h"
#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer::testing {

// The configuration record the plug-in sends for the default scene (no
// calibration, default object sizes) at the given picture size.
ConfigList DefaultSceneConfig(int width, int height);

// One core state set up as the configuration request does: working size,
// buffers, the given configuration record and no zones in use.
class CoreState {
 public:
  explicit CoreState(const ConfigList& config);
  CoreState(int width, int height) : CoreState(DefaultSceneConfig(width, height)) {}
  ~CoreState();
  CoreState(const CoreState&) = delete;
  CoreState& operator=(const CoreState&) = delete;

  SceneAnalyzerCfgHandle get() const { return state_; }
  SceneAnalyzerCfgHandle operator->() const { return state_; }
  int W() const { return static_cast<int>(state_->IMAGE_WIDTH_SA); }
  int H() const { return static_cast<int>(state_->IMAGE_HEIGHT_SA); }
  std::uint8_t* Image(int index) const { return state_->imU8[index]; }
  std::uint8_t& Pixel(int index, int x, int y) const {
    return state_->imU8[index][static_cast<std::size_t>(y) * W() + x];
  }
  // Copies a frame of the working size into the luma and chroma images.
  void LoadFrame(const analytics::testing::SceneFrame& frame) const;
  // Re-applies the configuration (zones set by the test included).
  void Reconfigure() const { ConfigSceneAnalyzerAlgo(state_); }
  OutData& Out() { return out_; }

 private:
  SceneAnalyzerCfgHandle state_;
  OutData out_{};
};

}  // namespace sceneanalyzer::testing
