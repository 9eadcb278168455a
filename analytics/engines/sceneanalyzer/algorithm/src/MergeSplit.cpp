// Merge and split resolution: which piece of a split group continues which
// member track, groups re-formed while they still cover one object, ghost
// splits and pieces that take a track away from a shared object.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "TrackInternal.h"

namespace sceneanalyzer {
namespace {

constexpr int kMaxCandidates = 8;

std::int64_t NormSize(SceneAnalyzerCfgHandle h, const Object& o) {
  const std::int64_t s = MaxSceneAnalyzerScale(h->cLst.fov, o.y2, h->cLst.minY, ImageH(h));
  return static_cast<std::int64_t>(o.szBB) * s * s;
}

bool GroupInsideMargins(SceneAnalyzerCfgHandle h, const TrackGroup& g) {
  return g.x2 <= ImageW(h) - 13 && g.x1 >= 12 && g.y2 <= ImageH(h) - 12 && g.y1 >= 12;
}

void ClearLists(SceneAnalyzerCfgHandle h) {
  for (int i = 0; i < 8; ++i) {
    h->numOfAssTrks[i] = 0;
    h->bTrkMatched[i] = 0;
    h->idxMaxObj[i] = -1;
    h->idxMaxTiedTrk[i] = -1;
    for (int k = 0; k < 8; ++k) h->idxOfAssTrks[i][k] = -1;
  }
}

bool SomeObjectWithoutTrack(SceneAnalyzerCfgHandle h, int n_obj) {
  for (int j = 0; j < n_obj; ++j) {
    if (h->numOfAssTrks[j] == 0) return true;
  }
  return false;
}

bool SomeTrackUnmatched(SceneAnalyzerCfgHandle h, int n_trk) {
  for (int i = 0; i < n_trk; ++i) {
    if (h->bTrkMatched[i] == 0) return true;
  }
  return false;
}

// Runs `op` for every candidate without a track, restarting after every
// success, for steps 1 and 2; then step 3 once for each remaining one.
template <typename Op, typename Last>
void ObjectPasses(SceneAnalyzerCfgHandle h, int n_obj, Op op, Last last) {
  for (int step = 1; step <= 2; ++step) {
    for (int j = 0; j < n_obj; ++j) {
      if (h->numOfAssTrks[j] != 0) continue;
      if (op(step, j)) j = -1;
    }
  }
  for (int j = 0; j < n_obj; ++j) {
    if (h->numOfAssTrks[j] == 0) last(j);
  }
}

template <typename Op>
void TrackPasses(SceneAnalyzerCfgHandle h, int n_trk, Op op) {
  for (int step = 1; step <= 2; ++step) {
    for (int i = 0; i < n_trk; ++i) {
      if (h->bTrkMatched[i] != 0) continue;
      if (op(step, i)) i = -1;
    }
  }
  for (int i = 0; i < n_trk; ++i) {
    if (h->bTrkMatched[i] == 0) op(3, i);
  }
}

void CandidatePasses(SceneAnalyzerCfgHandle h, int n_obj, int n_trk) {
  ObjectPasses(
      h, n_obj,
      [&](int step, int j) {
        return MatchObj2TiedTrk(h, step, j, n_obj) || MatchObj2UnmatchedTrk(h, step, j, n_trk);
      },
      [&](int j) { MatchObj2TiedTrkNUnmatchedTrk3(h, j, n_obj, n_trk); });
}

void Compact(SceneAnalyzerCfgHandle h, int j) {
  int n = 0;
  for (int k = 0; k < 8; ++k) {
    const int t = h->idxOfAssTrks[j][k];
    if (t >= 0) h->idxOfAssTrks[j][n++] = t;
  }
  for (int k = n; k < 8; ++k) h->idxOfAssTrks[j][k] = -1;
  h->numOfAssTrks[j] = n;
}

void Move(SceneAnalyzerCfgHandle h, int t, int from, int to) {
  for (int k = 0; k < 8; ++k) {
    if (h->idxOfAssTrks[from][k] == t) h->idxOfAssTrks[from][k] = -1;
  }
  for (int k = 0; k < 8; ++k) {
    if (h->idxOfAssTrks[to][k] < 0) {
      h->idxOfAssTrks[to][k] = t;
      break;
    }
  }
  h->idxMaxObj[t] = to;
}

void BreakTiesOnOvlap(SceneAnalyzerCfgHandle h, int n_obj) {
  for (int j = 0; j < n_obj; ++j) {
    if (h->numOfAssTrks[j] <= 1) continue;
    bool any_stays = false;
    for (int k = 0; k < h->numOfAssTrks[j]; ++k) {
      const int t = h->idxOfAssTrks[j][k];
      if (t >= 0 && h->locSimPred[t][j] > 20) any_stays = true;
    }
    if (!any_stays) continue;
    const int count = h->numOfAssTrks[j];
    for (int k = 0; k < count; ++k) {
      const int t = h->idxOfAssTrks[j][k];
      if (t < 0 || h->locSimPred[t][j] > 20) continue;
      int best = -1;
      for (int o = 0; o < n_obj; ++o) {
        if (o != j && (best < 0 || h->locSimPred[t][o] > h->locSimPred[t][best])) best = o;
      }
      if (best >= 0 && h->locSimPred[t][best] >= 61) Move(h, t, j, best);
    }
    for (int o = 0; o < n_obj; ++o) Compact(h, o);
  }
}

void BreakTiesOnNormSize(SceneAnalyzerCfgHandle h, int n_obj, const int* objects,
                         const int* tracks, std::int64_t* over, int* excess) {
  for (int j = 0; j < n_obj; ++j) {
    over[j] = 0;
    excess[j] = 0;
    std::int64_t norm = NormSize(h, h->oLst[objects[j]]);
    const int n = std::clamp(h->numOfAssTrks[j], 0, 8);
    if (n == 1) {
      const std::int64_t pre = h->trackList[tracks[h->idxOfAssTrks[j][0]]].normSzObjPre;
      if (norm > pre) over[j] = norm - pre;
      continue;
    }
    if (n < 2) continue;
    std::int64_t sizes[8];
    for (int k = 0; k < n; ++k) sizes[k] = h->trackList[tracks[h->idxOfAssTrks[j][k]]].normSzObjPre;
    // Largest first.
    for (int a = 1; a < n; ++a) {
      for (int b = a; b > 0 && sizes[b] > sizes[b - 1]; --b) std::swap(sizes[b], sizes[b - 1]);
    }
    int used = 0;
    while (used < n && norm >= 1) norm -= sizes[used++];
    excess[j] = norm < 1 ? n - used : 0;
  }
}

void BreakTiesOnOvlap2(SceneAnalyzerCfgHandle h, int n_obj, const int* tracks,
                       std::int64_t* over, const int* excess) {
  bool any_over = false, any_excess = false;
  for (int j = 0; j < n_obj; ++j) {
    any_over |= over[j] > 0;
    any_excess |= excess[j] > 0;
  }
  if (!any_over || !any_excess) return;
  struct MoveRec {
    int t, from, to;
  };
  MoveRec moves[64];
  int n_moves = 0;
  for (int j = 0; j < n_obj; ++j) {
    bool chosen[8] = {};
    for (int e = 0; e < excess[j]; ++e) {
      int pick = -1;
      for (int k = 0; k < h->numOfAssTrks[j]; ++k) {
        const int t = h->idxOfAssTrks[j][k];
        if (t < 0 || chosen[t]) continue;
        if (pick < 0 || h->locSimPred[t][j] < h->locSimPred[pick][j]) pick = t;
      }
      if (pick < 0) break;
      chosen[pick] = true;
      const std::int64_t pre = h->trackList[tracks[pick]].normSzObjPre;
      int dest = -1;
      for (int o = 0; o < n_obj; ++o) {
        if (over[o] <= 0 || over[o] < pre / 4 || h->locSimPred[pick][o] == 0) continue;
        if (dest < 0 || h->locSimPred[pick][o] > h->locSimPred[pick][dest]) dest = o;
      }
      if (dest < 0) break;
      over[dest] = std::max<std::int64_t>(over[dest] - pre / 2, 0);
      if (n_moves < 64) moves[n_moves++] = {pick, j, dest};
    }
  }
  for (int m = 0; m < n_moves; ++m) Move(h, moves[m].t, moves[m].from, moves[m].to);
  for (int o = 0; o < n_obj; ++o) Compact(h, o);
}

void BreakTies(SceneAnalyzerCfgHandle h, int n_obj) {
  for (int j = 0; j < n_obj; ++j) {
    if (h->numOfAssTrks[j] <= 1) continue;
    int keep = h->idxOfAssTrks[j][0];
    for (int k = 1; k < h->numOfAssTrks[j]; ++k) {
      const int t = h->idxOfAssTrks[j][k];
      if (h->histSim[t][j] > h->histSim[keep][j]) keep = t;
    }
    for (int k = 0; k < h->numOfAssTrks[j]; ++k) {
      const int t = h->idxOfAssTrks[j][k];
      if (t != keep) {
        h->bTrkMatched[t] = 0;
        h->idxMaxObj[t] = -1;
      }
      h->idxOfAssTrks[j][k] = -1;
    }
    h->idxOfAssTrks[j][0] = keep;
    h->numOfAssTrks[j] = 1;
  }
}

void ScanListUnMergedTrk(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || !IsNormal(t) || t.pMergeObjLast != nullptr) continue;
    int best = SearchFloor(h);
    int found = -1;
    for (int i = 1; i <= n; ++i) {
      const Object& o = h->oLst[i];
      if (o.m == 0) continue;
      if (TrkIsObjBestMatch1(&t, h->trLst[s], &o, &h->cLst, &best, ImageH(h))) found = i;
    }
    if (found > 0 && LinkTrackObject(h, s, found)) {
      t.bDone = 1;
      h->oLst[found].bDone = 1;
    }
  }
}

}  // namespace

void TrkHandleMSplits(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  for (Track& t : h->trackList) {
    if (t.id != 0) t.bMatchedByMergeSplit = t.bDone = 0;
  }
  for (int i = 1; i <= n; ++i) {
    if (h->oLst[i].m != 0) h->oLst[i].bMatchedByMergeSplit = h->oLst[i].bDone = 0;
  }
  const int groups = std::clamp(h->gLst[0].y1, 0, kMaxTrackGroups - 1);
  if (groups == 0) return;
  ScanListUnMergedTrk(h);

  int objects[kMaxCandidates];
  int n_obj = 0;
  int group = 0;
  for (int g = 1; g <= groups && group == 0; ++g) {
    const TrackGroup& grp = h->gLst[g];
    const int first = grp.trk[1];
    if (first <= 0 || first >= kMaxTracks) continue;
    const Track& f = h->trackList[first];
    n_obj = 0;
    for (int i = 1; i <= n; ++i) {
      Object& o = h->oLst[i];
      if (o.m == 0 || o.bMatchedByMergeSplit || o.bDone) continue;
      if (Intersection(o.x1, o.y1, o.x2, o.y2, grp.x1, grp.y1, grp.x2, grp.y2) == 0) continue;
      const bool small = f.minNormSzObjPre / 3 >= NormSize(h, o);
      if ((small && GroupInsideMargins(h, grp)) || n_obj >= kMaxCandidates) {
        if (small) o.bSmallMSSplit = 1;
        continue;
      }
      objects[n_obj++] = i;
    }
    if (n_obj >= 2) group = g;
  }
  if (group == 0) return;

  const Track& f = h->trackList[h->gLst[group].trk[1]];
  int tracks[8];
  int n_trk = 0;
  tracks[n_trk++] = h->gLst[group].trk[1];
  for (int k = 1; k <= std::min<int>(f.trk[0], 7) && n_trk < 8; ++k) tracks[n_trk++] = f.trk[k];
  ClearLists(h);
  for (int j = 0; j < n_obj; ++j) h->idSplitObjs[j] = objects[j];
  for (int i = 0; i < n_trk; ++i) {
    h->idGrpTrks[i] = tracks[i];
    for (int j = 0; j < n_obj; ++j) {
      PrepareSimFeatures(h, i, j, &h->trackList[tracks[i]], &h->oLst[objects[j]]);
    }
  }
  for (int j = 0; j < 8; ++j) h->bUniMoPersis[j] = 0;
  for (int i = 0; i < n_trk; ++i) {
    int only = -1, count = 0;
    for (int j = 0; j < n_obj; ++j) {
      if (h->moPers[i][j] != 0) {
        only = j;
        ++count;
      }
    }
    if (count == 1) h->bUniMoPersis[only] = 1;
  }
  // Initial assignment by persistence and histogram.
  for (int i = 0; i < n_trk; ++i) {
    int best = -1;
    for (int j = 0; j < n_obj; ++j) {
      if (h->moPers[i][j] == 0) continue;
      if (best < 0 || h->histSim[i][j] > h->histSim[i][best] ||
          (h->histSim[i][j] == h->histSim[i][best] && h->szSim[i][j] > h->szSim[i][best] &&
           h->bUniMoPersis[j] == 0)) {
        best = j;
      }
    }
    if (best < 0) continue;
    h->idxOfAssTrks[best][h->numOfAssTrks[best]++] = i;
    h->bTrkMatched[i] = 1;
    h->idxMaxObj[i] = best;
  }
  for (int j = 0; j < n_obj; ++j) {
    if (h->numOfAssTrks[j] <= 1) continue;
    int best = h->idxOfAssTrks[j][0];
    for (int k = 1; k < h->numOfAssTrks[j]; ++k) {
      const int t = h->idxOfAssTrks[j][k];
      if (h->histSim[t][j] > h->histSim[best][j] ||
          (h->histSim[t][j] == h->histSim[best][j] && h->szSim[t][j] >= h->szSim[best][j])) {
        best = t;
      }
    }
    h->idxMaxTiedTrk[j] = best;
  }

  if (n_obj == n_trk) {
    const bool unmatched = SomeTrackUnmatched(h, n_trk);
    if (SomeObjectWithoutTrack(h, n_obj)) CandidatePasses(h, n_obj, n_trk);
    if (unmatched) {
      TrackPasses(h, n_trk, [&](int step, int i) { return MatchTrk2UnmatchedObj(h, step, i, n_obj); });
    }
  } else if (n_obj < n_trk) {
    if (SomeTrackUnmatched(h, n_trk)) {
      if (SomeObjectWithoutTrack(h, n_obj)) CandidatePasses(h, n_obj, n_trk);
      TrackPasses(h, n_trk, [&](int step, int i) { return MatchTrk2Obj(h, step, i, n_obj); });
    } else if (SomeObjectWithoutTrack(h, n_obj)) {
      for (int j = 0; j < n_obj; ++j) {
        if (h->numOfAssTrks[j] != 0) continue;
        for (int step = 1; step <= 3; ++step) {
          if (MatchObj2TiedTrk(h, step, j, n_obj)) break;
        }
      }
    }
    BreakTiesOnOvlap(h, n_obj);
    std::int64_t over[8];
    int excess[8];
    BreakTiesOnNormSize(h, n_obj, objects, tracks, over, excess);
    BreakTiesOnOvlap2(h, n_obj, tracks, over, excess);
  } else {
    BreakTies(h, n_obj);
    if (SomeTrackUnmatched(h, n_trk)) {
      TrackPasses(h, n_trk, [&](int step, int i) { return MatchTrk2UnmatchedObj(h, step, i, n_obj); });
    }
  }

  for (int i = 0; i < n_trk; ++i) {
    const int j = h->idxMaxObj[i];
    if (j < 0 || j >= n_obj) continue;
    const int slot = tracks[i], o = objects[j];
    if (LinkTrackObject(h, slot, o)) {
      h->trackList[slot].bMatchedByMergeSplit = 1;
      h->oLst[o].bMatchedByMergeSplit = 1;
    }
  }
}

void TrkRenewPreGrpTrack(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0 || o.bMatchedByMergeSplit || o.bDone) continue;
    int linked = 0, last = 0;
    for (int s = 1; s < kMaxTracks; ++s) {
      Track& t = h->trackList[s];
      if (t.id == 0 || !IsNormal(t) || t.bMatchedByMergeSplit || t.bDone || !t.bMergedTrack) {
        continue;
      }
      const std::int64_t ov = std::max(
          Intersection(o.x1, o.y1, o.x2, o.y2, t.nextx1, t.nexty1, t.nextx2, t.nexty2),
          Intersection(o.x1, o.y1, o.x2, o.y2, t.curr_obj.x1, t.curr_obj.y1, t.curr_obj.x2,
                       t.curr_obj.y2));
      if (!(static_cast<std::int64_t>(o.szBB) * 25 < ov * 100)) continue;
      if (LinkTrackObject(h, s, i)) {
        t.bDone = 1;
        ++linked;
        last = s;
      }
    }
    if (linked == 1) {
      Track& t = h->trackList[last];
      t.bDone = 0;
      std::memset(t.obj, 0, sizeof t.obj);
      std::memset(o.trk, 0, sizeof o.trk);
    }
  }
}

void TrkScanUnmatchObj_SplitGhost(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  const std::int64_t limit = static_cast<std::int64_t>(h->cLst.sRange) * h->cLst.sRange + 1;
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0 || o.trk[0] != 0) continue;
    int best = 0;
    std::int64_t best_dis = limit;
    for (int s = 1; s < kMaxTracks; ++s) {
      const Track& t = h->trackList[s];
      if (t.id == 0 || t.obj[0] < 1) continue;
      const std::int64_t d = TrkObjDis(&t, &o, h->cLst.fov, h->cLst.minY, ImageH(h));
      if (d < best_dis) {
        best_dis = d;
        best = s;
      }
    }
    if (best == 0) continue;
    Track& t = h->trackList[best];
    const int held = t.obj[1];
    Object& m = h->oLst[held];
    const Rect start{t.x1Start, t.y1Start, t.x2Start, t.y2Start};
    const bool held_at_start = BoundingBoxMatch(Rect{m.x1, m.y1, m.x2, m.y2}, start);
    const bool new_at_start = BoundingBoxMatch(Rect{o.x1, o.y1, o.x2, o.y2}, start);
    if (!held_at_start && new_at_start) {
      const int slot = TrkAddOneObj(h, i);
      if (slot != 0) h->trackList[slot].bGhostSplit = 1;
    } else if (held_at_start) {
      UnlinkFromObject(m, best);
      t.obj[1] = static_cast<std::uint8_t>(i);
      o.trk[0] = 1;
      o.trk[1] = static_cast<std::uint8_t>(best);
      const int slot = TrkAddOneObj(h, held);
      if (slot != 0) h->trackList[slot].bGhostSplit = 1;
    }
  }
}

void TrkScanUnmatchObj(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0 || o.trk[0] != 0) continue;
    int best = SearchFloor(h);
    int winner = 0;
    for (int s = 1; s < kMaxTracks; ++s) {
      const Track& t = h->trackList[s];
      if (t.id == 0 || t.obj[0] < 1 || t.obj[0] > kMaxLinks) continue;
      const Object& first = h->oLst[t.obj[1]];
      if (first.trk[0] <= 1) continue;
      if (o.bSmallMSSplit) {
        bool same = true;
        const Object* last = nullptr;
        for (int k = 1; k <= first.trk[0]; ++k) {
          const Track& u = h->trackList[first.trk[k]];
          if (u.pMergeObjLast == nullptr || (last != nullptr && u.pMergeObjLast != last)) {
            same = false;
            break;
          }
          last = u.pMergeObjLast;
        }
        if (same) continue;
      }
      if (TrkMoPersis(h->trLst[s], o.xc, o.yc) != 1) continue;
      if (TrkIsObjBestMatch1(&t, h->trLst[s], &o, &h->cLst, &best, ImageH(h))) winner = s;
    }
    if (winner == 0) continue;
    Track& t = h->trackList[winner];
    const int first_index = t.obj[1];
    Object& first = h->oLst[first_index];
    if (first.trk[0] < 2 || o.trk[0] > 6) {
      TrkAddOneObj(h, i);
      continue;
    }
    t.histmatch = HistDist(t.curr_obj.hist, o.hist);
    std::memset(t.obj, 0, sizeof t.obj);
    t.obj[0] = 1;
    t.obj[1] = static_cast<std::uint8_t>(i);
    o.trk[++o.trk[0]] = static_cast<std::uint8_t>(winner);
    UnlinkFromObject(first, winner);
    TrkSingleUpdate(h, &t, i);
    if (first.trk[0] == 1) {
      TrkSingleUpdate(h, &h->trackList[first.trk[1]], first_index);
      continue;
    }
    const std::int64_t area_o = (o.x2 - o.x1 + 1LL) * (o.y2 - o.y1 + 1LL);
    const std::int64_t area_f = (first.x2 - first.x1 + 1LL) * (first.y2 - first.y1 + 1LL);
    if (first.trk[0] >= 2 && o.trk[0] < kMaxLinks && area_o > area_f) {
      int keep = first.trk[1];
      int keep_hist = HistDist(h->trackList[keep].curr_obj.hist, first.hist);
      for (int k = 2; k <= first.trk[0]; ++k) {
        const int s = first.trk[k];
        const int hd = HistDist(h->trackList[s].curr_obj.hist, first.hist);
        if (hd > keep_hist) {
          keep = s;
          keep_hist = hd;
        }
      }
      const int members = first.trk[0];
      std::uint8_t others[8];
      int n_others = 0;
      for (int k = 1; k <= members; ++k) {
        if (first.trk[k] != keep) others[n_others++] = first.trk[k];
      }
      first.trk[0] = 1;
      first.trk[1] = static_cast<std::uint8_t>(keep);
      for (int k = 0; k < n_others; ++k) {
        Track& u = h->trackList[others[k]];
        if (o.trk[0] < kMaxLinks) o.trk[++o.trk[0]] = others[k];
        std::memset(u.obj, 0, sizeof u.obj);
        u.obj[0] = 1;
        u.obj[1] = static_cast<std::uint8_t>(i);
      }
      TrkSingleUpdate(h, &h->trackList[keep], first_index);
    }
  }
}

}  // namespace sceneanalyzer
