// Merged groups: every track of an object claimed by several tracks is
// followed inside the merged blob by a mean-shift search on the luma
// histogram it had before the merge; members that do not hold up are
// pruned and groups left with one member dissolve.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TrackInternal.h"

namespace sceneanalyzer {
namespace {

constexpr int kMaxWeight = 8000;
constexpr int kMaxHalf = 80;

std::int64_t R(std::int64_t v) { return v >= 0 ? (v + 32768) >> 16 : (v - 32768) >> 16; }

bool InBox(int x, int y, int x1, int y1, int x2, int y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

bool StrictlyInside(int x, int y, const Object& o) {
  return o.x1 < x && x < o.x2 && o.y1 < y && y < o.y2;
}

void Normalise(std::int32_t* hist, std::int64_t& total) {
  if (total <= kMaxWeight) return;
  for (int b = 0; b < 32; ++b) {
    if (hist[b] != 0) hist[b] = static_cast<std::int32_t>(hist[b] * kMaxWeight / total + 1);
  }
  total = kMaxWeight;
}

void GetTwoDirLocs(Track& t, const Point* trail) {
  const int n = trail[0].x;
  const int k = trail[0].y;
  if (n <= 2 || k < 1 || k >= kTrailPoints) {
    t.locPre1 = t.locPre2 = Point{-1, -1};
    return;
  }
  const Point p = trail[k];
  int idx = k;
  for (int visited = 0; visited < n - 1; ++visited) {
    idx = idx == 1 ? kTrailPoints - 1 : idx - 1;
    const Point q = trail[idx];
    if (std::abs(q.x - p.x) + std::abs(q.y - p.y) > 10) {
      t.locPre1 = p;
      t.locPre2 = q;
      t.fit = 32;
      t.locMSCutoff = p;
      return;
    }
  }
  t.locPre1 = t.locPre2 = Point{-1, -1};
}

// The member's appearance at the start of the merge.
void MSCalHistFG0(SceneAnalyzerCfgHandle h, Track& t, const Object& box) {
  const int w = ImageW(h);
  const int ht = t.htHalfLast, wd = t.wdHalfLast;
  std::memset(t.histMS, 0, sizeof t.histMS);
  std::int64_t total = 0;
  for (int dy = -ht; dy <= ht; dy += 2) {
    for (int dx = -wd; dx <= wd; dx += 2) {
      const int y = t.ycPred + dy, x = t.xcPred + dx;
      if (!InBox(x, y, box.x1, box.y1, box.x2, box.y2)) continue;
      const int weight = (wd + ht - std::abs(dy) - std::abs(dx)) >> 1;
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      if (weight <= 0 || h->imU8[kImageLMotion][p] == 0) continue;
      t.histMS[h->imU8[kImageY][p] >> 3] += weight;
      total += weight;
    }
  }
  if (total == 0) total = 1;
  Normalise(t.histMS, total);
  t.sumHist = static_cast<std::int32_t>(total);
}

int MSCountFGNum(SceneAnalyzerCfgHandle h, const Track& t) {
  const int w = ImageW(h);
  const int ht = t.htHalfLast;
  const Object& b = t.curr_obj;
  int n = 0;
  for (int dy = -ht; dy <= ht; dy += 2) {
    for (int dx = -ht; dx <= ht; dx += 2) {
      if (((2 * ht - std::abs(dy) - std::abs(dx)) >> 1) <= 0) continue;
      const int y = t.ycPred + dy, x = t.xcPred + dx;
      if (!InBox(x, y, b.x1, b.y1, b.x2, b.y2)) continue;
      n += h->imU8[kImageLMotion][static_cast<std::size_t>(y) * w + x] != 0;
    }
  }
  return n;
}

// One evaluation: the histogram under the window at (row, col) with the
// position sums per bin. Returns the total weight.
std::int64_t MSCalHistFGNew(SceneAnalyzerCfgHandle h, const Track& t, int row, int col) {
  const int w = ImageW(h);
  const int ht = t.htHalfLast, wd = t.wdHalfLast;
  const Object& b = t.curr_obj;
  std::int32_t* hist = h->dummyTrackBuff;
  std::memset(hist, 0, 32 * sizeof(std::int32_t));
  std::memset(h->pMSIntBuf, 0, sizeof h->pMSIntBuf);
  std::int64_t total = 0;
  for (int dy = -ht; dy <= ht; dy += 2) {
    for (int dx = -wd; dx <= wd; dx += 2) {
      const int y = row + dy, x = col + dx;
      if (!InBox(x, y, b.x1, b.y1, b.x2, b.y2)) continue;
      const int weight = (wd + ht - std::abs(dy) - std::abs(dx)) >> 1;
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      if (weight <= 0 || h->imU8[kImageLMotion][p] == 0) continue;
      const int bin = h->imU8[kImageY][p] >> 3;
      hist[bin] += weight;
      h->pSumDeltaX[bin] += dx;
      h->pSumDeltaY[bin] += dy;
      h->pCnt[bin] += 1;
      total += weight;
    }
  }
  return total;
}

void Rescale(SceneAnalyzerCfgHandle h, Track& t, int from_row, int to_row, bool cap) {
  const ConfigList& c = h->cLst;
  const std::int64_t s1 = MaxSceneAnalyzerScale(c.fov, from_row, c.minY, ImageH(h));
  const std::int64_t s2 = MaxSceneAnalyzerScale(c.fov, to_row, c.minY, ImageH(h));
  if (s1 <= 0) return;
  std::int64_t ht = (s2 * t.htHalfLast + (s1 >> 1)) / s1;
  std::int64_t wd = (s2 * t.wdHalfLast + (s1 >> 1)) / s1;
  if (cap) {
    if (ht > 79) ht = kMaxHalf;
    if (wd > 79) wd = kMaxHalf;
  }
  t.htHalfLast = static_cast<std::int32_t>(std::clamp<std::int64_t>(ht, 0, 1 << 20));
  t.wdHalfLast = static_cast<std::int32_t>(std::clamp<std::int64_t>(wd, 0, 1 << 20));
}

void TrkMSTrack(SceneAnalyzerCfgHandle h, Track& t, Object& merged) {
  int fit = 0;
  bool tracked = false;
  int x_new = 0, y_new = 0;
  if (MSCountFGNum(h, t) >= 21) {
    std::int64_t X = static_cast<std::int64_t>(t.xcPred) * 16;
    std::int64_t Y = static_cast<std::int64_t>(t.ycPred) * 16;
    std::int64_t total = 0;
    bool failed = false;
    for (int eval = 1; eval <= 5; ++eval) {
      total = MSCalHistFGNew(h, t, static_cast<int>((Y + 2) >> 4), static_cast<int>((X + 2) >> 4));
      if (total == 0) {
        failed = true;
        break;
      }
      Normalise(h->dummyTrackBuff, total);
      std::int64_t peak = 0;
      for (int b = 0; b < 32; ++b) peak = std::max<std::int64_t>(peak, h->dummyTrackBuff[b]);
      std::int64_t sx = 0, sy = 0, sc = 0;
      for (int b = 0; b < 32; ++b) {
        if (t.histMS[b] == 0 || h->dummyTrackBuff[b] == 0) continue;
        const std::int64_t wb = peak * t.histMS[b] / h->dummyTrackBuff[b];
        sx += h->pSumDeltaX[b] * wb;
        sy += h->pSumDeltaY[b] * wb;
        sc += h->pCnt[b] * wb;
      }
      if (sc == 0) {
        failed = true;
        break;
      }
      if (eval == 5) break;
      const std::int64_t shift_x = ((sc >> 1) + 16 * sx) / sc;
      const std::int64_t shift_y = ((sc >> 1) + 16 * sy) / sc;
      X += shift_x;
      Y += shift_y;
      if (std::llabs(shift_x) + std::llabs(shift_y) <= 3) break;
    }
    if (!failed && t.sumHist != 0) {
      std::int64_t sum = 0;
      int bins = 0;
      for (int b = 0; b < 32; ++b) {
        if (h->dummyTrackBuff[b] == 0 || t.histMS[b] == 0) continue;
        const std::int64_t a = static_cast<std::int64_t>(t.sumHist) * h->dummyTrackBuff[b];
        const std::int64_t c = total * t.histMS[b];
        sum += 32 * std::min(a, c) / std::max(a, c);
        ++bins;
      }
      fit = bins > 0 ? static_cast<int>(sum / bins) : 0;
      x_new = static_cast<int>(X >> 4);
      y_new = static_cast<int>(Y >> 4);
      tracked = fit >= 17 && StrictlyInside(x_new, y_new, merged);
    }
  }
  if (tracked) {
    t.vxMS = static_cast<std::int32_t>(
        R(39322LL * 65536 * (x_new - t.xcLast) + 26214LL * t.vxMS));
    t.vyMS = static_cast<std::int32_t>(
        R(39322LL * 65536 * (y_new - t.ycLast) + 26214LL * t.vyMS));
    Rescale(h, t, t.ycLast + t.htHalfLast, y_new + t.htHalfLast, true);
    t.ycLast = y_new;
    t.xcLast = x_new;
    const int py = y_new + static_cast<int>(R(t.vyMS)), px = x_new + static_cast<int>(R(t.vxMS));
    if (StrictlyInside(px, py, merged)) {
      t.ycPred = py, t.xcPred = px;
    } else {
      t.ycPred = y_new, t.xcPred = x_new;
    }
    if (fit > 24 && t.fit > 24) t.locMSCutoff = Point{x_new, y_new};
    t.fit = fit;
    if (static_cast<std::int64_t>(t.htHalfLast) * t.wdHalfLast >= 20) {
      t.bMS = 1;
    } else {
      t.bMS = 0;
      merged.bAllMSTracked = 0;
    }
    return;
  }
  Rescale(h, t, t.ycLast + t.htHalfLast, t.ycPred + t.htHalfLast, false);
  t.ycLast = t.ycPred;
  t.xcLast = t.xcPred;
  const int py = t.ycPred + static_cast<int>(R(t.vyMS));
  const int px = t.xcPred + static_cast<int>(R(t.vxMS));
  if (StrictlyInside(px, py, merged)) t.ycPred = py, t.xcPred = px;
  t.fit = fit;
  t.bMS = 0;
  merged.bAllMSTracked = 0;
}

void PruneMember(SceneAnalyzerCfgHandle h, Track& t) {
  t.objStatus = 4;
  AddSceneAnalyzerMetadataObject(h, &t, MOFlg_Disappear);
  if (t.bWasSent > 0) AddSceneAnalyzerMetadataEvent(h, kEventObjectGone, t.exId, &t);
  if (t.exId != 0) h->bModUsedExId[static_cast<std::uint32_t>(t.exId) % 64] = 0;
  t = Track{};
}

void TrkUpdateMerg(SceneAnalyzerCfgHandle h, int g, int oi) {
  Object& o = h->oLst[oi];
  TrackGroup& grp = h->gLst[g];
  const std::uint32_t now = h->timeStampMsec;
  const ConfigList& c = h->cLst;
  bool newly_merged = false;
  const int listed = std::min<int>(o.trk[0], kMaxLinks);
  for (int k = 1; k <= listed; ++k) {
    const int slot = o.trk[k];
    if (slot <= 0 || slot >= kMaxTracks) continue;
    Track& t = h->trackList[slot];
    if (t.id == 0) continue;
    std::memset(t.trk, 0, sizeof t.trk);
    if (listed <= 6) {
      for (int m = 1; m <= listed; ++m) {
        if (m != k) t.trk[++t.trk[0]] = o.trk[m];
      }
    }
    if (t.pMergeObjLast == nullptr && t.mergeCount == 0) {
      t.bFirstMerge = 1;
      t.trkMergeTimerStart = now;
      GetTwoDirLocs(t, h->trLst[slot]);
      t.objPre = t.curr_obj;
      const std::int64_t s = MaxSceneAnalyzerScale(c.fov, t.objPre.y2, c.minY, ImageH(h));
      t.normSzObjPre = static_cast<std::int32_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(t.objPre.szBB) * s * s, 0x7fffffff));
      const Object& cur = t.curr_obj;
      t.x1 = cur.x1, t.x2 = cur.x2, t.y1 = cur.y1, t.y2 = cur.y2;
      t.ycLast = cur.yc;
      t.xcLast = cur.xc;
      t.htHalfLast = std::min((cur.y2 + 1 - cur.y1) >> 1, kMaxHalf);
      t.wdHalfLast = std::min((cur.x2 + 1 - cur.x1) >> 1, kMaxHalf);
      t.vyMS = (t.yc - t.ycl) * 65536;
      t.vxMS = (t.xc - t.xcl) * 65536;
      t.ycPred = t.ycLast + static_cast<int>(R(t.vyMS));
      t.xcPred = t.xcLast + static_cast<int>(R(t.vxMS));
      MSCalHistFG0(h, t, o);
      AddSceneAnalyzerMetadataObject(h, &t, MOFlg_StartMerge);
      AddSceneAnalyzerMetadataEvent(h, kEventObjectsMerge, t.exId, &t);
      newly_merged = true;
    }
    TrkMSTrack(h, t, o);
    if (grp.trk[0] < kMaxLinks) {
      grp.trk[++grp.trk[0]] = static_cast<std::uint8_t>(slot);
      t.gTrk = g;
    }
    std::int32_t hist[32];
    std::memcpy(hist, t.mergeCount == 0 ? t.curr_obj.hist : t.objPre.hist, sizeof hist);
    t.curr_obj = o;
    std::memcpy(t.curr_obj.hist, hist, sizeof hist);
    if (t.bMS) {
      Object& b = t.curr_obj;
      b.yc = t.ycLast;
      b.xc = t.xcLast;
      b.y1 = std::max(t.ycLast - t.htHalfLast, o.y1);
      b.y2 = std::min(t.ycLast + t.htHalfLast, o.y2);
      b.x1 = std::max(t.xcLast - t.wdHalfLast, o.x1);
      b.x2 = std::min(t.xcLast + t.wdHalfLast, o.x2);
      b.szBB = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
    }
    t.bMergedTrack = 1;
    ++t.mergeCount;
    t.pMergeObjCurr = &o;
    t.trkStableTimerStart = now;
  }

  // Pruning; the oldest member stays.
  int oldest = 0;
  for (int k = 1; k <= grp.trk[0]; ++k) {
    const Track& t = h->trackList[grp.trk[k]];
    if (oldest == 0 || t.iFrameStart < h->trackList[oldest].iFrameStart) oldest = grp.trk[k];
  }
  if (oldest != 0) {
    const std::int64_t ref = h->trackList[oldest].normSzObjPre;
    for (int k = 1; k <= grp.trk[0];) {
      const int slot = grp.trk[k];
      Track& t = h->trackList[slot];
      bool prune = false;
      if (slot != oldest && t.id != 0) {
        prune = (t.mergeCount == 1 && now - t.trkStatusTimerStart < 2000 &&
                 (t.normSzObjPre > 4 * ref || t.normSzObjPre < (ref >> 2))) ||
                (t.fit <= 15 && t.trkMergeTimerStart != 0 && now - t.trkMergeTimerStart > 10000);
      }
      if (!prune) {
        ++k;
        continue;
      }
      PruneMember(h, t);
      grp.trk[k] = grp.trk[grp.trk[0]];
      grp.trk[grp.trk[0]] = 0;
      --grp.trk[0];
    }
    if (grp.trk[0] == 1) {
      const int r = grp.trk[1];
      Track& survivor = h->trackList[r];
      survivor.gTrk = 0;
      std::memset(survivor.obj, 0, sizeof survivor.obj);
      survivor.obj[0] = 1;
      survivor.obj[1] = static_cast<std::uint8_t>(oi);
      std::memset(o.trk, 0, sizeof o.trk);
      o.trk[0] = 1;
      o.trk[1] = static_cast<std::uint8_t>(r);
      TrkSingleUpdate(h, &survivor, oi);
      grp = TrackGroup{};
      --h->gLst[0].y1;
      return;
    }
  }
  if (newly_merged) {
    std::int64_t smallest = 100000;
    for (int k = 1; k <= grp.trk[0]; ++k) {
      smallest = std::min<std::int64_t>(smallest, h->trackList[grp.trk[k]].normSzObjPre);
    }
    for (int k = 1; k <= grp.trk[0]; ++k) {
      h->trackList[grp.trk[k]].minNormSzObjPre = static_cast<std::int32_t>(smallest);
    }
  }
  if (o.bAllMSTracked == 1 && grp.trk[0] > 0) {
    int ux1 = 1 << 30, uy1 = 1 << 30, ux2 = -(1 << 30), uy2 = -(1 << 30);
    for (int k = 1; k <= grp.trk[0]; ++k) {
      const Object& b = h->trackList[grp.trk[k]].curr_obj;
      ux1 = std::min(ux1, b.x1), uy1 = std::min(uy1, b.y1);
      ux2 = std::max(ux2, b.x2), uy2 = std::max(uy2, b.y2);
    }
    if ((ux2 - ux1 + 1LL) * (uy2 - uy1 + 1LL) * 100 < 85LL * o.szBB) {
      int worst = 0;
      for (int k = 1; k <= grp.trk[0]; ++k) {
        const Track& t = h->trackList[grp.trk[k]];
        if (t.fit < 32 && (worst == 0 || t.fit < h->trackList[worst].fit)) worst = grp.trk[k];
      }
      if (worst != 0) {
        Object& b = h->trackList[worst].curr_obj;
        b.xc = o.xc, b.yc = o.yc, b.x1 = o.x1, b.x2 = o.x2, b.y1 = o.y1, b.y2 = o.y2;
      }
    }
  }
}

}  // namespace

void TrkUpdateMergs(SceneAnalyzerCfgHandle h, std::uint8_t** /*im*/) {
  std::memset(h->gLst, 0, sizeof h->gLst);
  for (Track& t : h->trackList) t.gTrk = 0;
  for (int i = 1; i < kMaxObjects; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0 || o.trk[0] <= 1 || o.bMatchedByMergeSplit || h->gLst[0].y1 >= 9) continue;
    const int g = ++h->gLst[0].y1;
    TrackGroup& grp = h->gLst[g];
    grp.id = g;
    grp.trk[0] = 0;
    grp.y1 = o.y1, grp.y2 = o.y2, grp.x1 = o.x1, grp.x2 = o.x2;
    o.bAllMSTracked = 1;
    TrkUpdateMerg(h, g, i);
  }
}

}  // namespace sceneanalyzer
