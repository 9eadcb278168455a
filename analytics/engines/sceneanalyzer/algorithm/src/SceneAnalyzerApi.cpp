// The core's entry points: configuration, zones, window blanking and the
// frame entry with its blanking countdown.

#include "sceneanalyzer/SceneAnalyzerApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {

struct tagSceneAnalyzerAlgObject {
  std::int32_t maxWidth = 0;
  std::int32_t maxHeight = 0;
  SceneAnalyzerCfgHandle config = nullptr;
  // Serialises control requests (the blanking watcher's included) with the
  // frame step.
  std::mutex lock;
};

namespace {

constexpr int kBlankingDelay = 7;

int SetConfig(SceneAnalyzerCfgHandle h, const void* parameters) {
  if (parameters == nullptr) return ALG_OK;
  ConfigList cfg;
  std::memcpy(&cfg, parameters, sizeof cfg);
  // Sizes outside the limits, and widths that leave no whole group of 8
  // pixels to analyse, are ignored.
  if (cfg.imageWidth < 8 || cfg.imageWidth > 1280 || cfg.imageHeight < 1 ||
      cfg.imageHeight > 960) {
    return ALG_OK;
  }
  h->cLst = cfg;
  SetSceneAnalyzerWorkingSize(h, cfg.imageWidth, cfg.imageHeight);
  const bool fits = h->allocWidth != 0 && h->IMAGE_WIDTH_SA <= h->allocWidth &&
                    h->IMAGE_HEIGHT_SA <= h->allocHeight;
  if (!fits) {
    FreeMemory(h);
    const long total = AllocateMemory(h);
    if (total < 0) {
      FreeMemory(h);
      h->active = 0;
      return ALG_OK;
    }
    std::printf("Total memory allocated for algorithm:%d\n", static_cast<int>(total));
    std::fflush(stdout);
  }
  h->bSizeConstrain4ObjMerge = 1;
  InitSceneAnalyzerGammaTable(h);
  ConfigSceneAnalyzerAlgo(h);
  h->active = 1;
  h->status = kMetadataStatusRun;
  return ALG_OK;
}

// Brings a frame of the configured size to the working size: above 640
// columns every second pixel and chroma pair, above 480 rows every second
// row and chroma row; columns beyond the working width are dropped.
void CopyFrame(SceneAnalyzerCfgHandle h, const std::uint8_t* frame) {
  const std::size_t iw = static_cast<std::size_t>(h->cLst.imageWidth);
  const std::size_t ih = static_cast<std::size_t>(h->cLst.imageHeight);
  const std::size_t w = h->IMAGE_WIDTH_SA, ht = h->IMAGE_HEIGHT_SA;
  const std::size_t sx = h->gScaleDownX ? 2 : 1, sy = h->gScaleDownY ? 2 : 1;
  std::uint8_t* y = h->imU8[kImageY];
  for (std::size_t r = 0; r < ht; ++r) {
    const std::uint8_t* src = frame + r * sy * iw;
    std::uint8_t* dst = y + r * w;
    if (sx == 1) {
      std::memcpy(dst, src, w);
    } else {
      for (std::size_t c = 0; c < w; ++c) dst[c] = src[2 * c];
    }
  }
  const std::uint8_t* chroma = frame + iw * ih;
  std::uint8_t* u = h->imU8[kImageU];
  const std::size_t rows = (w * ht / 2) / w;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = chroma + r * sy * iw;
    std::uint8_t* dst = u + r * w;
    if (sx == 1) {
      std::memcpy(dst, src, w);
    } else {
      for (std::size_t p = 0; p < w / 2; ++p) {
        dst[2 * p] = src[4 * p];
        dst[2 * p + 1] = src[4 * p + 1];
      }
    }
  }
}

}  // namespace

SceneAnalyzerHandle SceneAnalyzer_create(const SceneAnalyzerStaticParameters* parameters) {
  auto* handle = new (std::nothrow) tagSceneAnalyzerAlgObject;
  if (handle == nullptr) return nullptr;
  handle->config =
      static_cast<SceneAnalyzerCfgHandle>(std::calloc(1, sizeof(SceneAnalyzerCfgObject)));
  if (handle->config == nullptr) {
    delete handle;
    return nullptr;
  }
  if (parameters != nullptr) {
    handle->maxWidth = parameters->imageWidth;
    handle->maxHeight = parameters->imageHeight;
  }
  InitSceneAnalyzerAlgo(handle->config);
  return handle;
}

int SceneAnalyzer_delete(SceneAnalyzerHandle handle) {
  if (handle == nullptr) return ALG_OK;
  FreeMemory(handle->config);
  std::free(handle->config);
  delete handle;
  return ALG_OK;
}

SceneAnalyzerCfgHandle SceneAnalyzer_state(SceneAnalyzerHandle handle) {
  return handle != nullptr ? handle->config : nullptr;
}

int SceneAnalyzer_control(SceneAnalyzerHandle handle, int cmd, void* parameters, int size) {
  if (handle == nullptr) return ALG_FAIL;
  if (cmd < PA_SET_CONFIG || cmd > PA_RESET_BACKGROUND) return ALG_OK;
  std::lock_guard<std::mutex> guard(handle->lock);
  SceneAnalyzerCfgHandle h = handle->config;
  switch (cmd) {
    case PA_SET_CONFIG:
      if (size != kConfigListSize) return ALG_FAIL;
      return SetConfig(h, parameters);
    case PA_GET_CONFIG:
      if (size != kConfigListSize || parameters == nullptr) return ALG_FAIL;
      std::memcpy(parameters, &h->cLst, sizeof h->cLst);
      return ALG_OK;
    case PA_SET_ZONES:
      if (size != kSharedRoiSize || parameters == nullptr) return ALG_FAIL;
      std::memcpy(h->zone, parameters, sizeof h->zone);
      // Before the first configuration there are no masks yet: the zones
      // take effect with it.
      if (h->allocWidth != 0) {
        SetSceneAnalyzerRegionMap32(h->zone,
                                    reinterpret_cast<std::uint32_t*>(h->imUInt[kIntRegionMask]),
                                    h->imU8[kImageROI], h->imU8[kImageRegion], h);
      }
      return ALG_OK;
    case PA_GET_ZONES: return ALG_OK;
    case PA_SET_WINDOWBLANKING: {
      if (size != kWindowBlankingSize || parameters == nullptr) return ALG_FAIL;
      const std::uint32_t old_regions = h->wbRegions.numberOfRegions;
      std::memcpy(&h->wbRegions, parameters, sizeof h->wbRegions);
      if (old_regions != 0 || h->wbRegions.numberOfRegions != 0) {
        h->windowBlankingFrameDelay = kBlankingDelay;
      }
      return ALG_OK;
    }
    case PA_RESET_BACKGROUND: h->cLst.bgBuild = 1; return ALG_OK;
    default: return ALG_OK;
  }
}

int SceneAnalyzer_process(SceneAnalyzerHandle handle, ImageBuffer* img, OutData* out,
                          AlgDataBuffer* quad) {
  if (handle == nullptr || img == nullptr || out == nullptr) return ALG_FAIL;
  std::lock_guard<std::mutex> guard(handle->lock);
  SceneAnalyzerCfgHandle h = handle->config;
  if (h->active == 0) return ALG_FAIL;
  std::uint32_t now = img->tv_sec * 1000u + img->tv_usec / 1000u;
  // 0 means "not running" to the core's timers: a build begun at that
  // instant would be skipped.
  if (now == 0) now = 1;
  h->timeStampMsec = now;
  ++h->nFrame;
  h->pAlgOutData = out;
  h->uvWidth = h->IMAGE_WIDTH_SA / 2;
  h->uvHeight = h->IMAGE_HEIGHT_SA / 2;
  CopyFrame(h, reinterpret_cast<const std::uint8_t*>(img->physAddr));
  if (h->windowBlankingFrameDelay > 0) {
    switch (--h->windowBlankingFrameDelay) {
      case 2: SetBlankMaskViaLabeling(h); break;
      case 1:
        SetSceneAnalyzerRegionMap32(h->zone,
                                    reinterpret_cast<std::uint32_t*>(h->imUInt[kIntMTimerStart]),
                                    h->imU8[kImageROI], h->imU8[kImageRegion], h);
        break;
      case 0: ResetSceneAnalyzerBackground(h); break;
      default: break;
    }
  }
  out->numMetadataObjs = 0;
  out->numMetadataEvents = 0;
  if (h->windowBlankingFrameDelay == 0) FunSceneAnalyzer(h);
  const std::size_t s = h->IMAGE_SIZE_SA;
  if (h->cLst.debug > 2 && quad != nullptr && quad->phyAddr != 0 && quad->bufSize >= 8 * s) {
    SceneAnalyzerDDisplay(reinterpret_cast<std::uint8_t*>(quad->phyAddr), h);
    quad->usedSize = static_cast<std::uint32_t>(s);
  }
  return ALG_OK;
}

}  // namespace sceneanalyzer
