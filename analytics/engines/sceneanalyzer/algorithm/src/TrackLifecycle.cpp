// The tracker's frame: prediction, scans, one-to-one updates, confirmation,
// loss, re-linking, deletion, new tracks, smoothing, speed, direction and
// trails.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "CoreUtil.h"
#include "TrackInternal.h"

namespace sceneanalyzer {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

int BoxGap(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
  const int gx = std::max(std::max(ax1, bx1) - std::min(ax2, bx2), 0);
  const int gy = std::max(std::max(ay1, by1) - std::min(ay2, by2), 0);
  return gx + gy;
}

void TrkPrepare(SceneAnalyzerCfgHandle h) {
  const int w = ImageW(h), ht = ImageH(h);
  h->trackList[0] = Track{};
  for (int s = 0; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    t.bOutput = 0;
    t.objStatus = 0;
    if (s == 0 || t.id == 0) continue;
    const int dx = t.xc - t.xcl, dy = t.yc - t.ycl;
    t.nextx1 = std::clamp(t.x1 + dx, 0, w - 1);
    t.nextx2 = std::clamp(t.x2 + dx, 0, w - 1);
    t.nexty1 = std::clamp(t.y1 + dy, 0, ht - 1);
    t.nexty2 = std::clamp(t.y2 + dy, 0, ht - 1);
    std::memset(t.obj, 0, sizeof t.obj);
    ++t.trkFrames;
    ++t.statusCount;
    t.bFirstMerge = 0;
    t.xcpre = t.xc;
    t.ycpre = t.yc;
    t.pMergeObjLast = t.pMergeObjCurr;
    t.pMergeObjCurr = nullptr;
  }
}

int BestObject(SceneAnalyzerCfgHandle h, const Track& t, int slot, bool only_unclaimed) {
  int best = SearchFloor(h);
  int found = -1;
  const int n = ObjectsIn(h);
  for (int i = 1; i <= n; ++i) {
    const Object& o = h->oLst[i];
    if (o.m == 0 || (only_unclaimed && o.trk[0] != 0)) continue;
    if (TrkIsObjBestMatch1(&t, h->trLst[slot], &o, &h->cLst, &best, ImageH(h))) found = i;
  }
  return found;
}

void TrkScanListTrk(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || !IsNormal(t) || t.bMatchedByMergeSplit || t.bDone) continue;
    const int o = BestObject(h, t, s, false);
    if (o > 0) LinkTrackObject(h, s, o);
  }
}

void TrkScanListTrk2(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || (t.status != kTrkStatusNew && t.status != kTrkStatusLost)) continue;
    if (t.bGhostSplit || t.bMatchedByMergeSplit) continue;
    const int o = BestObject(h, t, s, true);
    if (o > 0) LinkTrackObject(h, s, o);
  }
}

void TrkUpdateSingles(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || t.obj[0] != 1) continue;
    const Object& o = h->oLst[t.obj[1]];
    if (o.trk[0] == 1 && o.trk[1] == s) TrkSingleUpdate(h, &t, t.obj[1]);
  }
}

void TrkScaneUnmatchedTrk(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  constexpr int kFar = 0x7f7f7f7f;
  int track_dist[kMaxTracks], track_obj[kMaxTracks];
  int obj_dist[kMaxObjects], obj_track[kMaxObjects];
  std::fill(std::begin(track_dist), std::end(track_dist), kFar);
  std::fill(std::begin(track_obj), std::end(track_obj), 0);
  std::fill(std::begin(obj_dist), std::end(obj_dist), kFar);
  std::fill(std::begin(obj_track), std::end(obj_track), 0);
  auto eligible = [&](const Track& t) {
    if (t.id == 0 || t.obj[0] != 0) return false;
    if (IsNormal(t)) return true;
    return t.status == kTrkStatusLost &&
           (t.statuslast == kTrkStatusNorm || t.statuslast == kTrkStatusStill) &&
           t.totalNormalFramesCount >= 6;
  };
  for (int s = 1; s < kMaxTracks; ++s) {
    const Track& t = h->trackList[s];
    if (!eligible(t)) continue;
    for (int i = 1; i <= n; ++i) {
      const Object& o = h->oLst[i];
      if (o.m == 0 || o.trk[0] != 0) continue;
      const int d = std::min({BoxGap(o.x1, o.y1, o.x2, o.y2, t.nextx1, t.nexty1, t.nextx2, t.nexty2),
                              BoxGap(o.x1, o.y1, o.x2, o.y2, t.curr_obj.x1, t.curr_obj.y1,
                                     t.curr_obj.x2, t.curr_obj.y2),
                              BoxGap(o.x1, o.y1, o.x2, o.y2, t.x1, t.y1, t.x2, t.y2)});
      if (d < obj_dist[i]) {
        obj_dist[i] = d;
        obj_track[i] = s;
      }
      if (d < track_dist[s]) {
        track_dist[s] = d;
        track_obj[s] = i;
      }
    }
  }
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    const int i = track_obj[s];
    if (i == 0 || obj_track[i] != s || !eligible(t)) continue;
    const Object& o = h->oLst[i];
    const int hmax = std::max(o.y2 - o.y1, t.y2 - t.y1);
    const int wmax = std::max(o.x2 - o.x1, t.x2 - t.x1);
    if (track_dist[s] < std::min(20, 2 * (hmax + wmax)) && o.trk[0] == 0) {
      if (LinkTrackObject(h, s, i)) TrkSingleUpdate(h, &t, i);
    }
  }
}

void TrkDistanceFilter(SceneAnalyzerCfgHandle h, Track& t) {
  const int w = ImageW(h), ht = ImageH(h);
  const ConfigList& c = h->cLst;
  const std::int64_t s = MaxSceneAnalyzerScale(c.fov, t.y2, c.minY, ht);
  const std::int64_t dx1 = t.x1 - t.stX1, dx2 = t.x2 - t.stX2;
  const std::int64_t dy1 = t.y1 - t.stY1, dy2 = t.y2 - t.stY2;
  bool pass;
  if (std::llabs(dx1 + dx2) / 2 <= 9 && std::llabs(dy1 + dy2) / 2 < ht * 10LL / std::max(w, 1)) {
    pass = false;
  } else {
    const int row = std::clamp(t.y2, 0, ht - 1);
    const std::int64_t mx = h->bProcessSmallObjs ? h->movx[row] : c.movX;
    const std::int64_t my = h->bProcessSmallObjs ? h->movy[row] : c.movY;
    if (h->bProcessSmallObjs && h->bEaseNewCreate[row]) {
      pass = !(std::llabs(s * dx1) <= 10 * mx && std::llabs(s * dx2) <= 10 * mx &&
               std::llabs(s * dy1) <= 10 * my && std::llabs(s * dy2) <= 10 * my);
    } else {
      pass = !(std::llabs(s * (dx1 + dx2)) / 2 <= 10 * mx &&
               std::llabs(s * (dy1 + dy2)) / 2 <= 10 * my);
    }
  }
  t.distancePass = pass ? t.distancePass + 1 : 0;
}

void TrkConsistencyFilter(SceneAnalyzerCfgHandle h, Track& t, const Object& o) {
  const std::int64_t thr = 3LL * h->cLst.consistencyFilter;
  if (thr < 1 || h->cLst.sceneMode == kSceneTypeIndoor) {
    t.consistencyPass = 1;
    return;
  }
  const Object& c = t.curr_obj;
  t.consistency_count[0] += Sign(o.x1 - c.x1);
  t.consistency_count[1] += Sign(o.x2 - c.x2);
  t.consistency_count[2] += Sign(o.y1 - c.y1);
  t.consistency_count[3] += Sign(o.y2 - c.y2);
  auto score = [thr](std::int64_t a, std::int64_t b) {
    std::int64_t v = a * b;
    if (v == 0) v = a + b;
    return v >= thr ? 1 : (v <= -thr ? -1 : 0);
  };
  const int sum = score(t.consistency_count[0], t.consistency_count[1]) +
                  score(t.consistency_count[2], t.consistency_count[3]);
  if (sum >= 1) t.consistencyPass = 1;
}

// Copies the expiring track's trail behind the oldest point of `u`.
void UpdateTail(const Point* from, Point* to) {
  int n_from = std::clamp(from[0].x, 0, kTrailPoints - 1);
  int k_from = from[0].y;
  int n_to = std::clamp(to[0].x, 0, kTrailPoints - 1);
  const int k_to = to[0].y;
  if (n_from == 0 || k_from < 1 || k_from >= kTrailPoints) return;
  if (n_to == 0 || k_to < 1 || k_to >= kTrailPoints) return;
  auto back = [](int k, int steps) { return ((k - 1 - steps) % 79 + 79) % 79 + 1; };
  int src = 0;
  while (n_to < kTrailPoints - 1 && src < n_from) {
    to[back(k_to, n_to)] = from[back(k_from, src)];
    ++n_to;
    ++src;
  }
  to[0].x = n_to;
}

bool Append2Track(SceneAnalyzerCfgHandle h, Track& t, int t_slot) {
  int best_slot = 0;
  std::int64_t best_score = 0;
  bool have = false;
  for (int s = 1; s < kMaxTracks; ++s) {
    const Track& u = h->trackList[s];
    if (s == t_slot || u.id == 0 || u.exId == 0) continue;
    const std::int64_t frames = static_cast<std::int64_t>(t.iFrameEnd) - u.iFrameStart;
    if (frames > 99) continue;
    const int gap_y = std::max(std::max(t.y1End, u.y1Start) - std::min(t.y2End, u.y2Start), 0);
    const int gap_x = std::max(std::max(t.x1End, u.x1Start) - std::min(t.x2End, u.x2Start), 0);
    std::int64_t score;
    if (gap_x == 0 && gap_y == 0) {
      score = 100000 - 1000 * frames;
    } else {
      const std::int64_t he = t.y2End - t.y1End, hs = u.y2Start - u.y1Start;
      const std::int64_t we = t.x2End - t.x1End, ws = u.x2Start - u.x1Start;
      if (!(he <= 2 * hs && hs <= 2 * he && we <= 2 * ws && ws <= 2 * we)) continue;
      const std::int64_t union_h = std::max(t.y2End, u.y2Start) - std::min(t.y1End, u.y1Start);
      const std::int64_t cur_h = u.y2 - u.y1;
      const std::int64_t lo = std::min(union_h, cur_h), hi = std::max(union_h, cur_h);
      const std::int64_t wmax = std::max(we, ws);
      if (10 * lo <= 6 * hi || 3 * wmax <= gap_x) {
        score = std::min((std::max(he, hs) + 1) / (gap_y + 1), (wmax + 1) / (gap_x + 1));
      } else {
        score = hi > 0 ? 1000 * lo / hi : 0;
      }
    }
    if (!have || score > best_score) {
      have = true;
      best_score = score;
      best_slot = s;
    }
  }
  if (!have || best_score <= 2) return false;
  Track& u = h->trackList[best_slot];
  if (!IsNormal(u)) return false;
  UpdateTail(h->trLst[t_slot], h->trLst[best_slot]);
  u.x1Start = t.x1Start, u.y1Start = t.y1Start, u.x2Start = t.x2Start, u.y2Start = t.y2Start;
  u.iFrameStart = t.iFrameStart;
  // The linked track carries the expiring track's identity from now on; its
  // own id is given up.
  if (u.exId != 0 && u.exId != t.exId) h->bModUsedExId[static_cast<std::uint32_t>(u.exId) % 64] = 0;
  u.exId = t.exId;
  if (t.statuslast == u.status) {
    u.statusCount += t.totalNormalFramesCount;
    u.trkStatusTimerStart = t.trkStatusTimerStart;
  }
  u.totalNormalFramesCount = 0;
  u.trkTotalNormalTime = 0;
  return true;
}

bool NearBorder(SceneAnalyzerCfgHandle h, const Track& t) {
  const int w = ImageW(h), ht = ImageH(h);
  if (t.nextx2 > w - 13 || t.nextx1 < 12 || t.nexty2 > ht - 12 || t.nexty1 < 12) return true;
  const int hw = (t.curr_obj.x2 - t.curr_obj.x1) >> 1;
  const int hh = (t.curr_obj.y2 - t.curr_obj.y1) >> 1;
  if (t.xc + hw > w - 13 || t.xc - hw < 12 || t.yc + hh > ht - 12 || t.yc - hh < 12) return true;
  return t.x2 > w - 13 || t.x1 < 12 || t.y2 > ht - 12 || t.y1 < 12;
}

void DeleteTrack(SceneAnalyzerCfgHandle h, Track& t, bool keep_id) {
  const std::uint32_t now = h->timeStampMsec;
  t.objStatus = 4;
  AddSceneAnalyzerMetadataObject(h, &t, MOFlg_Disappear);
  if (t.trkStillTimerStart != 0 && now - t.trkStillTimerStart > kStillReportMs) {
    AddSceneAnalyzerMetadataEvent(h, kEventObjectMovesOn, t.exId, &t);
  }
  if (t.bWasSent > 0) AddSceneAnalyzerMetadataEvent(h, kEventObjectGone, t.exId, &t);
  if (t.exId != 0 && !keep_id) h->bModUsedExId[static_cast<std::uint32_t>(t.exId) % 64] = 0;
  t = Track{};
}

void TrkCleanTrk(SceneAnalyzerCfgHandle h, Track& t, int slot) {
  const std::uint32_t now = h->timeStampMsec;
  if (t.status == kTrkStatusNew) {
    t = Track{};
    return;
  }
  if (IsNormal(t)) {
    if (NearBorder(h, t)) {
      DeleteTrack(h, t, false);
      return;
    }
    t.statuslast = t.status;
    t.totalNormalFramesCount += t.statusCount;
    t.status = kTrkStatusLost;
    t.trkTotalNormalTime += now - t.trkStatusTimerStart;
    t.trkStatusTimerStart = now;
    t.statusCount = 1;
    t.x1End = t.curr_obj.x1, t.y1End = t.curr_obj.y1;
    t.x2End = t.curr_obj.x2, t.y2End = t.curr_obj.y2;
    t.iFrameEnd = static_cast<std::int32_t>(h->nFrame);
    return;
  }
  if (t.status != kTrkStatusLost) return;
  const int row = std::clamp(t.y2, 0, ImageH(h) - 1);
  std::uint32_t limit = 2000;
  if (!h->bProcessSmallObjs || h->bQuickCleanNewNLost[row]) {
    limit = t.trkTotalNormalTime < 2000 ? t.trkTotalNormalTime / 2 : 1000;
  }
  if (now - t.trkStatusTimerStart >= limit) {
    const bool linked = Append2Track(h, t, slot);
    DeleteTrack(h, t, linked);
  }
}

void TrkCleanUnmatchedTrk(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id != 0 && t.obj[0] == 0) TrkCleanTrk(h, t, s);
  }
}

void TrkAddNewObj(SceneAnalyzerCfgHandle h) {
  const int n = ObjectsIn(h);
  for (int i = 1; i <= n; ++i) {
    const Object& o = h->oLst[i];
    if (o.m != 0 && o.trk[0] == 0) TrkAddOneObj(h, i);
  }
}

void TrkAver(SceneAnalyzerCfgHandle h) {
  const int r = std::clamp(h->cLst.averFrames, 1, 1024);
  const int half = r >> 1;
  int normal = 0;
  auto step = [&](std::int32_t& sum, std::int32_t v) {
    sum = sum + v - (half + sum) / r;
    return (sum + half) / r;
  };
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0) continue;
    if (IsNormal(t)) ++normal;
    const Object& c = t.curr_obj;
    if (t.mergeCount == 0 || t.pMergeObjCurr != nullptr) {
      if (t.mergeCount == 0) {
        t.ratio = step(t.ratios, c.ratio);
        t.var = step(t.vars, c.var);
        t.mean = step(t.means, c.mean);
      }
      t.x1 = step(t.x1s, c.x1);
      t.x2 = step(t.x2s, c.x2);
      t.y1 = step(t.y1s, c.y1);
      t.y2 = step(t.y2s, c.y2);
      t.xcl = t.xc, t.ycl = t.yc;
      t.xc = (t.x1 + t.x2) >> 1;
      t.yc = (t.y1 + t.y2) >> 1;
    } else {
      t.x1 = c.x1, t.x2 = c.x2, t.y1 = c.y1, t.y2 = c.y2;
      t.x1s = r * c.x1, t.x2s = r * c.x2, t.y1s = r * c.y1, t.y2s = r * c.y2;
      t.xcl = t.xc, t.ycl = t.yc;
      t.xc = c.xc, t.yc = c.yc;
    }
  }
  h->trackList[0].id = normal;
}

void TrkVelo(SceneAnalyzerCfgHandle h) {
  const std::uint32_t now = h->timeStampMsec;
  const int w = ImageW(h), ht = ImageH(h);
  const ConfigList& c = h->cLst;
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0) continue;
    double d = static_cast<double>(now / 1000) - static_cast<double>(t.trkStableTimerStart / 1000);
    if (d < 0) d = now / 1000;
    const int row = std::clamp(t.y2, 0, ht - 1), col = std::clamp((t.x1 + t.x2) / 2, 0, w - 1);
    const int calib = h->imU8[kImageCalib][static_cast<std::size_t>(row) * w + col];
    t.prespeed = t.statusCount == 1 ? 0 : t.speed;
    if (d <= 0) {
      t.speed = 0;
    } else {
      const double sx = calib * std::abs(t.xc - t.xcstable) / 10;
      const double sy = calib * std::abs(t.yc - t.ycstable) / 10;
      t.speed = SafeTrunc((3.0 * t.prespeed + std::sqrt(sx * sx + sy * sy) / d) / 4);
    }
    if (t.mergeCount >= 1 && t.mergeCount <= 4) {
      t.dxA = t.dyA = t.dxc = t.dyc = 0;
      t.dxs = t.xc, t.dys = t.yc;
      continue;
    }
    const std::int64_t sc = MaxSceneAnalyzerScale(c.fov, t.y2, c.minY, ht);
    const std::int64_t ux = sc * (t.xc - t.dxs), uy = sc * (t.yc - t.dys);
    ++t.dxc;
    ++t.dyc;
    if (std::llabs(ux) >= 10LL * c.vmovX || t.dxc >= c.vmovF) {
      if (++t.dxA > 3) {
        t.vx = std::llabs(ux) < c.vmovX ? 0 : Saturate(ux * 100 / t.dxc);
        t.dxs = t.xc;
        t.dxA = t.dxc = 0;
      }
    }
    if (std::llabs(uy) >= 10LL * c.vmovY || t.dyc >= c.vmovF) {
      if (++t.dyA > 3) {
        t.vy = std::llabs(uy) < c.vmovY ? 0 : Saturate(uy * 100 / t.dyc);
        t.dys = t.yc;
        t.dyA = t.dyc = 0;
      }
    }
  }
}

int DirectionCode(int dir) {
  switch (dir) {
    case 1: return 1;
    case 2: return 2;
    case 0x10: return 3;
    case 0x20: return 4;
    case 0x11: return 5;
    case 0x12: return 6;
    case 0x21: return 7;
    case 0x22: return 8;
    default: return 0;
  }
}

constexpr int kCodeDirection[9] = {0, 1, 2, 0x10, 0x20, 0x11, 0x12, 0x21, 0x22};

void TrkDir(SceneAnalyzerCfgHandle h) {
  const int w = std::max(ImageW(h), 1), ht = ImageH(h);
  const int tx = w / 16, ty = ht * tx / w;
  const int mx = tx / 4, my = ht * mx / w;
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || t.status == kTrkStatusEmpty || t.status == kTrkStatusLost) continue;
    if (t.trkFrames < 2) std::fill(t.dirhist, t.dirhist + 5, 0);
    const int dx = t.xc - t.xcstable, dy = t.yc - t.ycstable;
    int dir = t.dir;
    if (std::abs(dx) > mx || std::abs(dy) > my) {
      int found;
      if (10 * std::abs(dx) > 84 * std::abs(dy)) {
        found = dx > 0 ? 1 : 2;
      } else if (10 * std::abs(dy) > 84 * std::abs(dx)) {
        found = dy > 0 ? 0x20 : 0x10;
      } else {
        found = (dx > mx ? 1 : (dx < -mx ? 2 : 0)) | (dy > my ? 0x20 : (dy < -my ? 0x10 : 0));
      }
      if (found != 0) dir = found;
    }
    if (dir != t.dir && (t.bMatchedByMergeSplit == 1 || t.bFirstMerge == 1 || t.mergeCount == 1 ||
                         t.mergeCount == 2 || t.statusCount == 1)) {
      dir = t.dir;
      t.xcstable = t.xc;
      t.ycstable = t.yc;
    }
    const int frames = std::max(t.trkFrames, 1);
    t.dirhist[(frames - 1) % 5] = DirectionCode(dir);
    int counts[9] = {};
    for (int k = 0; k < std::min(frames, 5); ++k) {
      const int code = t.dirhist[((frames - 1 - k) % 5 + 5) % 5];
      ++counts[std::clamp(code, 0, 8)];
    }
    int best = 0;
    for (int code = 0; code < 9; ++code) {
      if (counts[code] >= counts[best]) best = code;
    }
    t.dir = kCodeDirection[best];
    if (frames % 30 == 3 && (std::abs(dx) > tx || std::abs(dy) > ty)) {
      t.xcstable += (t.xcpre - t.xcstable) >> 1;
      t.ycstable += (t.ycpre - t.ycstable) >> 1;
      t.trkStableTimerStart = h->timeStampMsec;
    }
  }
}

void TrkTrail(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    Point* trail = h->trLst[s];
    if (t.id == 0) {
      if (trail[0].x != 0) std::memset(trail, 0, kTrailPoints * sizeof(Point));
      continue;
    }
    if (t.trkFrames == 1) {
      std::memset(trail, 0, kTrailPoints * sizeof(Point));
      trail[0] = {1, 1};
      trail[1] = {t.xc, t.yc};
      continue;
    }
    if (!IsNormal(t)) continue;
    int k = trail[0].y;
    if (k < 1 || k >= kTrailPoints) {
      trail[0] = {1, 1};
      trail[1] = {t.xc, t.yc};
      continue;
    }
    if (std::abs(t.xc - trail[k].x) >= 6 || std::abs(t.yc - trail[k].y) >= 6) {
      trail[0].x = std::min(trail[0].x + 1, kTrailPoints - 1);
      k = k + 1 >= kTrailPoints ? 1 : k + 1;
      trail[0].y = k;
      trail[k] = {t.xc, t.yc};
    }
  }
}

}  // namespace

std::uint32_t NewExId(SceneAnalyzerCfgHandle h) {
  std::uint32_t candidate = static_cast<std::uint32_t>(h->newExId);
  for (int tries = 1; tries <= 64; ++tries) {
    candidate = candidate == 0xffffffffu ? 1 : candidate + 1;
    if (h->bModUsedExId[candidate % 64] == 0 || tries == 64) break;
  }
  h->newExId = static_cast<std::int32_t>(candidate);
  h->bModUsedExId[candidate % 64] = 1;
  return candidate;
}

void UpdateBoundingBoxToBackground(SceneAnalyzerCfgHandle h, int x1, int y1, int x2, int y2) {
  const int w = ImageW(h), ht = ImageH(h);
  const int sh = std::clamp(h->cLst.bgUB - 3, 0, 15);
  auto* bs = reinterpret_cast<std::uint16_t*>(h->imUInt[kIntBGYPmt]);
  auto* vs = reinterpret_cast<std::uint16_t*>(h->imUInt[kIntBGYVarPmt]);
  for (int y = std::max(y1, 0); y <= std::min(y2, ht - 1); ++y) {
    for (int x = std::max(x1, 0); x <= std::min(x2, w - 1); ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w + x;
      h->imU8[kImageLMotion][p] = 0;
      h->imUInt[kIntMCount][p] = 0;
      h->imU8[kImageBGY][p] = h->imU8[kImageY][p];
      bs[p] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(h->imU8[kImageY][p]) << sh);
      h->imU8[kImageBGYVar][p] = 50;
      vs[p] = static_cast<std::uint16_t>(50u << sh);
    }
  }
}

int TrkAddOneObj(SceneAnalyzerCfgHandle h, int object) {
  int slot = 0;
  for (int s = 1; s < kMaxTracks && slot == 0; ++s) {
    if (h->trackList[s].id == 0) slot = s;
  }
  if (slot == 0) return 0;
  Track& t = h->trackList[slot];
  Object& o = h->oLst[object];
  t = Track{};
  t.id = slot;
  t.status = kTrkStatusNew;
  t.trkFrames = 1;
  t.statusCount = 1;
  t.stX1 = t.x1Start = o.x1;
  t.stY1 = t.y1Start = o.y1;
  t.stX2 = t.x2Start = o.x2;
  t.stY2 = t.y2Start = o.y2;
  t.iFrameStart = static_cast<std::int32_t>(h->nFrame);
  t.dxs = o.xc;
  t.dys = o.yc;
  t.curr_obj = o;
  const int r = std::clamp(h->cLst.averFrames, 1, 1024);
  t.ratios = r * o.ratio;
  t.vars = r * o.var;
  t.means = r * o.mean;
  t.x1s = r * o.x1, t.x2s = r * o.x2, t.y1s = r * o.y1, t.y2s = r * o.y2;
  t.xc = t.xcstable = o.xc;
  t.yc = t.ycstable = o.yc;
  t.trkTimerStart = t.trkStatusTimerStart = t.trkStableTimerStart = h->timeStampMsec;
  if (o.trk[0] < kMaxLinks) {
    t.obj[0] = 1;
    t.obj[1] = static_cast<std::uint8_t>(object);
    o.trk[++o.trk[0]] = static_cast<std::uint8_t>(slot);
  }
  return slot;
}

void TrkSingleUpdate(SceneAnalyzerCfgHandle h, Track* t, int object) {
  const std::uint32_t now = h->timeStampMsec;
  const Object& o = h->oLst[object];
  if (t->status == kTrkStatusLost) {
    t->status = kTrkStatusNorm;
    t->statusCount = 1;
    t->trkStatusTimerStart = now;
    if (t->exId == 0) t->exId = static_cast<std::int32_t>(NewExId(h));
  } else if (t->status == kTrkStatusNew && t->trkFrames > h->cLst.newStay) {
    TrkDistanceFilter(h, *t);
    TrkConsistencyFilter(h, *t, o);
    if (t->distancePass != 0) {
      t->bGhostSplit = 0;
      if (t->consistencyPass != 0) {
        t->exId = static_cast<std::int32_t>(NewExId(h));
        t->status = kTrkStatusNorm;
        t->confidence = 100;
        TrkSingleClassification(h, t, 1);
        AddSceneAnalyzerMetadataObject(h, t, MOFlg_New2Norm);
        AddSceneAnalyzerMetadataEvent(h, kEventObjectNew, t->exId, t);
        t->statusCount = 1;
        t->trkStatusTimerStart = now;
      }
    }
    if (t->bGhostSplit && t->trkFrames > 50) {
      const Object& c = t->curr_obj;
      UpdateBoundingBoxToBackground(h, c.x1d, c.y1d, c.x2d - 1, c.y2d);
    }
  }
  if (t->mergeCount > 4) {
    t->mergeCount = 4;
  } else if (t->mergeCount > 0) {
    --t->mergeCount;
  }
  t->trkMergeTimerStart = 0;
  t->bMergedTrack = 0;
  t->curr_obj = o;
}

void TrkDeleteTrack(SceneAnalyzerCfgHandle h, Track* t) { DeleteTrack(h, *t, false); }

int BoundingBoxMatch(const Rect& a, const Rect& b) {
  const std::int64_t ox = std::max(std::min(a.x2, b.x2) - std::max(a.x1, b.x1), 0);
  const std::int64_t oy = std::max(std::min(a.y2, b.y2) - std::max(a.y1, b.y1), 0);
  const std::int64_t area_a = static_cast<std::int64_t>(a.x2 - a.x1) * (a.y2 - a.y1);
  const std::int64_t area_b = static_cast<std::int64_t>(b.x2 - b.x1) * (b.y2 - b.y1);
  const std::int64_t smaller = std::min(area_a, area_b);
  if (smaller <= 0) return 0;
  return ox * oy * 100 / smaller > 50 ? 1 : 0;
}

void TrkGhostRemoval(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || t.status != kTrkStatusNew) continue;
    const Rect box{t.curr_obj.x1, t.curr_obj.y1, t.curr_obj.x2, t.curr_obj.y2};
    bool matched = false;
    for (int u = 1; u < kMaxTracks && !matched; ++u) {
      const Track& old = h->trackList[u];
      if (old.id == 0 || old.trkFrames <= 99) continue;
      matched = BoundingBoxMatch(Rect{old.x1Start, old.y1Start, old.x2Start, old.y2Start}, box);
    }
    if (!matched) UpdateBoundingBoxToBackground(h, box.x1, box.y1, box.x2 - 1, box.y2);
  }
}

void TrkObj(void* pHandle, std::uint8_t** /*im*/, Track* /*tList*/, Point** /*trList*/,
            Object* /*oList*/, ConfigList* /*clist*/) {
  auto* h = static_cast<SceneAnalyzerCfgHandle>(pHandle);
  TrkPrepare(h);
  TrkHandleMSplits(h);
  TrkRenewPreGrpTrack(h);
  TrkScanListTrk(h);
  TrkScanListTrk2(h);
  TrkScanUnmatchObj_SplitGhost(h);
  TrkUpdateSingles(h);
  TrkScanUnmatchObj(h);
  TrkUpdateMergs(h, h->imU8);
  TrkScaneUnmatchedTrk(h);
  TrkCleanUnmatchedTrk(h);
  TrkAddNewObj(h);
  TrkAver(h);
  TrkVelo(h);
  TrkDir(h);
  TrkClassification(h);
  TrkTrail(h);
}

}  // namespace sceneanalyzer
