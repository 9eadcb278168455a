// The background model: a three-mode build over `bgLearn` seconds, then a
// running mean and deviation in 16-bit fixed point updated one eighth of
// the picture per frame, the motion test against it and the absorption of
// foreground that stays unchanged. Every kernel works pixel by pixel over
// exact ranges, so no picture size makes a slice reach past its end.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

constexpr int kBuildVar = 12;

int Shift(const ConfigList* cfg) { return std::clamp(cfg->bgUB - 3, 0, 15); }

std::uint16_t* U16(std::int32_t* image) { return reinterpret_cast<std::uint16_t*>(image); }
std::uint32_t* U32(std::int32_t* image) { return reinterpret_cast<std::uint32_t*>(image); }

bool Moves(int y, int b, int v, int sens) { return 4 * std::abs(y - b) > v * sens; }

// Slice k of the running steps: [S k / 8, S (k + 1) / 8).
std::size_t SliceStart(std::size_t size, int k) { return size * static_cast<std::size_t>(k) / 8; }

// One running update of pixels [start, end); `mask_out` leaves excluded
// pixels alone.
void MotionFromBackgroundUpdate(std::uint8_t** im, std::int32_t** imInt, const ConfigList* cfg,
                                std::size_t start, std::size_t end, bool mask_out) {
  const int sh = Shift(cfg);
  const int min_var = std::clamp(cfg->minVar, -255, 255);
  std::uint8_t* y = im[kImageY];
  std::uint8_t* bgy = im[kImageBGY];
  std::uint8_t* var = im[kImageBGYVar];
  const std::uint8_t* roi = im[kImageROI];
  const std::uint8_t* sens = im[kImageSens];
  std::uint8_t* motion = im[kImageLMotion];
  std::uint16_t* bs = U16(imInt[kIntBGYPmt]);
  std::uint16_t* vs = U16(imInt[kIntBGYVarPmt]);
  for (std::size_t p = start; p < end; ++p) {
    if (mask_out && roi[p] == 0) {
      motion[p] = 0;
      continue;
    }
    const int d = static_cast<int>(y[p]) - bgy[p];
    const int v = var[p];
    const bool moving = Moves(y[p], bgy[p], v, sens[p]);
    motion[p] = moving ? (mask_out ? 255 : roi[p]) : 0;
    std::uint16_t b_fixed = bs[p];
    std::uint16_t v_fixed = vs[p];
    int v_new = v;
    if (!moving) {
      b_fixed = static_cast<std::uint16_t>(b_fixed + d);
      v_fixed = static_cast<std::uint16_t>(v_fixed + std::abs(d) - v);
      v_new = v_fixed >> sh;
    }
    if (v_new < min_var) {
      v_new = min_var;
      v_fixed = static_cast<std::uint16_t>(min_var * (1 << sh));
    } else if (v_new > 50) {
      v_new = 50;
      v_fixed = static_cast<std::uint16_t>(50 << sh);
    }
    const int b_new = b_fixed >> sh;
    if (b_new < 100 && v_new == min_var) {
      v_new = min_var - 2;
      v_fixed = static_cast<std::uint16_t>((min_var - 2) * (1 << sh));
    }
    bgy[p] = static_cast<std::uint8_t>(b_new);
    var[p] = static_cast<std::uint8_t>(v_new);
    bs[p] = b_fixed;
    vs[p] = v_fixed;
  }
}

void BuildCifBgY8(std::uint8_t** im, std::int32_t** imInt, const ConfigList* cfg, int size,
                  int* num, bool mask_out) {
  const std::size_t s = static_cast<std::size_t>(std::max(size, 0));
  const int k = ((*num % 8) + 8) % 8;
  *num = (k + 1) % 8;
  const std::size_t start = SliceStart(s, k);
  const std::size_t end = std::min(s, start + s / 8);
  auto test = mask_out ? MotionFromBackgroundMaskOut : MotionFromBackground;
  test(im[kImageY], im[kImageBGY], im[kImageBGYVar], im[kImageROI], im[kImageSens],
       im[kImageLMotion], 0, static_cast<int>(start));
  MotionFromBackgroundUpdate(im, imInt, cfg, start, end, mask_out);
  test(im[kImageY], im[kImageBGY], im[kImageBGYVar], im[kImageROI], im[kImageSens],
       im[kImageLMotion], static_cast<int>(end), size);
}

// Takes foreground that has looked the same for `stay` seconds into the
// background, on one slice.
void UpdateMotion(SceneAnalyzerCfgHandle h, int* num, bool mask_out) {
  std::uint8_t** im = h->imU8;
  std::int32_t** imInt = h->imUInt;
  const ConfigList* cfg = &h->cLst;
  const int sh = Shift(cfg);
  const std::size_t s = h->IMAGE_SIZE_SA;
  const int k = ((*num % 8) + 8) % 8;
  *num = (k + 1) % 8;
  const std::size_t start = static_cast<std::size_t>(k) * (s / 8);
  const std::size_t end = k == 7 ? s : start + s / 8;
  const std::uint32_t now = h->timeStampMsec;
  const std::uint32_t stay_ms = static_cast<std::uint32_t>(cfg->stay) * 1000u;
  std::uint8_t* y = im[kImageY];
  std::uint8_t* fg = im[kImageFGY];
  std::uint8_t* motion = im[kImageLMotion];
  const std::uint8_t* roi = im[kImageROI];
  std::int32_t* count = imInt[kIntMCount];
  std::uint32_t* t0 = U32(imInt[kIntMTimerStart]);
  std::uint16_t* bs = U16(imInt[kIntBGYPmt]);
  std::uint16_t* vs = U16(imInt[kIntBGYVarPmt]);
  for (std::size_t p = start; p < end; ++p) {
    if (mask_out && roi[p] == 0) continue;
    if (motion[p] != 0 && std::abs(static_cast<int>(y[p]) - fg[p]) <= 10) {
      ++count[p];
      if (t0[p] == 0) t0[p] = now;
      if (now - t0[p] >= stay_ms) {
        im[kImageBGY][p] = y[p];
        bs[p] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(y[p]) << sh);
        vs[p] = static_cast<std::uint16_t>(12u * vs[p]);
        im[kImageBGYVar][p] = static_cast<std::uint8_t>(vs[p] >> sh);
        count[p] = 0;
        motion[p] = 0;
        t0[p] = 0;
      }
      continue;
    }
    if (count[p] > 5) count[p] = 5;
    if (count[p] == 0) {
      fg[p] = y[p];
      t0[p] = 0;
    } else {
      --count[p];
    }
  }
}

void StartBuild(SceneAnalyzerCfgHandle h) {
  const std::size_t s = h->IMAGE_SIZE_SA;
  h->BuildingBGTimerStart = h->timeStampMsec;
  h->cLst.bgBuild = 0;
  for (int i = kIntBGYPmt; i <= kIntMTimerStart; ++i) {
    std::memset(h->imUInt[i], 0, s * sizeof(std::int32_t));
  }
  std::memset(h->imU8[kImageLMotion], 0, s);
  for (Point* trail : h->trLst) std::memset(trail, 0, kTrailPoints * sizeof(Point));
  std::memset(h->oLst, 0, sizeof h->oLst);
  std::printf("BUILD_BACKGROUND_BEGIN\n");
  std::fflush(stdout);
  AddSceneAnalyzerMetadataEvent(h, kEventBuildBackgroundBegin, 0, nullptr);
}

void GmmToBackground(SceneAnalyzerCfgHandle h) {
  const std::size_t s = h->IMAGE_SIZE_SA;
  const int sh = Shift(&h->cLst);
  h->BuildingBGTimerStart = 0;
  std::uint16_t* bs = U16(h->imUInt[kIntBGYPmt]);
  std::uint16_t* vs = U16(h->imUInt[kIntBGYVarPmt]);
  for (std::size_t p = 0; p < s; ++p) {
    bs[p] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(h->imU8[kImageBGY][p]) << sh);
    vs[p] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(kBuildVar) << sh);
  }
  std::memset(h->imU8[kImageBGYVar], kBuildVar, s);
  std::memcpy(h->imU8[kImageRef], h->imU8[kImageY], s);
  UpdateSceneAnalyzerBgEdge(h, h->imU8);
  std::memset(h->imU8[kImageLMotion], 0, s);
  AddSceneAnalyzerMetadataEvent(h, kEventBuildBackgroundEnd, 0, nullptr);
  std::printf("BUILD_BACKGROUND_END\n");
  std::fflush(stdout);
}

}  // namespace

void MotionFromBackground(const std::uint8_t* iny, const std::uint8_t* inbgy,
                          const std::uint8_t* inbgyvar, const std::uint8_t* inroi,
                          const std::uint8_t* insens, std::uint8_t* inmotion, int startPos,
                          int endPos) {
  for (int p = std::max(startPos, 0); p < endPos; ++p) {
    inmotion[p] = Moves(iny[p], inbgy[p], inbgyvar[p], insens[p]) ? inroi[p] : 0;
  }
}

void MotionFromBackgroundMaskOut(const std::uint8_t* iny, const std::uint8_t* inbgy,
                                 const std::uint8_t* inbgyvar, const std::uint8_t* inroi,
                                 const std::uint8_t* insens, std::uint8_t* inmotion, int startPos,
                                 int endPos) {
  for (int p = std::max(startPos, 0); p < endPos; ++p) {
    inmotion[p] =
        inroi[p] == 0 ? 0 : (Moves(iny[p], inbgy[p], inbgyvar[p], insens[p]) ? 255 : 0);
  }
}

void GmmEstBackgroundOptimized(std::uint8_t** im, std::int32_t** imIn, const ConfigList*,
                               int imageSize, int* seq) {
  const std::size_t s = static_cast<std::size_t>(std::max(imageSize, 0));
  const int k = ((*seq % 8) + 8) % 8;
  *seq = (k + 1) % 8;
  const std::size_t start = SliceStart(s, k);
  const std::size_t end = SliceStart(s, k + 1);
  std::uint32_t* mean[3] = {U32(imIn[kIntGmmY1]), U32(imIn[kIntGmmY2]), U32(imIn[kIntGmmY3])};
  std::uint32_t* weight[3] = {U32(imIn[kIntGmmC1]), U32(imIn[kIntGmmC2]), U32(imIn[kIntGmmC3])};
  const std::uint8_t* luma = im[kImageY];
  std::uint8_t* bgy = im[kImageBGY];
  std::uint8_t* motion = im[kImageLMotion];
  for (std::size_t p = start; p < end; ++p) {
    const int y = luma[p];
    std::uint32_t m[3] = {mean[0][p], mean[1][p], mean[2][p]};
    std::uint32_t c[3] = {weight[0][p], weight[1][p], weight[2][p]};
    int strongest = 0;
    if (c[1] > c[0]) strongest = 1;
    if (c[2] > c[0] && c[2] > c[1]) strongest = 2;
    bgy[p] = static_cast<std::uint8_t>(m[strongest] >> 4);
    int nearest = 0;
    int dmin = std::abs(y - static_cast<int>(m[0] >> 4));
    for (int i = 1; i < 3; ++i) {
      const int d = std::abs(y - static_cast<int>(m[i] >> 4));
      if (d < dmin) {
        dmin = d;
        nearest = i;
      }
    }
    motion[p] = dmin < 10 ? 0 : 255;
    int chosen;
    if (dmin <= 9) {
      chosen = nearest;
      m[chosen] = static_cast<std::uint32_t>(static_cast<std::int64_t>(m[chosen]) + y -
                                             static_cast<std::int64_t>(m[chosen] >> 4));
      c[chosen] += 5;
    } else {
      chosen = c[1] < c[0] ? 1 : 0;
      if (c[2] < c[0] && c[2] < c[1]) chosen = 2;
      m[chosen] = static_cast<std::uint32_t>(y) * 16;
      c[chosen] = 5;
    }
    for (int i = 0; i < 3; ++i) {
      if (i != chosen && c[i] != 0) --c[i];
      mean[i][p] = m[i];
      weight[i][p] = c[i];
    }
  }
}

void ImageSceneAnalyzerBuildCIFBgY8(std::uint8_t** pImage, std::int32_t** pInt,
                                    const ConfigList* cfg, int imageSize, int* pNum) {
  BuildCifBgY8(pImage, pInt, cfg, imageSize, pNum, false);
}

void ImageSceneAnalyzerBuildCIFBgY8MaskOut(std::uint8_t** pImage, std::int32_t** pInt,
                                           const ConfigList* cfg, int imageSize, int* pNum) {
  BuildCifBgY8(pImage, pInt, cfg, imageSize, pNum, true);
}

void BgUpdateMotionR(SceneAnalyzerCfgHandle h) { UpdateMotion(h, &h->BgUpdateMotionRNum, false); }

void BgSceneAnalyzerUpdateMotionRMaskOut(SceneAnalyzerCfgHandle h) {
  UpdateMotion(h, &h->BgUpdateMotionRMaskOutNum, true);
}

void TrkSceneAnalyzerSensFactAdjust(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const std::size_t s = h->IMAGE_SIZE_SA;
  bool any = false;
  for (int slot = 1; slot < kMaxTracks; ++slot) {
    const Track& t = h->trackList[slot];
    if (t.id == 0 || t.status != kTrkStatusLost) continue;
    if (t.statuslast != kTrkStatusNorm && t.statuslast != kTrkStatusStill) continue;
    if (static_cast<std::int64_t>(t.statusCount) > 2LL * h->cLst.newStay) continue;
    if (!any) {
      std::memset(h->imU8[kImageSensLast],
                  static_cast<int>((4u * static_cast<std::uint32_t>(h->cLst.sensitivity)) & 255u), s);
      any = true;
    }
    const int dx = t.xc - t.xcl, dy = t.yc - t.ycl;
    const int x1 = std::clamp(std::min(t.x1, t.x1 + dx) - 20, 0, w - 1);
    const int x2 = std::clamp(std::max(t.x2, t.x2 + dx) + 20, 0, w - 1);
    const int y1 = std::clamp(std::min(t.y1, t.y1 + dy) - 20, 0, ht - 1);
    const int y2 = std::clamp(std::max(t.y2, t.y2 + dy) + 20, 0, ht - 1);
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * w + x;
        const int sens = h->imU8[kImageSens][p];
        h->imU8[kImageSensLast][p] = static_cast<std::uint8_t>(sens <= 13 ? 8 : sens - 6);
      }
    }
  }
  if (any) std::swap(h->imU8[kImageSens], h->imU8[kImageSensLast]);
}

int BgSceneAnalyzerMotionSegMdnSab(std::uint8_t** im, std::int32_t** imIn, ConfigList* cfg,
                                   SceneAnalyzerCfgHandle h) {
  const int s = static_cast<int>(h->IMAGE_SIZE_SA);
  if (cfg->bgBuild == 1) {
    StartBuild(h);
    return 0;
  }
  if (h->BuildingBGTimerStart != 0) {
    const std::uint32_t learn_ms = static_cast<std::uint32_t>(cfg->bgLearn) * 1000u;
    if (h->timeStampMsec - h->BuildingBGTimerStart < learn_ms) {
      GmmEstBackgroundOptimized(im, imIn, cfg, s, &h->gmmEstBackgroundSeq);
      return 0;
    }
    GmmToBackground(h);
    return 0;
  }
  if (15LL * s >= 100LL * h->nexzone) {
    ImageSceneAnalyzerBuildCIFBgY8(im, imIn, cfg, s, &h->ImageBuildCifBgY8SmallNum);
    BgUpdateMotionR(h);
  } else {
    ImageSceneAnalyzerBuildCIFBgY8MaskOut(im, imIn, cfg, s, &h->ImageBuildCifBgY8SmallMaskOutNum);
    BgSceneAnalyzerUpdateMotionRMaskOut(h);
  }
  if (h->bProcessSmallObjs == 1) TrkSceneAnalyzerSensFactAdjust(h);
  return 1;
}

}  // namespace sceneanalyzer
