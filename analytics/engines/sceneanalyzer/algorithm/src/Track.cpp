// Track matching: similarity of a track and an object, the scored best
// match of one-to-one scans, the pairwise features of merge groups and the
// assignment steps combined by the merge and split resolution.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CoreUtil.h"
#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

constexpr std::int64_t kMaxDistance = 1073741823;

std::int64_t Intersect(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
  const std::int64_t w = std::min(ax2, bx2) + 1LL - std::max(ax1, bx1);
  const std::int64_t h = std::min(ay2, by2) + 1LL - std::max(ay1, by1);
  return w <= 0 || h <= 0 ? 0 : w * h;
}

// Whether two steps point the same way (they do not turn back by 90 degrees
// or more).
bool SameWay(std::int64_t d1x, std::int64_t d1y, std::int64_t d2x, std::int64_t d2y) {
  const std::int64_t a = d1x * d1x + d1y * d1y, b = d2x * d2x + d2y * d2y;
  const std::int64_t ex = d1x - d2x, ey = d1y - d2y;
  return a + b - (ex * ex + ey * ey) > 0;
}

bool Qualifies(SceneAnalyzerCfgHandle h, int step, int t, int j) {
  const int hist = h->histSim[t][j];
  switch (step) {
    case 1: return hist >= 81 && h->moPers[t][j] != 0;
    case 2: return hist >= 91 && h->szSim[t][j] >= 86;
    case 3: return h->locSimPred[t][j] > 60 && hist >= 81 && h->szSim[t][j] >= 76;
    default: return false;
  }
}

void AppendTrack(SceneAnalyzerCfgHandle h, int j, int t) {
  int& n = h->numOfAssTrks[j];
  if (n < 0) n = 0;
  if (n < 8) h->idxOfAssTrks[j][n++] = t;
  h->bTrkMatched[t] = 1;
  h->idxMaxObj[t] = j;
}

void RemoveTrack(SceneAnalyzerCfgHandle h, int j, int t) {
  int& n = h->numOfAssTrks[j];
  for (int k = 0; k < n; ++k) {
    if (h->idxOfAssTrks[j][k] == t) {
      h->idxOfAssTrks[j][k] = h->idxOfAssTrks[j][n - 1];
      h->idxOfAssTrks[j][n - 1] = -1;
      --n;
      return;
    }
  }
}

}  // namespace

int HistDist(const std::int32_t* h1, const std::int32_t* h2) {
  std::int64_t lo = 0, hi = 0;
  for (int i = 0; i < 32; ++i) {
    lo += std::min(h1[i], h2[i]);
    hi += std::max(h1[i], h2[i]);
  }
  return Saturate(lo * 100 / (hi + 1));
}

int TrkMoPersis(const Point* trail, int xc, int yc) {
  const int count = trail[0].x;
  if (count < 3) return 1;
  int newest = trail[0].y;
  if (newest < 1 || newest >= kTrailPoints) return 1;
  const int before = newest == 1 ? kTrailPoints - 1 : newest - 1;
  const Point p2 = trail[newest], p1 = trail[before];
  const std::int64_t d1x = p2.x - p1.x, d1y = p2.y - p1.y;
  const std::int64_t d2x = xc - p2.x, d2y = yc - p2.y;
  if (d1x * d1x + d1y * d1y <= 9 || d2x * d2x + d2y * d2y <= 9) return 1;
  return SameWay(d1x, d1y, d2x, d2y) ? 1 : 0;
}

int TrkObjDis(const Track* t, const Object* o, int fov, int minY, int imageHeight) {
  const Object& c = t->curr_obj;
  if (Intersect(o->x1, o->y1, o->x2, o->y2, c.x1, c.y1, c.x2, c.y2) > 0) return 0;
  const std::int64_t gx = std::max<std::int64_t>(std::max(o->x1, t->nextx1) - std::min(o->x2, t->nextx2), 0);
  const std::int64_t gy = std::max<std::int64_t>(std::max(o->y1, t->nexty1) - std::min(o->y2, t->nexty2), 0);
  const std::int64_t s = MaxSceneAnalyzerScale(fov, (t->nexty2 + o->y2) >> 1, minY, imageHeight);
  const double dis = static_cast<double>(s) * s * static_cast<double>(gx * gx + gy * gy);
  return static_cast<int>(std::min<double>(dis, kMaxDistance));
}

int TrkIsObjBestMatch1(const Track* t, const Point* trail, const Object* o, const ConfigList* cfg,
                       int* best, int imageHeight) {
  const std::int64_t dis = TrkObjDis(t, o, cfg->fov, cfg->minY, imageHeight);
  const std::int64_t r = static_cast<std::int64_t>(cfg->sRange) * cfg->sRange + 20;
  if (dis > r) return 0;
  std::int64_t sd;
  if (dis == 0) {
    const Object& c = t->curr_obj;
    const std::int64_t ov = Intersect(o->x1, o->y1, o->x2, o->y2, c.x1, c.y1, c.x2, c.y2);
    const std::int64_t area = (c.x2 - c.x1 + 1LL) * (c.y2 - c.y1 + 1LL);
    sd = ov > 0 && area > 0 ? ((500 * ov / area + 500) / 10) * 52 : 4160;
  } else {
    sd = ((-500 * dis / r + 500) / 10) * 52;
  }
  const int p = TrkMoPersis(trail, o->xc, o->yc);
  const Object& ref = t->pMergeObjLast != nullptr ? t->objPre : t->curr_obj;
  auto ratio = [](std::int64_t a, std::int64_t b) {
    return (std::min(a, b) + 1) * 100 / (std::max(a, b) + 1);
  };
  const std::int64_t width_rat = ratio(ref.x2 - ref.x1, o->x2 - o->x1);
  const std::int64_t height_rat = ratio(ref.y2 - ref.y1, o->y2 - o->y1);
  const int hist = HistDist(t->curr_obj.hist, o->hist);
  const std::int64_t score = sd + 14 * (hist + 100 * p) + 10 * (width_rat + height_rat);
  if (score > 2500 && score > *best) {
    *best = static_cast<int>(score);
    return 1;
  }
  return 0;
}

int HistSimilarity(const std::int32_t* ht, const std::int32_t* ho) {
  std::int64_t b = 0, st = 0, so = 0;
  for (int i = 0; i < 32; ++i) {
    st += ht[i];
    so += ho[i];
    if (ht[i] != 0 && ho[i] != 0) {
      b += static_cast<std::int64_t>(std::sqrt(static_cast<double>(ht[i]) * ho[i]));
    }
  }
  const std::int64_t d = static_cast<std::int64_t>(std::sqrt(static_cast<double>(st) * so + 1));
  return Saturate(b * 100 / std::max<std::int64_t>(d, 1));
}

void PrepareSimFeatures(SceneAnalyzerCfgHandle h, int i, int j, const Track* t, const Object* o) {
  h->histSim[i][j] = HistSimilarity(t->curr_obj.hist, o->hist);
  int mo = 0;
  if (t->locPre1.x != -1) {
    const std::int64_t d1x = t->locMSCutoff.x - t->locPre2.x, d1y = t->locMSCutoff.y - t->locPre2.y;
    const std::int64_t d2x = o->xc - t->locMSCutoff.x, d2y = o->yc - t->locMSCutoff.y;
    if (d1x * d1x + d1y * d1y + d2x * d2x + d2y * d2y > 36) mo = SameWay(d1x, d1y, d2x, d2y);
  }
  const std::int64_t a = o->szBB, b = t->objPre.szBB;
  h->szSim[i][j] = std::max(a, b) > 0 ? static_cast<int>(std::min(a, b) * 100 / std::max(a, b)) : 0;
  const std::int64_t pred_area = (t->nextx2 - t->nextx1 + 1LL) * (t->nexty2 - t->nexty1 + 1LL);
  const std::int64_t ov = Intersect(o->x1, o->y1, o->x2, o->y2, t->nextx1, t->nexty1, t->nextx2,
                                    t->nexty2);
  h->locSimPred[i][j] = pred_area > 0 ? static_cast<int>(ov * 100 / pred_area) : 0;
  if (mo == 0 && h->locSimPred[i][j] > 90) mo = 1;
  h->moPers[i][j] = mo;
}

int MatchTrk2Obj(SceneAnalyzerCfgHandle h, int step, int i, int nObj) {
  int best = -1;
  for (int j = 0; j < nObj; ++j) {
    if (Qualifies(h, step, i, j) && (best < 0 || h->histSim[i][j] > h->histSim[i][best])) best = j;
  }
  if (best < 0 && step == 3) {
    for (int j = 0; j < nObj; ++j) {
      if (best < 0 || h->histSim[i][j] > h->histSim[i][best]) best = j;
    }
  }
  if (best < 0) return 0;
  AppendTrack(h, best, i);
  return 1;
}

int MatchTrk2UnmatchedObj(SceneAnalyzerCfgHandle h, int step, int i, int nObj) {
  int best = -1;
  for (int j = 0; j < nObj; ++j) {
    if (h->numOfAssTrks[j] > 0) continue;
    const bool ok = step == 3 || Qualifies(h, step, i, j);
    if (ok && (best < 0 || h->histSim[i][j] > h->histSim[i][best])) best = j;
  }
  if (best < 0) return 0;
  AppendTrack(h, best, i);
  return 1;
}

int MatchObj2UnmatchedTrk(SceneAnalyzerCfgHandle h, int step, int j, int nTrk) {
  int best = -1;
  for (int t = 0; t < nTrk; ++t) {
    if (h->bTrkMatched[t] != 0) continue;
    if (Qualifies(h, step, t, j) && (best < 0 || h->histSim[t][j] > h->histSim[best][j])) best = t;
  }
  if (best < 0 && step == 3) {
    for (int t = 0; t < nTrk; ++t) {
      if (h->bTrkMatched[t] != 0) continue;
      if (best < 0 || h->histSim[t][j] > h->histSim[best][j]) best = t;
    }
  }
  if (best < 0) return 0;
  AppendTrack(h, j, best);
  return 1;
}

int MatchObj2TiedTrk(SceneAnalyzerCfgHandle h, int step, int j, int nObj) {
  int best = -1, from = -1;
  for (int o = 0; o < nObj; ++o) {
    if (o == j || h->numOfAssTrks[o] <= 1) continue;
    for (int k = 0; k < h->numOfAssTrks[o]; ++k) {
      const int t = h->idxOfAssTrks[o][k];
      if (t < 0 || t == h->idxMaxTiedTrk[o]) continue;
      if (Qualifies(h, step, t, j) && (best < 0 || h->histSim[t][j] > h->histSim[best][j])) {
        best = t;
        from = o;
      }
    }
  }
  if (best < 0 && step == 3) {
    for (int o = 0; o < nObj && best < 0; ++o) {
      if (o == j || h->numOfAssTrks[o] <= 1) continue;
      for (int k = 0; k < h->numOfAssTrks[o]; ++k) {
        const int t = h->idxOfAssTrks[o][k];
        if (t < 0 || t == h->idxMaxTiedTrk[o]) continue;
        if (best < 0 || h->histSim[t][j] > h->histSim[best][j]) {
          best = t;
          from = o;
        }
      }
    }
  }
  if (best < 0) return 0;
  RemoveTrack(h, from, best);
  AppendTrack(h, j, best);
  return 1;
}

int MatchObj2TiedTrkNUnmatchedTrk3(SceneAnalyzerCfgHandle h, int j, int nObj, int nTrk) {
  int best = -1, from = -1;
  auto consider = [&](int t, int o, bool qualified_only) {
    if (qualified_only && !Qualifies(h, 3, t, j)) return;
    if (best < 0 || h->histSim[t][j] > h->histSim[best][j]) {
      best = t;
      from = o;
    }
  };
  for (bool qualified_only : {true, false}) {
    for (int t = 0; t < nTrk; ++t) {
      if (h->bTrkMatched[t] == 0) consider(t, -1, qualified_only);
    }
    for (int o = 0; o < nObj; ++o) {
      if (o == j || h->numOfAssTrks[o] <= 1) continue;
      for (int k = 0; k < h->numOfAssTrks[o]; ++k) {
        const int t = h->idxOfAssTrks[o][k];
        if (t >= 0 && t != h->idxMaxTiedTrk[o]) consider(t, o, qualified_only);
      }
    }
    if (best >= 0) break;
  }
  if (best < 0) return 0;
  if (from >= 0) RemoveTrack(h, from, best);
  AppendTrack(h, j, best);
  return 1;
}

}  // namespace sceneanalyzer
