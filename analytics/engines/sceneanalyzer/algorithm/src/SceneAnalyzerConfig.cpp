// State record, working buffers, configuration and calibration of the scene
// analyzer core.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CoreUtil.h"
#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

constexpr std::int32_t kNeighbourX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int32_t kNeighbourY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The gradient histogram of an edge detector: 2560 bins of 4 bytes.
constexpr std::uint32_t kCannyHistogramBytes = 2560 * 4;

std::int32_t* AllocInts(std::size_t count) {
  return static_cast<std::int32_t*>(std::calloc(count == 0 ? 1 : count, sizeof(std::int32_t)));
}

void FreeBytes(std::uint8_t** p) {
  std::free(*p);
  *p = nullptr;
}

}  // namespace

void InitSceneAnalyzerAlgo(SceneAnalyzerCfgHandle h) {
  h->sdBGLast = -1;
  h->pSumDeltaX = &h->pMSIntBuf[0];
  h->pSumDeltaY = &h->pMSIntBuf[32];
  h->pCnt = &h->pMSIntBuf[64];
  for (int i = 0; i < 8; ++i) {
    h->histSim[i] = &h->histSim0[8 * i];
    h->moPers[i] = &h->moPers0[8 * i];
    h->idxOfAssTrks[i] = &h->idxOfAssTrks0[8 * i];
    h->szSim[i] = &h->szSim0[8 * i];
    h->locSimPred[i] = &h->locSimPred0[8 * i];
    h->xsftnb[i] = kNeighbourX[i];
    h->ysftnb[i] = kNeighbourY[i];
  }
  SabotageVar& sb = h->sbVar;
  sb.nTwoFramesLargeChange = 0;
  sb.bDoubleJumps = 1;
  sb.nTrueLargeBB = 0;
  sb.nEdgePersis = sb.nTrueLarges = 0;
  sb.successiveFrameNoChangeTimerStart = 0;
  sb.edgePersistency2TimerStart = sb.largeBoundingBox2TimerStart = sb.largeObject2TimerStart = 0;
  h->quantColorClusterTable = h->quantTable;
  h->dequantColorClusterTable = h->dequantTable;
}

void SetSceneAnalyzerWorkingSize(SceneAnalyzerCfgHandle h, int imageWidth, int imageHeight) {
  const std::uint32_t w = static_cast<std::uint32_t>(imageWidth > 640 ? imageWidth / 2 : imageWidth);
  const std::uint32_t ht =
      static_cast<std::uint32_t>(imageHeight > 480 ? imageHeight / 2 : imageHeight);
  h->IMAGE_WIDTH_SA = w & ~7u;
  h->IMAGE_HEIGHT_SA = ht;
  h->gScaleDownX = imageWidth > 640 ? 1 : 0;
  h->gScaleDownY = imageHeight > 480 ? 1 : 0;
  h->uvWidth = h->IMAGE_WIDTH_SA / 2;
  h->uvHeight = h->IMAGE_HEIGHT_SA / 2;
  h->IMAGE_SIZE_SA = h->IMAGE_WIDTH_SA * h->IMAGE_HEIGHT_SA;
  h->MAXTEAMLENGTH = static_cast<std::int32_t>(h->IMAGE_SIZE_SA / 2);
}

std::uint32_t CalSceneAnalyzerBuffSize4Canny(int width, int height) {
  // The record, the edge map, the histogram (never smaller than its 2560
  // bins, whatever the picture) and three 16-bit images, with room for the
  // alignment of each part.
  const std::uint32_t n = static_cast<std::uint32_t>(std::max(width, 0)) *
                          static_cast<std::uint32_t>(std::max(height, 0));
  return n * 8 + 128 + kCannyHistogramBytes;
}

IvaCanny* IvaSceneAnalyzerCreateCanny(std::uint8_t* area, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) *
                        static_cast<std::size_t>(std::max(height, 0));
  auto* canny = reinterpret_cast<IvaCanny*>(area);
  std::uintptr_t p = reinterpret_cast<std::uintptr_t>(area) + sizeof(IvaCanny);
  canny->size.width = width;
  canny->size.height = height;
  canny->roi = Rect{0, 0, width - 1, height - 1};
  canny->pImEdge = reinterpret_cast<std::uint8_t*>(p);
  canny->pImWeakEdge = canny->pImEdge;
  p += n;
  p = (p + 7) & ~static_cast<std::uintptr_t>(7);
  canny->pImStrongEdge = reinterpret_cast<std::uint8_t*>(p);
  p += std::max<std::size_t>(n, kCannyHistogramBytes);
  p = (p + 3) & ~static_cast<std::uintptr_t>(3);
  canny->pImGradY = reinterpret_cast<std::int16_t*>(p);
  p += 2 * n;
  canny->pImGradX = reinterpret_cast<std::int16_t*>(p);
  p += 2 * n;
  canny->pGradMag = reinterpret_cast<std::int16_t*>(p);
  return canny;
}

void FreeIntArray(std::int32_t** data) {
  if (*data != nullptr) {
    std::free(*data);
    *data = nullptr;
  }
}

void FreeMemory(SceneAnalyzerCfgHandle h) {
  for (auto& im : h->imU8) FreeBytes(&im);
  for (auto& im : h->imUInt) FreeIntArray(&im);
  for (auto& tr : h->trLst) {
    std::free(tr);
    tr = nullptr;
  }
  FreeBytes(&h->pBuff4Canny);
  FreeBytes(&h->pBuff4CannyBG);
  h->canny = nullptr;
  h->cannyBG = nullptr;
  FreeIntArray(&h->szLUT);
  FreeIntArray(&h->bRvSparseObj);
  FreeIntArray(&h->nErosion);
  FreeIntArray(&h->movx);
  FreeIntArray(&h->movy);
  FreeIntArray(&h->newStay);
  FreeIntArray(&h->bQuickCleanNewNLost);
  FreeIntArray(&h->bEaseNewCreate);
  FreeIntArray(&h->caliboutparam.scale);
  FreeIntArray(&h->dummyObjectBuff);
  FreeIntArray(&h->vprofile1_SA);
  FreeIntArray(&h->vprofile2_SA);
  FreeIntArray(&h->pv);
  // The queues lie over integer images that are gone now.
  h->xQueue = h->yQueue = nullptr;
  h->xEdgePixles = h->yEdgePixles = h->xEdgePixles_BG = h->yEdgePixles_BG = nullptr;
  h->iEdgePixles = h->iEdgePixles_BG = 0;
  h->cannyBuffSize = 0;
  h->allocWidth = h->allocHeight = 0;
}

long AllocateMemory(SceneAnalyzerCfgHandle h) {
  const std::size_t w = h->IMAGE_WIDTH_SA;
  const std::size_t ht = h->IMAGE_HEIGHT_SA;
  const std::size_t s = w * ht;
  bool ok = true;
  for (auto& im : h->imU8) {
    im = static_cast<std::uint8_t*>(std::calloc(s == 0 ? 1 : s, 1));
    ok = ok && im != nullptr;
  }
  for (auto& im : h->imUInt) {
    im = AllocInts(s);
    ok = ok && im != nullptr;
  }
  for (auto& tr : h->trLst) {
    tr = static_cast<Point*>(std::calloc(kTrailPoints, sizeof(Point)));
    ok = ok && tr != nullptr;
  }
  const std::uint32_t canny_size =
      (CalSceneAnalyzerBuffSize4Canny(static_cast<int>(w / 2), static_cast<int>(ht / 2)) + 8) &
      ~7u;
  h->pBuff4Canny = static_cast<std::uint8_t*>(std::calloc(canny_size, 1));
  h->pBuff4CannyBG = static_cast<std::uint8_t*>(std::calloc(canny_size, 1));
  ok = ok && h->pBuff4Canny != nullptr && h->pBuff4CannyBG != nullptr;
  for (std::int32_t** row : {&h->szLUT, &h->bRvSparseObj, &h->nErosion, &h->movx, &h->movy,
                             &h->newStay, &h->bQuickCleanNewNLost, &h->bEaseNewCreate,
                             &h->caliboutparam.scale}) {
    *row = AllocInts(ht);
    ok = ok && *row != nullptr;
  }
  for (std::int32_t** col : {&h->dummyObjectBuff, &h->vprofile1_SA, &h->vprofile2_SA, &h->pv}) {
    *col = AllocInts(w);
    ok = ok && *col != nullptr;
  }
  if (!ok) {
    FreeMemory(h);
    return -1;
  }
  h->cannyBuffSize = canny_size;
  h->allocWidth = static_cast<std::uint32_t>(w);
  h->allocHeight = static_cast<std::uint32_t>(ht);
  return static_cast<long>(73 * s + 2 * static_cast<std::size_t>(canny_size) + 36 * ht + 16 * w +
                           215708);
}

int MaxSceneAnalyzerScale(int fov, int y, int miny, int imageHeight) {
  if (fov == 10) return 10;
  const int m = std::min(miny, 120);
  const std::int64_t d = std::max<std::int64_t>(static_cast<std::int64_t>(y) - m, 10);
  return Saturate((static_cast<std::int64_t>(imageHeight) - m) * 10 / d);
}

int CalibrateSceneAnalyzer(SceneAnalyzerCfgHandle h, CalibInParam* in, CalibOutParam* out) {
  if (in == nullptr || out == nullptr) return 0;
  const int rows = std::min<int>(in->imHeight, static_cast<int>(h->IMAGE_HEIGHT_SA));
  const std::size_t w = h->IMAGE_WIDTH_SA;
  std::uint8_t* calib = h->imU8[kImageCalib];
  auto set_row = [&](int r, std::int32_t table_value, std::int32_t row_value) {
    // The caller's table gets the row's scale; the state's own table keeps
    // the unlimited value.
    if (out->scale != nullptr) out->scale[r] = row_value;
    if (h->caliboutparam.scale != nullptr) h->caliboutparam.scale[r] = table_value;
    if (calib != nullptr) std::memset(calib + r * w, row_value & 255, w);
  };
  const double w1 = std::fabs(static_cast<double>(in->farx2) - in->farx1);
  const double w2 = std::fabs(static_cast<double>(in->nearx2) - in->nearx1);
  // A reference object without height carries no size: it is taken as one
  // pixel high rather than dividing by zero.
  double hobj = std::fabs(static_cast<double>(in->objy2) - in->objy1);
  const bool flat_reference = hobj == 0;
  if (flat_reference) hobj = 1;
  const double height = 10.0 * in->objphysicalheight;
  if (w1 >= w2 || in->fary == in->neary || flat_reference) {
    // No perspective. Degenerate references (far and near rows equal, a
    // reference object without height) give this result as well.
    const std::int32_t v = SafeTrunc(height / hobj);
    for (int r = 0; r < rows; ++r) set_row(r, v, v);
    return 1;
  }
  const double a = (w1 - w2) / (static_cast<double>(in->fary) - in->neary);
  const double b = w1 - in->fary * a;
  const double yh = in->fary - (static_cast<double>(in->neary) - in->fary) * w1 / (w2 - w1);
  const double calibw = b + a * in->objy2;
  for (int r = 0; r < rows; ++r) {
    const double curw = b + a * r;
    // Rows above the horizon, and the horizon row itself where the width
    // vanishes, take the fixed scale.
    if (r < yh || curw <= 0) {
      set_row(r, 30, 30);
      continue;
    }
    const std::int32_t v = SafeTrunc(height * calibw / curw / hobj);
    set_row(r, v, std::min(v, 255));
  }
  return 1;
}

void InitCalibration(SceneAnalyzerCfgHandle h) {
  const CalibrationParameters& c = h->cLst.caliParams;
  CalibInParam& in = h->calibinparam;
  in.objphysicalheight = c.objPhysicalHeight == 0 ? 175 : c.objPhysicalHeight;
  in.objx1 = c.obj1SizePoint[0].x;
  in.objy1 = c.obj1SizePoint[0].y;
  in.objx2 = c.obj1SizePoint[1].x;
  in.objy2 = c.obj1SizePoint[1].y;
  in.farx1 = c.farWidthPoint[0].x;
  in.fary = c.farWidthPoint[0].y;
  in.farx2 = c.farWidthPoint[1].x;
  in.nearx1 = c.nearWidthPoint[0].x;
  in.neary = c.nearWidthPoint[0].y;
  in.nearx2 = c.nearWidthPoint[1].x;
  in.imHeight = static_cast<std::int32_t>(h->IMAGE_HEIGHT_SA);
  in.imWidth = static_cast<std::int32_t>(h->IMAGE_WIDTH_SA);
  CalibrateSceneAnalyzer(h, &h->calibinparam, &h->caliboutparam);
}

void SetSceneAnalyzerSmallObjMode(SceneAnalyzerCfgHandle h) {
  const CalibrationParameters& c = h->cLst.caliParams;
  const std::int64_t min_h = static_cast<std::int64_t>(c.minObjPoint[1].y) - c.minObjPoint[0].y;
  const std::int64_t limit = static_cast<std::int64_t>(4.0 + 0.01 * h->IMAGE_HEIGHT_SA);
  h->bProcessSmallObjs = min_h <= limit ? 1 : 0;
}

void SetSceneAnalyzerAdaptiveFltParams(SceneAnalyzerCfgHandle h) {
  const int rows = static_cast<int>(h->IMAGE_HEIGHT_SA);
  for (int r = 0; r < rows; ++r) h->newStay[r] = 3;
  // A picture one row high has no perspective to spread over its rows.
  if (h->cLst.minY < -9999 || rows < 2) {
    for (int r = 0; r < rows; ++r) {
      h->movx[r] = h->movy[r] = 3;
      h->szLUT[r] = 4;
    }
    h->ySplit = rows;
  } else {
    for (int r = 0; r < rows; ++r) {
      const double t = 0.16 + 0.84 * r / (rows - 1);
      h->movx[r] = static_cast<std::int32_t>(0.5 + 10 * t);
      h->movy[r] = static_cast<std::int32_t>(0.5 + 8 * t);
      h->szLUT[r] = static_cast<std::int32_t>(t * (72 * t));
    }
    h->ySplit = (rows - 1) / 2;
  }
  for (int r = 0; r < rows; ++r) {
    const bool upper = r < h->ySplit;
    h->bQuickCleanNewNLost[r] = upper ? 0 : 1;
    h->bEaseNewCreate[r] = upper ? 1 : 0;
    h->nErosion[r] = upper ? 510 : 765;
    h->bRvSparseObj[r] = upper ? 0 : 1;
  }
}

void CreateSceneAnalyzerSizeFilterLUT(SceneAnalyzerCfgHandle h) {
  const int rows = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const CalibrationParameters& c = h->cLst.caliParams;
  const std::int64_t m = static_cast<std::int64_t>(c.minObjPoint[1].y) - c.minObjPoint[0].y;
  const std::int64_t y0 = h->cLst.minY;
  const std::int64_t yb = c.minObjPoint[1].y;
  // The minimum object's height at row r; a minimum object standing on the
  // horizon row gives no perspective: its height holds on every row.
  auto height_at = [&](int r) -> double {
    if (yb == y0) return static_cast<double>(m);
    return static_cast<double>(m * (r - y0)) / static_cast<double>(yb - y0);
  };
  for (int r = 0; r < rows; ++r) {
    const std::int32_t hh = std::max(SafeTrunc(height_at(r)), 0);
    h->szLUT[r] = SafeTrunc(hh * std::max(0.25 * hh, 2.0));
  }
  int floor_value = 4;
  if (rows > 0 && std::min(h->szLUT[3 * rows / 4], h->szLUT[rows / 4]) >= 20) floor_value = 20;
  for (int r = 0; r < rows; ++r) {
    const double x = height_at(r);
    const double v = std::min(x * std::max(0.25 * x, 2.0), 200.0);
    h->szLUT[r] = std::clamp(SafeTrunc(v), floor_value, 200);
  }
  const std::int32_t erosion = Saturate(255LL * h->cLst.derosion);
  for (int r = 0; r < rows; ++r) {
    h->bRvSparseObj[r] = 1;
    h->nErosion[r] = erosion;
  }
}

void ConfigSceneAnalyzerAlgo(SceneAnalyzerCfgHandle h) {
  const std::uint32_t w = h->IMAGE_WIDTH_SA;
  const std::uint32_t ht = h->IMAGE_HEIGHT_SA;
  const std::size_t s = static_cast<std::size_t>(w) * ht;
  h->IMAGE_SIZE_SA = static_cast<std::uint32_t>(s);
  h->MAXTEAMLENGTH = static_cast<std::int32_t>(s / 2);
  std::memset(h->pBuff4Canny, 0, h->cannyBuffSize);
  std::memset(h->pBuff4CannyBG, 0, h->cannyBuffSize);
  h->canny = IvaSceneAnalyzerCreateCanny(h->pBuff4Canny, static_cast<int>(w / 2),
                                         static_cast<int>(ht / 2));
  h->cannyBG = IvaSceneAnalyzerCreateCanny(h->pBuff4CannyBG, static_cast<int>(w / 2),
                                           static_cast<int>(ht / 2));

  for (auto* im : h->imU8) std::memset(im, 0, s);
  std::memset(h->imU8[kImageROI], 255, s);
  for (auto* im : h->imUInt) std::memset(im, 0, 4 * s);
  for (auto* tr : h->trLst) std::memset(tr, 0, kTrailPoints * sizeof(Point));
  std::memset(h->bModUsedExId, 0, sizeof h->bModUsedExId);
  std::memset(h->trackList, 0, sizeof h->trackList);
  std::memset(h->oLst, 0, sizeof h->oLst);
  std::memset(h->gLst, 0, sizeof h->gLst);

  SetSceneAnalyzerSmallObjMode(h);
  const std::uint8_t sens = static_cast<std::uint8_t>((4u * static_cast<std::uint32_t>(h->cLst.sensitivity)) & 255u);
  std::memset(h->imU8[kImageSens], sens, s);
  std::memset(h->imU8[kImageSensLast], sens, s);
  if (h->bProcessSmallObjs) {
    SetSceneAnalyzerAdaptiveFltParams(h);
  } else {
    CreateSceneAnalyzerSizeFilterLUT(h);
  }
  SetSceneAnalyzerRegionMap32(h->zone, reinterpret_cast<std::uint32_t*>(h->imUInt[kIntRegionMask]),
                              h->imU8[kImageROI], h->imU8[kImageRegion], h);
  InitCalibration(h);

  auto at = [&](int index, std::size_t byte_offset) {
    return reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(h->imUInt[index]) +
                                            byte_offset);
  };
  h->xQueue = at(kIntGmmC2, 0);
  h->xEdgePixles = at(kIntGmmC2, s / 2 * 4);
  h->yQueue = at(kIntGmmC3, 0);
  h->yEdgePixles = at(kIntGmmC3, s / 2 * 4);
  h->xEdgePixles_BG = at(kIntGmmY3, 0);
  h->yEdgePixles_BG = at(kIntGmmY3, s / 2 * 4);
  h->iEdgePixles = h->iEdgePixles_BG = 0;

  GenerateColorClusterQuantizationTables(h);
}

}  // namespace sceneanalyzer
