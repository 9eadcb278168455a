// The sabotage fail-safe: loss of contrast and sudden scene changes, found
// from half-resolution edge maps of the frame and of the background, with
// the work spread over cycles of 10 and 20 segmented frames.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

constexpr int kPeriod = 10;
constexpr int kPeriodBG = 20;
constexpr int kMagSteps = 2;
constexpr int kEdgeSteps = 5;
constexpr int kMagStepsBG = 5;
constexpr int kEdgeStepsBG = 14;
constexpr int kMaxVar = 12;
constexpr int kHistogramBins = 2560;

// Interior rows of a detector (3 .. h - 4) split into `bands` bands of equal
// height, the last taking the remainder; a band includes its last row.
bool BandRows(int h, int bands, int band, int& first, int& last) {
  if (h < 8 || bands <= 0) return false;
  const int span = h - 7;
  const int height = span / bands;
  first = 3 + band * height;
  last = band == bands - 1 ? h - 4 : 3 + (band + 1) * height;
  return first <= last;
}

std::int32_t* Histogram(IvaCanny* c) { return reinterpret_cast<std::int32_t*>(c->pImStrongEdge); }

void GradientRows(IvaCanny* c, const std::uint8_t* img, int first, int last) {
  const int w = c->size.width;
  std::int32_t* hist = Histogram(c);
  for (int y = first; y <= last; ++y) {
    const std::uint8_t* p = img + static_cast<std::size_t>(y) * w;
    for (int x = 3; x <= w - 4; ++x) {
      const int gx = (p[x + 3] - p[x - 3]) + 2 * (p[x + 2] + p[x + 1] - p[x - 1] - p[x - 2]);
      auto at = [&](int dy) { return static_cast<int>(p[x + dy * w]); };
      const int gy = (at(3) - at(-3)) + 2 * (at(2) + at(1) - at(-1) - at(-2));
      const int m = std::abs(gx) + std::abs(gy);
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      c->pImGradX[i] = static_cast<std::int16_t>(gx);
      c->pImGradY[i] = static_cast<std::int16_t>(gy);
      c->pGradMag[i] = static_cast<std::int16_t>(m);
      ++hist[std::min(m, kHistogramBins - 1)];
    }
  }
}

int Threshold(IvaCanny* c) {
  const std::int64_t n = static_cast<std::int64_t>(std::max(c->size.width - 7, 0)) *
                         std::max(c->size.height - 7, 0);
  const std::int64_t target = std::llround(0.8 * static_cast<double>(n));
  const std::int32_t* hist = Histogram(c);
  std::int64_t sum = 0;
  int b = 0;
  while (sum < target && b < kHistogramBins) sum += hist[b++];
  return std::max(100, static_cast<int>(std::lround(0.6 * b)));
}

void SuppressRows(IvaCanny* c, int threshold, int first, int last) {
  const int w = c->size.width;
  const std::int16_t* mag = c->pGradMag;
  auto m = [&](int x, int y) { return static_cast<int>(mag[static_cast<std::size_t>(y) * w + x]); };
  for (int y = first; y <= last; ++y) {
    for (int x = 3; x <= w - 4; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const int mc = mag[i];
      if (mc <= threshold) continue;
      const int gx = c->pImGradX[i], gy = c->pImGradY[i];
      const int ax = std::abs(gx), ay = std::abs(gy);
      const int s = (gx > 0) == (gy > 0) ? 1 : -1;
      int a, b;
      if (ax >= ay) {
        a = (m(x + 1, y) * (ax - ay) + m(x + 1, y + s) * ay) / ax;
        b = (m(x - 1, y) * (ax - ay) + m(x - 1, y - s) * ay) / ax;
      } else {
        a = (m(x, y + 1) * (ay - ax) + m(x + s, y + 1) * ax) / ay;
        b = (m(x, y - 1) * (ay - ax) + m(x - s, y - 1) * ax) / ay;
      }
      if (mc >= a && mc >= b) c->pImEdge[i] = 1;
    }
  }
}

void StartTimer(std::uint32_t& timer, std::uint32_t now) {
  if (timer == 0) timer = now;
}

std::uint8_t* EdgeQuarter(SceneAnalyzerCfgHandle h, int quarter) {
  const std::size_t q = static_cast<std::size_t>(h->IMAGE_WIDTH_SA / 2) * (h->IMAGE_HEIGHT_SA / 2);
  return h->imU8[kImageEdgeChange] + quarter * q;
}

}  // namespace

void ImYDnScale2(const std::uint8_t* src, IvaSize size, std::uint8_t* dst) {
  const std::size_t sw = static_cast<std::size_t>(size.width) * 2;
  for (int y = 0; y < size.height; ++y) {
    const std::uint8_t* r0 = src + 2 * y * sw;
    const std::uint8_t* r1 = r0 + sw;
    for (int x = 0; x < size.width; ++x) {
      dst[static_cast<std::size_t>(y) * size.width + x] =
          static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
    }
  }
}

int IvaCannyEdgeDetectorR(IvaCanny* c, std::uint8_t* image, int* threshold, int iToken, int nMag,
                          int nEdge) {
  const int w = c->size.width, h = c->size.height;
  if (iToken < nMag) {
    int first, last;
    if (BandRows(h, nMag, iToken, first, last)) GradientRows(c, image, first, last);
  }
  if (iToken == nMag) {
    *threshold = Threshold(c);
    std::memset(c->pImEdge, 0, static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0));
  }
  if (iToken >= nMag && iToken < nMag + nEdge) {
    int first, last;
    if (BandRows(h, nEdge, iToken - nMag, first, last)) SuppressRows(c, *threshold, first, last);
  }
  return 0;
}

void FilterEdgeMap(SceneAnalyzerCfgHandle h, std::uint8_t* edge, int w, int ht, int bBG) {
  std::uint16_t* xs = bBG ? h->xEdgePixles_BG : h->xEdgePixles;
  std::uint16_t* ys = bBG ? h->yEdgePixles_BG : h->yEdgePixles;
  std::int32_t len = 0;
  std::uint16_t* qx = h->xQueue;
  std::uint16_t* qy = h->yQueue;
  for (int y = 3; y <= ht - 4; ++y) {
    for (int x = 3; x <= w - 4; ++x) {
      std::uint8_t& seed = edge[static_cast<std::size_t>(y) * w + x];
      if (seed != 1) continue;
      seed = 0;
      // Every pixel enters the queue once, and a half-resolution image has
      // fewer pixels than the queue holds.
      std::size_t head = 0, tail = 0;
      qx[tail] = static_cast<std::uint16_t>(x);
      qy[tail] = static_cast<std::uint16_t>(y);
      ++tail;
      const std::int32_t start = len;
      int minx = x, maxx = x, miny = y, maxy = y;
      while (head < tail) {
        const int cx = qx[head], cy = qy[head];
        ++head;
        xs[len] = static_cast<std::uint16_t>(cx);
        ys[len] = static_cast<std::uint16_t>(cy);
        ++len;
        minx = std::min(minx, cx);
        maxx = std::max(maxx, cx);
        miny = std::min(miny, cy);
        maxy = std::max(maxy, cy);
        for (int i = 0; i < 8; ++i) {
          const int nx = cx + h->xsftnb[i], ny = cy + h->ysftnb[i];
          if (!(nx > 2 && nx < w - 3 && ny > 2 && ny < ht - 3)) continue;
          std::uint8_t& p = edge[static_cast<std::size_t>(ny) * w + nx];
          if (p != 1) continue;
          p = 0;
          qx[tail] = static_cast<std::uint16_t>(nx);
          qy[tail] = static_cast<std::uint16_t>(ny);
          ++tail;
        }
      }
      const int span = std::max(maxx - minx + 1, maxy - miny + 1);
      if (!(len - start > 20 && span > 10)) len = start;
    }
  }
  (bBG ? h->iEdgePixles_BG : h->iEdgePixles) = len;
}

void CalculteEdgeR(SceneAnalyzerCfgHandle h, int bBG, int iToken, int nMag, int nEdge) {
  IvaCanny* c = bBG ? h->cannyBG : h->canny;
  std::uint8_t* half = EdgeQuarter(h, bBG ? 0 : 1);
  int* threshold = bBG ? &h->sbVar.lowThreshBG : &h->sbVar.lowThresh;
  if (iToken == 0) {
    ImYDnScale2(h->imU8[bBG ? kImageBGY : kImageY], c->size, half);
    c->roi = Rect{0, 0, c->size.width - 1, c->size.height - 1};
    std::memset(Histogram(c), 0, kHistogramBins * sizeof(std::int32_t));
  }
  IvaCannyEdgeDetectorR(c, half, threshold, iToken, nMag, nEdge);
  if (iToken == nMag + nEdge) FilterEdgeMap(h, c->pImEdge, c->size.width, c->size.height, bBG);
}

void UpdateSceneAnalyzerBgEdge(SceneAnalyzerCfgHandle h, std::uint8_t** im) {
  IvaCanny* c = h->canny;
  const int w = c->size.width, ht = c->size.height;
  std::uint8_t* half = im[kImageTmp] + h->IMAGE_SIZE_SA / 2;
  ImYDnScale2(im[kImageBGY], c->size, half);
  std::memset(Histogram(c), 0, kHistogramBins * sizeof(std::int32_t));
  const std::size_t n = static_cast<std::size_t>(std::max(w, 0)) * std::max(ht, 0);
  std::memset(c->pImEdge, 0, n);
  if (ht >= 8) {
    GradientRows(c, half, 3, ht - 4);
    bool any = false;
    for (int y = 3; y <= ht - 4 && !any; ++y) {
      for (int x = 3; x <= w - 4; ++x) {
        if (c->pGradMag[static_cast<std::size_t>(y) * w + x] != 0) {
          any = true;
          break;
        }
      }
    }
    // A flat background has no edges: the map stays empty.
    if (any) {
      const int threshold = Threshold(c);
      SuppressRows(c, threshold, 3, ht - 4);
    }
  }
  FilterEdgeMap(h, c->pImEdge, w, ht, 1);
}

void SceneAnalyzerYToBackground(std::uint8_t** im, std::int32_t** imInt, const ConfigList* cfg,
                                std::uint32_t size) {
  const int shift = std::clamp(cfg->bgUB - 3, 0, 16);
  auto* bg = reinterpret_cast<std::uint16_t*>(imInt[kIntBGYPmt]);
  auto* var = reinterpret_cast<std::uint16_t*>(imInt[kIntBGYVarPmt]);
  const std::uint8_t* y = im[kImageY];
  for (std::uint32_t p = 0; p < size; ++p) {
    bg[p] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(y[p]) << shift);
    var[p] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(kMaxVar) << shift);
  }
  std::memset(im[kImageBGYVar], kMaxVar, size);
  std::memcpy(im[kImageBGY], y, size);
}

int CountSTMotPixNumQCIF(std::uint8_t** im, const ConfigList* cfg, int w, int ht) {
  int count = 0;
  const std::uint8_t* y = im[kImageY];
  const std::uint8_t* ref = im[kImageRef2];
  for (int r = 0; r < ht; r += 2) {
    for (int c = 0; c < w; c += 2) {
      const std::size_t p = static_cast<std::size_t>(r) * w + c;
      if (std::abs(static_cast<int>(y[p]) - ref[p]) > cfg->failSens) ++count;
    }
  }
  return count;
}

int VideoQualityDS(const std::uint8_t* image, int w, int ht) {
  std::uint32_t hi = 0, lo = 0;
  bool any = false;
  for (int by = 0; by + 8 <= ht; by += 8) {
    for (int bx = 0; bx + 8 <= w; bx += 8) {
      std::uint32_t v = 0;
      for (int r = 0; r < 8; r += 2) {
        for (int c = 0; c < 8; c += 2) v += image[static_cast<std::size_t>(by + r) * w + bx + c];
      }
      if (!any) {
        hi = lo = v;
        any = true;
      }
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
  }
  return static_cast<int>((hi - lo) * 100 / (hi + lo + 1));
}

int GetEdgeSimY(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const int w2 = w / 2;
  std::uint8_t* map = EdgeQuarter(h, 2);
  std::memset(map, 0, static_cast<std::size_t>(w2) * (ht / 2));
  for (int i = 0; i < h->iEdgePixles; ++i) {
    map[static_cast<std::size_t>(h->yEdgePixles[i]) * w2 + h->xEdgePixles[i]] = 10;
  }
  std::int64_t sum = 0;
  std::int64_t n = 0;
  const bool blank = h->bWindowBlank != 0;
  const std::uint8_t* black = h->imU8[kImageWindowBlack];
  for (int i = 0; i < h->iEdgePixles_BG; ++i) {
    const std::size_t p = static_cast<std::size_t>(h->yEdgePixles_BG[i]) * w2 + h->xEdgePixles_BG[i];
    if (blank && black[p] == 255) continue;
    sum += map[p];
    ++n;
  }
  const std::int64_t need = blank ? (w + ht) / 4 : (w + ht) / 2;
  const int sim = n > need ? static_cast<int>(10 * sum / n + 1) : 0;
  h->sbVar.simEdge = sim;
  return sim;
}

void CheckSabotageBgReset(SceneAnalyzerCfgHandle h) {
  SabotageVar& sb = h->sbVar;
  const ConfigList& cfg = h->cLst;
  const std::uint32_t now = h->timeStampMsec;
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const std::int64_t s = static_cast<std::int64_t>(w) * ht;

  // Contrast.
  const std::int64_t q = static_cast<std::int64_t>(cfg.failStd) *
                         (h->videoQualityLowTimerStart != 0 ? 2 : 1);
  bool lost = false;
  const int frame_contrast = VideoQualityDS(h->imU8[kImageY], w, ht);
  if (frame_contrast < q) {
    int bg_contrast;
    if (h->sdBGLast >= 0 && h->nFrame - h->nFrameLast <= 9) {
      bg_contrast = h->sdBGLast;
    } else {
      bg_contrast = VideoQualityDS(h->imU8[kImageBGY], w, ht);
      h->sdBGLast = bg_contrast;
      h->nFrameLast = h->nFrame;
    }
    lost = bg_contrast >= q;
  }
  if (lost) {
    h->videoQualityLowTimerStart = now;
  } else if (h->videoQualityLowTimerStart != 0 && now - h->videoQualityLowTimerStart >= 150000) {
    h->videoQualityLowTimerStart = 0;
  }

  // Large motion.
  const std::int64_t area = s - h->nexzone;
  const std::int64_t boxes = h->oLst[0].szBB;
  const std::int64_t mass = h->oLst[0].mean;
  if (100 * boxes > area * (static_cast<std::int64_t>(cfg.failMotion) - 25)) {
    StartTimer(sb.largeBoundingBox2TimerStart, now);
  } else {
    sb.largeBoundingBox2TimerStart = 0;
  }
  if (100 * mass > 25 * area) {
    StartTimer(sb.largeObject2TimerStart, now);
  } else {
    sb.largeObject2TimerStart = 0;
  }
  sb.nTrueLargeBB = 100 * boxes > area * static_cast<std::int64_t>(cfg.failMotion) ? 1 : 0;

  // Edge persistence.
  sb.nEdgePersis = sb.simEdge > 20 ? 1 : 0;
  if (sb.simEdge == 0 || sb.simEdge > 75) {
    StartTimer(sb.edgePersistency2TimerStart, now);
  } else {
    sb.edgePersistency2TimerStart = 0;
  }

  // Still picture.
  const std::int64_t changed = CountSTMotPixNumQCIF(h->imU8, &cfg, w, ht);
  if (200 * changed >= s / 4) {
    sb.successiveFrameNoChangeTimerStart = 0;
  } else {
    StartTimer(sb.successiveFrameNoChangeTimerStart, now);
  }

  if (lost) {
    AddSceneAnalyzerMetadataEvent(h, kEventContrastLost, 0, nullptr);
    h->videoQualityChange = 1;
  } else if (h->videoQualityChange == 1) {
    AddSceneAnalyzerMetadataEvent(h, kEventContrastRestored, 0, nullptr);
    h->videoQualityChange = 0;
  }

  auto stop_timers = [&] {
    sb.successiveFrameNoChangeTimerStart = sb.edgePersistency2TimerStart = 0;
    sb.largeBoundingBox2TimerStart = sb.largeObject2TimerStart = 0;
  };
  if (sb.nEdgePersis == 0 && sb.nTrueLargeBB == 1) {
    AddSceneAnalyzerMetadataEvent(h, kEventSceneChanged, 0, nullptr);
    h->largeMotionChange = 1;
    stop_timers();
    return;
  }
  if (h->largeMotionChange == 1) {
    AddSceneAnalyzerMetadataEvent(h, kEventSceneChangeOver, 0, nullptr);
    h->largeMotionChange = 0;
  }
  if (sb.largeBoundingBox2TimerStart != 0 && sb.largeObject2TimerStart != 0 &&
      sb.successiveFrameNoChangeTimerStart != 0 && sb.edgePersistency2TimerStart != 0 &&
      now - sb.largeBoundingBox2TimerStart > 5000 && now - sb.largeObject2TimerStart > 5000 &&
      now - sb.successiveFrameNoChangeTimerStart > 5000 &&
      now - sb.edgePersistency2TimerStart <= 2499) {
    stop_timers();
    SceneAnalyzerYToBackground(h->imU8, h->imUInt, &cfg, h->IMAGE_SIZE_SA);
    UpdateSceneAnalyzerBgEdge(h, h->imU8);
  }
}

void FunVqSabotageR(SceneAnalyzerCfgHandle h) {
  SabotageVar& sb = h->sbVar;
  sb.iPeriod = kPeriod;
  sb.iPeriodBG = kPeriodBG;
  if (sb.bRetMoSegLast == 0) {
    sb.iTokenBG = 0;
    sb.iToken = 0;
  }
  CalculteEdgeR(h, 1, sb.iTokenBG, kMagStepsBG, kEdgeStepsBG);
  if (sb.iToken <= 7) {
    CalculteEdgeR(h, 0, sb.iToken, kMagSteps, kEdgeSteps);
  } else if (sb.iToken == 8) {
    GetEdgeSimY(h);
  } else {
    CheckSabotageBgReset(h);
  }
  sb.iTokenBG = (sb.iTokenBG + 1) % kPeriodBG;
  sb.iToken = (sb.iToken + 1) % kPeriod;
}

}  // namespace sceneanalyzer
