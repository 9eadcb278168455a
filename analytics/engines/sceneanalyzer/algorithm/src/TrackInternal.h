#pragma once

// Helpers shared by the tracker's sources.

#include <algorithm>
#include <cstdint>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {

inline constexpr int kMaxLinks = 7;
inline constexpr std::uint32_t kStillReportMs = 3000;

// The acceptance floor of a scan: sRange squared, bounded.
inline int SearchFloor(SceneAnalyzerCfgHandle h) {
  const std::int64_t r = h->cLst.sRange;
  return static_cast<int>(std::min<std::int64_t>(r * r, 0x7fffffff));
}

inline int ImageW(SceneAnalyzerCfgHandle h) { return static_cast<int>(h->IMAGE_WIDTH_SA); }
inline int ImageH(SceneAnalyzerCfgHandle h) { return static_cast<int>(h->IMAGE_HEIGHT_SA); }
inline int ObjectsIn(SceneAnalyzerCfgHandle h) {
  return std::clamp(h->oLst[0].xc, 0, kMaxObjects - 1);
}
inline bool IsNormal(const Track& t) {
  return t.status == kTrkStatusNorm || t.status == kTrkStatusStill;
}

inline std::int64_t Intersection(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2,
                                 int by2) {
  const std::int64_t w = std::min(ax2, bx2) + 1LL - std::max(ax1, bx1);
  const std::int64_t h = std::min(ay2, by2) + 1LL - std::max(ay1, by1);
  return w <= 0 || h <= 0 ? 0 : w * h;
}

// Links track slot `s` and object `o` in both lists when both have room.
inline bool LinkTrackObject(SceneAnalyzerCfgHandle h, int s, int o) {
  Track& t = h->trackList[s];
  Object& obj = h->oLst[o];
  if (t.obj[0] >= kMaxLinks || obj.trk[0] >= kMaxLinks) return false;
  t.obj[++t.obj[0]] = static_cast<std::uint8_t>(o);
  obj.trk[++obj.trk[0]] = static_cast<std::uint8_t>(s);
  return true;
}

// Removes track slot `s` from an object's list; later entries shift down.
inline void UnlinkFromObject(Object& obj, int s) {
  for (int k = 1; k <= obj.trk[0]; ++k) {
    if (obj.trk[k] != s) continue;
    for (int m = k; m < obj.trk[0]; ++m) obj.trk[m] = obj.trk[m + 1];
    obj.trk[obj.trk[0]] = 0;
    --obj.trk[0];
    return;
  }
}

// Life-cycle steps the merge handling calls.
int TrkAddOneObj(SceneAnalyzerCfgHandle h, int object);
void TrkSingleUpdate(SceneAnalyzerCfgHandle h, Track* t, int object);
void TrkDeleteTrack(SceneAnalyzerCfgHandle h, Track* t);
void UpdateBoundingBoxToBackground(SceneAnalyzerCfgHandle h, int x1, int y1, int x2, int y2);
std::uint32_t NewExId(SceneAnalyzerCfgHandle h);

}  // namespace sceneanalyzer
