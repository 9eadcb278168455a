// The frame driver: the analysis steps of one frame in their fixed order.

#include <cmath>
#include <cstring>
#include <utility>

#include "sceneanalyzer/SceneAnalyzerApi.h"
#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

void GammaY(SceneAnalyzerCfgHandle h) {
  const int g = h->cLst.gamma;
  if (g < 1 || g > 8 || g == 4) return;
  const std::uint8_t* table = h->gammatable[g - 1];
  std::uint8_t* y = h->imU8[kImageY];
  for (std::uint32_t p = 0; p < h->IMAGE_SIZE_SA; ++p) y[p] = table[y[p]];
}

}  // namespace

void InitSceneAnalyzerGammaTable(SceneAnalyzerCfgHandle h) {
  for (int i = 0; i < 8; ++i) {
    const double g = 0.4 + 0.2 * i;
    const double scale = 255.0 / std::pow(255.0, g);
    h->gammatable[i][0] = 0;
    for (int v = 1; v < 256; ++v) {
      h->gammatable[i][v] = static_cast<std::uint8_t>(std::pow(v, g) * scale);
    }
  }
}

void ResetSceneAnalyzerBackground(SceneAnalyzerCfgHandle h) {
  if (h == nullptr) return;
  SabotageVar& sb = h->sbVar;
  sb.nTwoFramesLargeChange = 0;
  sb.bDoubleJumps = 1;
  sb.nTrueLargeBB = 0;
  sb.nEdgePersis = sb.nTrueLarges = 0;
  sb.successiveFrameNoChangeTimerStart = 0;
  sb.edgePersistency2TimerStart = sb.largeBoundingBox2TimerStart = sb.largeObject2TimerStart = 0;
  h->cLst.bgBuild = 1;
  for (Point* trail : h->trLst) {
    if (trail != nullptr) std::memset(trail, 0, kTrailPoints * sizeof(Point));
  }
  std::memset(h->bModUsedExId, 0, sizeof h->bModUsedExId);
  std::memset(h->trackList, 0, sizeof h->trackList);
  std::memset(h->oLst, 0, sizeof h->oLst);
  std::memset(h->gLst, 0, sizeof h->gLst);
}

void FunSceneAnalyzer(SceneAnalyzerCfgHandle h) {
  h->frameRate = static_cast<double>(h->cLst.frameRate / 1000);
  if (h->pAlgOutData != nullptr) std::memset(h->pAlgOutData, 0, sizeof(OutData));
  ImageYSmoothing(h, h->imU8);
  GammaY(h);
  std::memset(h->imU8[kImageTmp], 0, h->IMAGE_SIZE_SA);
  const int r = BgSceneAnalyzerMotionSegMdnSab(h->imU8, h->imUInt, &h->cLst, h);
  if (r != 0) {
    ImageSceneAnalyzerErosion(h, h->imU8);
    ImSceneAnalyzerObjExtract(h);
    FunVqSabotageR(h);
    TrkObj(h, h->imU8, h->trackList, h->trLst, h->oLst, &h->cLst);
    OutputGroupInformation(h);
    GetOutputMetadataObjs(h);
  }
  if (h->pAlgOutData != nullptr) {
    h->pAlgOutData->time[0] = h->timeStampMsec / 1000;
    h->pAlgOutData->time[1] = h->timeStampMsec * 1000u;
    h->pAlgOutData->frameid = static_cast<std::int32_t>(h->nFrame);
  }
  h->sbVar.bRetMoSegLast = r;
  std::swap(h->imU8[kImageY], h->imU8[kImageRef2]);
}

}  // namespace sceneanalyzer
