// Object extraction: moving pixels become labelled, size-filtered, merged
// and tightened objects with their mass, mean luma and histogram.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CoreUtil.h"
#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

constexpr int kMaxLabelledObjects = 254;
constexpr int kMaxCollected = 20;

int IntersectArea(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
  const int w = std::min(ax2, bx2) + 1 - std::max(ax1, bx1);
  const int h = std::min(ay2, by2) + 1 - std::max(ay1, by1);
  if (w <= 0 || h <= 0) return 0;
  return w * h;
}

// The larger overlap of an object with a track's predicted and current box.
int TrackOverlap(const Object& o, const Track& t) {
  const int pred = IntersectArea(o.x1, o.y1, o.x2, o.y2, t.nextx1, t.nexty1, t.nextx2, t.nexty2);
  const Object& c = t.curr_obj;
  const int curr = IntersectArea(o.x1, o.y1, o.x2, o.y2, c.x1, c.y1, c.x2, c.y2);
  return std::max(pred, curr);
}

void SetBoxDerived(Object& o) {
  o.xc = (o.x1 + o.x2) >> 1;
  o.yc = (o.y1 + o.y2) >> 1;
  o.szBB = (o.x2 - o.x1 + 1) * (o.y2 - o.y1 + 1);
  const int h = o.y2 - o.y1 + 1;
  o.ratio = h != 0 ? (o.x2 - o.x1 + 1) * 100 / h : 100;
}

int ObjectCount(SceneAnalyzerCfgHandle h) { return std::clamp(h->oLst[0].xc, 0, kMaxObjects - 1); }

void ShadowDetection(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const std::uint8_t* a_img = h->imU8[kImageY];
  const std::uint8_t* b_img = h->imU8[kImageBGY];
  std::uint8_t* mask = h->imU8[kImageLMotion];
  const int n = ObjectCount(h);
  for (int i = 1; i <= n; ++i) {
    const Object& o = h->oLst[i];
    if (o.m == 0) continue;
    const int x_end = std::min((o.x2 & ~7) + 8, w - 9);
    const int y_end = std::min((o.y2 & ~7) + 8, ht - 9);
    for (int y = std::max(o.y1 & ~7, 0); y < y_end; y += 8) {
      for (int x = std::max(o.x1 & ~7, 0); x < x_end; x += 8) {
        std::uint32_t sab = 0, saa = 0, sbb = 0;
        for (int r = y + 1; r <= y + 8; ++r) {
          for (int c = x; c < x + 8; ++c) {
            const std::uint32_t a = a_img[static_cast<std::size_t>(r) * w + c];
            const std::uint32_t b = b_img[static_cast<std::size_t>(r) * w + c];
            sab += a * b;
            saa += a * a;
            sbb += b * b;
          }
        }
        const double corr = sab / (std::sqrt(static_cast<double>(saa)) *
                                   std::sqrt(static_cast<double>(sbb))) * 1000.0;
        if (corr > h->cLst.useCorr) {
          for (int r = y + 1; r <= y + 8; ++r) {
            std::memset(mask + static_cast<std::size_t>(r) * w + x, 0, 8);
          }
        }
      }
    }
  }
}

void Labeling(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const int gw = w >> 2, gh = ht >> 2;
  std::uint8_t* grid = h->imU8[kImageTmp];
  std::memset(grid, 0, static_cast<std::size_t>(gw) * gh);
  ImCreateFGCountDownsample(grid, h->imU8[kImageLMotion], gw, gh, 3 * w + (w & 3), w);

  std::memset(h->oLst, 0, sizeof h->oLst);
  const std::uint32_t cap = h->IMAGE_SIZE_SA / 16;
  int count = 0;
  std::int64_t sum_area = 0, sum_mass = 0;
  for (int cy = 0; cy < gh && count < kMaxLabelledObjects; ++cy) {
    for (int cx = 0; cx < gw && count < kMaxLabelledObjects; ++cx) {
      std::uint8_t& seed = grid[static_cast<std::size_t>(cy) * gw + cx];
      if (seed != 16) continue;
      const std::uint8_t label = static_cast<std::uint8_t>((count + 17) % 256);
      seed = label;
      if (cap < 2) return;  // no queue to fill with: nothing is reported
      std::uint32_t rd = 0, wr = 0;
      h->xQueue[wr] = static_cast<std::uint16_t>(cx);
      h->yQueue[wr] = static_cast<std::uint16_t>(cy);
      wr = (wr + 1) % cap;
      int cells = 1, mass = 16;
      int left = cx, right = cx, top = cy, bottom = cy;
      while (rd != wr) {
        const int qx = h->xQueue[rd], qy = h->yQueue[rd];
        rd = (rd + 1) % cap;
        for (int k = 0; k < 8; ++k) {
          const int nx = qx + h->xsftnb[k], ny = qy + h->ysftnb[k];
          if (nx < 2 || nx > gw - 2 || ny < 2 || ny > gh - 2) continue;
          std::uint8_t& cell = grid[static_cast<std::size_t>(ny) * gw + nx];
          if (cell != 16) continue;
          cell = label;
          if ((wr + 1) % cap == rd) return;  // the queue would be full
          h->xQueue[wr] = static_cast<std::uint16_t>(nx);
          h->yQueue[wr] = static_cast<std::uint16_t>(ny);
          wr = (wr + 1) % cap;
          ++cells;
          mass += 16;
          left = std::min(left, nx);
          right = std::max(right, nx);
          top = std::min(top, ny);
          bottom = std::max(bottom, ny);
        }
      }
      if (cells == 1 && (h->bProcessSmallObjs == 0 || 4 * top >= h->ySplit)) continue;
      ++count;
      Object& o = h->oLst[count];
      o.x1 = 4 * left + 1;
      o.x2 = 4 * right + 3;
      o.y1 = 4 * top + 1;
      o.y2 = 4 * bottom + 3;
      o.m = mass;
      SetBoxDerived(o);
      sum_area += o.szBB;
      sum_mass += o.m;
    }
  }
  h->oLst[0].xc = count;
  h->oLst[0].szBB = Saturate(sum_area);
  h->oLst[0].mean = Saturate(sum_mass);
  std::uint8_t* label = h->imU8[kImageLabel];
  ImSetLabelUpsampling(grid, label, static_cast<unsigned>(gw), static_cast<unsigned>(gh), 3 * w,
                       static_cast<unsigned>(w));
  // Rows below the last whole band of four carry no label.
  if (4 * gh < ht) {
    std::memset(label + static_cast<std::size_t>(4 * gh) * w, 0,
                static_cast<std::size_t>(ht - 4 * gh) * w);
  }
}

void RemoveBySize(SceneAnalyzerCfgHandle h) {
  const ConfigList& c = h->cLst;
  const Point* mn = c.caliParams.minObjPoint;
  const Point* mx = c.caliParams.maxObjPoint;
  const std::int64_t h_min = std::abs(static_cast<std::int64_t>(mn[1].y) - mn[0].y);
  const std::int64_t w_min = std::abs(static_cast<std::int64_t>(mn[1].x) - mn[0].x);
  const std::int64_t h_max = std::abs(static_cast<std::int64_t>(mx[1].y) - mx[0].y);
  const std::int64_t w_max = std::abs(static_cast<std::int64_t>(mx[1].x) - mx[0].x);
  const int n = ObjectCount(h);
  std::int64_t sum_area = 0, sum_mass = 0;
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0) continue;
    sum_area += o.szBB;
    sum_mass += o.m;
    const std::int64_t w = o.x2 + 1 - o.x1, hh = o.y2 + 1 - o.y1;
    const std::int64_t s_min = AnySceneAnalyzerScale(mn[1].y, o.y2, c.minY);
    if (hh * s_min < 7 * h_min && w * s_min < 7 * w_min) {
      o.m = 0;
      continue;
    }
    const std::int64_t s_max = AnySceneAnalyzerScale(mx[1].y, o.y2, c.minY);
    if (hh * s_max > 10 * h_max || w * s_max > 10 * w_max) o.m = 0;
  }
  h->oLst[0].szBB = Saturate(sum_area);
  h->oLst[0].mean = Saturate(sum_mass);
}

void MergeGroupOverlaps(SceneAnalyzerCfgHandle h) {
  const int n = ObjectCount(h);
  const ConfigList& c = h->cLst;
  for (int g = 1; g < kMaxTrackGroups; ++g) {
    TrackGroup& grp = h->gLst[g];
    if (grp.id == 0) continue;
    if (grp.trk[0] > 7) grp.trk[0] = 7;
    const int members = grp.trk[0];
    for (int k = 1; k <= members; ++k) {
      const int slot = grp.trk[k];
      if (slot <= 0 || slot >= kMaxTracks) continue;
      const Track& t = h->trackList[slot];
      int collected[kMaxCollected];
      int nc = 0;
      for (int i = 1; i <= n && nc < kMaxCollected; ++i) {
        const Object& o = h->oLst[i];
        if (o.m != 0 && static_cast<std::int64_t>(o.szBB) * 25 < TrackOverlap(o, t) * 100LL) {
          collected[nc++] = i;
        }
      }
      if (nc < 2) continue;
      Object& base = h->oLst[collected[0]];
      bool merged = true;
      while (merged) {
        merged = false;
        for (int q = 1; q < nc && !merged; ++q) {
          Object& other = h->oLst[collected[q]];
          if (other.m == 0 || base.m == 0) continue;
          const int hgap = std::max(other.x1, base.x1) - std::min(other.x2, base.x2) - 1;
          const int vgap = std::max(other.y1, base.y1) - std::min(other.y2, base.y2) - 1;
          if (hgap < 2LL * c.mergX && vgap < 2LL * c.mergY) {
            ImMerge2Blobs(&other, &base);
            merged = true;
          }
        }
      }
    }
  }
}

void MarkSharedBlobs(SceneAnalyzerCfgHandle h) {
  const int n = ObjectCount(h);
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0) continue;
    int tracks = 0, sz_max = 0;
    for (int s = 1; s < kMaxTracks; ++s) {
      const Track& t = h->trackList[s];
      if (t.id == 0 || (t.status != kTrkStatusStill && t.status != kTrkStatusNorm) || t.gTrk >= 1) {
        continue;
      }
      const std::int64_t ov = TrackOverlap(o, t);
      if (static_cast<std::int64_t>(o.szBB) * 25 < ov * 100) ++tracks;
      if (static_cast<std::int64_t>(o.szBB) * 85 < ov * 100) sz_max = o.szBB;
    }
    o.bAllowMerge = sz_max > 0 && tracks > 1 ? 0 : 1;
  }
}

bool BlobDistanceOk(SceneAnalyzerCfgHandle h, const Object& a, const Object& b) {
  const ConfigList& c = h->cLst;
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const std::int64_t mx = c.mergX, my = c.mergY;
  if (b.x1 > a.x2 + mx || b.x2 + mx < a.x1 || b.y1 > a.y2 + my || b.y2 + my < a.y1) {
    return false;
  }
  const bool x_disjoint = b.x1 > a.x2 || b.x2 < a.x1;
  const bool y_disjoint = b.y1 > a.y2 || b.y2 < a.y1;
  const int row = std::clamp(std::max(a.y2, b.y2), 0, ht - 1);
  const int col = std::clamp((b.x1 + b.x2) >> 1, 0, w - 1);
  const int calib = h->imU8[kImageCalib][static_cast<std::size_t>(row) * w + col];
  const std::int64_t dy = calib * (std::max(a.y2, b.y2) - std::min(a.y1, b.y1)) / 10;
  if (!x_disjoint && 2 * dy <= 524) return true;
  if (x_disjoint && y_disjoint) return false;
  if (x_disjoint) {
    const int ov = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    return a.y2 - a.y1 <= 2 * ov || b.y2 - b.y1 <= 4 * ov;
  }
  if (y_disjoint) {
    if (dy > 2LL * c.bodyY) return false;
    const int ov = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    return a.x2 - a.x1 <= 2 * ov || b.x2 - b.x1 <= 4 * ov;
  }
  const int r1 = std::max(a.y1, b.y1);
  const int r2 = static_cast<int>(std::min<std::int64_t>(std::min(a.y2, b.y2) + my, ht - 1));
  const int c1 = std::max(a.x1, b.x1);
  const int c2 = static_cast<int>(std::min<std::int64_t>(std::min(a.x2, b.x2) + mx, w - 1));
  std::int64_t sum = 0;
  int first_label = 0;
  bool different = false;
  for (int r = std::max(r1, 0); r <= r2; ++r) {
    for (int x = std::max(c1, 0); x <= c2; ++x) {
      const std::size_t p = static_cast<std::size_t>(r) * w + x;
      sum += h->imU8[kImageLMotion][p];
      const int label = h->imU8[kImageLabel][p];
      if (first_label == 0) {
        first_label = label;
      } else if (label != first_label) {
        different = true;
      }
    }
  }
  return different && sum > std::max(c2 - c1, r2 - r1) + 1;
}

void MergePairs(SceneAnalyzerCfgHandle h) {
  const int n = ObjectCount(h);
  const ConfigList& c = h->cLst;
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  bool merged = true;
  while (merged) {
    merged = false;
    for (int i = 1; i < n; ++i) {
      Object& a = h->oLst[i];
      if (a.m == 0 || a.bAllowMerge == 0) continue;
      for (int j = i + 1; j <= n; ++j) {
        Object& b = h->oLst[j];
        if (b.m == 0 || b.bAllowMerge == 0) continue;
        if (h->bSizeConstrain4ObjMerge != 0) {
          const std::int64_t si = MaxSceneAnalyzerScale(c.fov, a.y2, c.minY, ht);
          const std::int64_t sj = MaxSceneAnalyzerScale(c.fov, b.y2, c.minY, ht);
          if (c.bodyX < (a.x2 - a.x1) * si && c.bodyY < (a.y2 - a.y1) * si &&
              c.bodyX < (b.x2 - b.x1) * sj && c.bodyY < (b.y2 - b.y1) * sj) {
            continue;
          }
        }
        if (BlobDistanceOk(h, a, b)) {
          ImMerge2Blobs(&a, &b);
          merged = true;
          break;
        }
      }
    }
  }
}

int MaskCount(SceneAnalyzerCfgHandle h, int x1, int y1, int x2, int y2) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  int n = 0;
  for (int y = y1; y <= y2; ++y) {
    const std::uint8_t* row = h->imU8[kImageLMotion] + static_cast<std::size_t>(y) * w;
    for (int x = x1; x <= x2; ++x) n += row[x] != 0;
  }
  return n;
}

void ResizeHeight(SceneAnalyzerCfgHandle h, Object& o) {
  int top = -1, bottom = -1;
  for (int y = o.y1; y <= o.y2 && top < 0; ++y) {
    if (MaskCount(h, o.x1, y, o.x2, y) > 0) top = y;
  }
  for (int y = o.y2; y >= o.y1 && bottom < 0; --y) {
    if (MaskCount(h, o.x1, y, o.x2, y) > 0) bottom = y;
  }
  if (top >= 0) {
    o.y1 = top;
    o.y2 = bottom;
  }
  o.yc = (o.y1 + o.y2) >> 1;
  o.szBB = (o.x2 - o.x1 + 1) * (o.y2 - o.y1 + 1);
  const int hh = o.y2 - o.y1 + 1;
  o.ratio = hh != 0 ? (o.x2 - o.x1 + 1) * 100 / hh : 100;
}

void BlobResize(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int n = ObjectCount(h);
  std::int32_t* hist = h->dummyObjectBuff;
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0) continue;
    o.x1d = o.x1, o.x2d = o.x2, o.y1d = o.y1, o.y2d = o.y2;
    if (o.y2 - o.y1 > 19 && o.x2 - o.x1 > 19) {
      std::memset(hist, 0, static_cast<std::size_t>(w) * sizeof(std::int32_t));
      for (int x = o.x1; x <= o.x2; ++x) hist[x] = MaskCount(h, x, o.y1, x, o.y2);
      std::int32_t prev = hist[o.x1];
      std::int32_t peak = hist[o.x1];
      for (int x = o.x1 + 1; x <= o.x2 - 1; ++x) {
        const std::int32_t here = hist[x];
        hist[x] = (prev + here + hist[x + 1]) / 3;
        prev = here;
        peak = std::max(peak, hist[x]);
      }
      const std::int64_t thr = static_cast<std::int64_t>(h->cLst.histThresh) * peak;
      auto strong = [&](int x) { return 100LL * hist[x] > thr; };
      int left = o.x1, right = o.x2;
      for (int x = o.x1; x < o.x2; ++x) {
        if (strong(x) && strong(x + 1)) {
          left = x;
          break;
        }
      }
      for (int x = o.x2; x > o.x1; --x) {
        if (strong(x) && strong(x - 1)) {
          right = x;
          break;
        }
      }
      const int back = std::min(left - o.x1, o.x2 - right);
      o.x1 = left - back;
      o.x2 = right + back;
      o.xc = (o.x1 + o.x2) >> 1;
    }
    ResizeHeight(h, o);
  }
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0) continue;
    const int count = MaskCount(h, o.x1, o.y1, o.x2, o.y2);
    const int area = (o.x2 - o.x1 + 1) * (o.y2 - o.y1 + 1);
    o.m = count;
    o.ratio = area > 0 ? count * 100 / area : 0;
    if (h->bRvSparseObj[std::clamp<int>(o.y1, 0, h->IMAGE_HEIGHT_SA - 1)] != 0 && o.ratio < 20) {
      o.m = 0;
    }
  }
}

void PropertiesOnForeground(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int n = ObjectCount(h);
  for (int i = 1; i <= n; ++i) {
    Object& o = h->oLst[i];
    if (o.m == 0) continue;
    if (o.y1 > o.y2) {
      o.m = 0;
      continue;
    }
    std::int32_t bins[32] = {};
    std::int64_t count = 0, sum = 0;
    for (int y = o.y1; y <= o.y2; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * w;
      for (int x = o.x1; x <= o.x2; ++x) {
        if (h->imU8[kImageLMotion][row + x] == 0) continue;
        const int v = h->imU8[kImageY][row + x];
        ++bins[v >> 3];
        ++count;
        sum += v;
      }
    }
    if (count == 0) {
      o.m = 0;
      continue;
    }
    o.m = static_cast<std::int32_t>(count);
    o.mean = static_cast<std::int32_t>(sum / count);
    o.ratio = (o.x2 + 1 - o.x1) * 100 / (o.y2 + 1 - o.y1);
    std::memcpy(o.hist, bins, sizeof bins);
    o.szBB = (o.x2 - o.x1 + 1) * (o.y2 - o.y1 + 1);
  }
}

}  // namespace

int AnySceneAnalyzerScale(int yTarget, int y, int miny) {
  const std::int64_t m = std::min(miny, 120);
  const std::int64_t d = y > m + 10 ? y - m : 10;
  return Saturate((static_cast<std::int64_t>(yTarget) - m) * 10 / d);
}

void ImCreateFGCountDownsample(std::uint8_t* grid, const std::uint8_t* mask, int gw, int gh,
                               int /*rowStep*/, int width) {
  for (int cy = 0; cy < gh; ++cy) {
    for (int cx = 0; cx < gw; ++cx) {
      unsigned s = 0;
      for (int r = 4 * cy; r < 4 * cy + 4; ++r) {
        const std::uint8_t* row = mask + static_cast<std::size_t>(r) * width + 4 * cx;
        s += row[0] + row[1] + row[2] + row[3];
      }
      s &= 255;
      grid[static_cast<std::size_t>(cy) * gw + cx] = static_cast<std::uint8_t>(s > 1 ? 16 : s);
    }
  }
}

void ImMerge2Blobs(Object* first, Object* second) {
  second->m += first->m;
  second->x1 = std::min(first->x1, second->x1);
  second->y1 = std::min(first->y1, second->y1);
  second->x2 = std::max(first->x2, second->x2);
  second->y2 = std::max(first->y2, second->y2);
  SetBoxDerived(*second);
  second->bAllowMerge = 1;
  first->m = 0;
}

void ImSplitShadowRemoval(SceneAnalyzerCfgHandle h) {
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const int n = ObjectCount(h);
  for (int i = 1; i <= n; ++i) {
    Object& a = h->oLst[i];
    if (a.m == 0) continue;
    const int aw = a.x2 - a.x1, ah = a.y2 - a.y1;
    if (!(aw >= 32 && ah <= 40 && aw >= 2 * ah && 2 * a.y2 >= ht)) continue;
    for (int j = 1; j <= n; ++j) {
      const Object& b = h->oLst[j];
      if (j == i || b.m == 0) continue;
      if (2 * b.y2 >= ht && a.y1 <= b.y2 && 2 * a.y1 >= b.y1 + b.y2 && b.y2 - b.y1 >= 40 &&
          3 * (b.x2 - b.x1) <= 2 * (b.y2 - b.y1) && b.x1 <= a.x2 + aw && a.x1 <= b.x2 + aw) {
        a = Object{};
        break;
      }
    }
  }
}

void ImSceneAnalyzerObjExtract(void* pHandle) {
  auto* h = static_cast<SceneAnalyzerCfgHandle>(pHandle);
  if (h->cLst.useCorr >= 1) ShadowDetection(h);
  Labeling(h);
  RemoveBySize(h);
  if (h->gLst[0].y1 > 0) MergeGroupOverlaps(h);
  MarkSharedBlobs(h);
  MergePairs(h);
  if (h->cLst.histThresh != 100) BlobResize(h);
  ImSplitShadowRemoval(h);
  PropertiesOnForeground(h);
}

}  // namespace sceneanalyzer
