// Track classification by votes on calibrated size, speed and the outline
// of the object's top edge.

#include <algorithm>
#include <cstdlib>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

int Median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Counts the tops of the object's upper edge: one means a car, several
// people side by side.
int SilhouetteTops(SceneAnalyzerCfgHandle h, const Track& t, int c) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const int step = std::max((180 / c) >> 1, 1);
  const int y1 = std::clamp(t.y1, 0, ht - 1);
  const int depth = std::max(t.y2 - t.y1, 0);
  std::int32_t* profile = h->vprofile1_SA;
  std::int32_t* smooth = h->vprofile2_SA;
  std::int32_t* pv = h->pv;
  const std::uint8_t* mask = h->imU8[kImageLMotion];
  int n = 0;
  for (int x = t.x1 + step; x < t.x2 - step && n < w; x += step) {
    if (x < 0 || x >= w) continue;
    int d = 0;
    if (mask[static_cast<std::size_t>(y1) * w + x] == 0) {
      d = depth;
      for (int k = 1; k <= depth; ++k) {
        const int y = y1 + k;
        if (y >= ht) break;
        if (mask[static_cast<std::size_t>(y) * w + x] != 0) {
          d = k;
          break;
        }
      }
    }
    profile[n++] = d;
  }
  if (n == 0) return 1;
  smooth[0] = profile[0];
  smooth[n - 1] = profile[n - 1];
  for (int i = 1; i + 1 < n; ++i) smooth[i] = Median3(profile[i - 1], profile[i], profile[i + 1]);
  const int th = 300 / c;
  int pos = 0, state = 0;
  int lmin = smooth[0], lmax = smooth[0];
  pv[0] = smooth[0];
  for (int i = 1; i <= n - 2; ++i) {
    const int m = smooth[i], p = smooth[i - 1];
    if (state == 0) {
      if (lmax - m > th) {
        state = 2;
        pv[pos] = lmax;
        pv[++pos] = m;
      } else if (m - lmin > th) {
        state = 1;
        pv[pos] = lmin;
        pv[++pos] = m;
      } else if (m < lmin) {
        lmin = m;
      } else if (m > lmax) {
        lmax = m;
      }
    } else if (state == 1) {
      if (m >= p) {
        if (m > lmax) lmax = m;
        pv[pos] = lmax;
      } else if (lmax - m > th) {
        state = 2;
        pv[pos] = lmax;
        pv[++pos] = m;
        lmax = lmin = m;
      }
    } else {
      if (m <= p) {
        if (m < lmin) lmin = m;
        pv[pos] = lmin;
      } else if (m - lmin > th) {
        state = 1;
        pv[pos] = lmin;
        pv[++pos] = m;
        lmax = lmin = m;
      }
    }
  }
  h->pvpos = pos;
  h->state = state;
  const int e = pos + 1;
  if (e <= 1) return 1;
  return pv[0] < pv[1] ? (e + 1) >> 1 : e >> 1;
}

}  // namespace

void TrkSingleClassification(SceneAnalyzerCfgHandle h, Track* t, int newTrack) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const ConfigList& cfg = h->cLst;
  const int row = std::clamp(t->y2, 0, ht - 1);
  const int col = std::clamp((t->x1 + t->x2) / 2, 0, w - 1);
  const int c = h->imU8[kImageCalib][static_cast<std::size_t>(row) * w + col];
  const int cw = std::max(c * (t->x2 - t->x1 + 1) / 10, 1);
  const int ch = std::max(c * (t->y2 - t->y1 + 1) / 10, 1);
  // A pixel without calibrated size still needs a step through the outline.
  const int c_div = std::max(c, 1);
  int k = kClassTypeUnknown, inc = 1;
  auto vote = [&](int klass, int increment) {
    k = klass;
    inc = increment;
  };
  if (ch <= 86) {
    if (t->y2 >= cfg.imageHeight - 9 && 10 * ch / cw > 12 && cw > 48 && cw <= 119) {
      vote(kClassTypeHuman, 2);
    } else {
      vote(kClassTypeUnknown, 1);
    }
  } else if (t->y2 < cfg.minY) {
    vote(kClassTypeUnknown, 1);
  } else if (cfg.fov >= 11) {
    if (cw >= 21 && cw <= 119 && ch >= 88 && ch <= 349 && 10 * ch / cw > 14) {
      vote(kClassTypeHuman, 2);
    } else if (cw >= 120 && cw <= 480 && ch >= 88 && ch <= 524) {
      if (t->speed >= 1000) {
        vote(kClassTypeCar, 2);
      } else {
        const int tops = SilhouetteTops(h, *t, c_div);
        vote(tops <= 1 && 15 * tops <= cw / 6 ? kClassTypeCar : kClassTypePeopleGroup, 2);
      }
    } else if (cw >= 480 && cw <= 1200 && ch >= 117 && ch <= 524) {
      vote(kClassTypeCar, 2);
    } else {
      vote(ch > 1200 || cw > 1200 ? kClassTypeTruck : kClassTypeUnknown, 2);
    }
  } else if (cfg.fov == 10) {
    if (cw >= 31 && cw <= 119 && ch >= 88 && ch <= 349) {
      vote(kClassTypeHuman, 2);
    } else if (cw >= 120 && cw <= 480 && ch >= 88 && ch <= 524) {
      vote(t->speed > 200 ? kClassTypeCar : kClassTypePeopleGroup, 2);
    } else if (cw >= 480 && cw <= 1200 && ch >= 88 && ch <= 525) {
      vote(kClassTypeCar, 2);
    } else if (ch > 1200 || cw > 1200) {
      vote(kClassTypeTruck, 2);
    } else {
      vote(kClassTypeUnknown, 1);
    }
  } else {
    vote(kClassTypeUnknown, 0);
  }
  std::int32_t* weight = t->recognitionWeight;
  weight[k] += inc;
  if (weight[0] > 5) weight[0] = 5;
  int best = 0;
  for (int i = 0; i < 5; ++i) {
    if (weight[i] > 19) weight[i] = 20;
    if (i != k && weight[i] > 0) --weight[i];
    if (weight[i] >= weight[best]) best = i;
  }
  if (weight[best] > 10 || newTrack != 0) t->who = best;
}

void TrkClassification(SceneAnalyzerCfgHandle h) {
  for (int s = 1; s < kMaxTracks; ++s) {
    Track& t = h->trackList[s];
    if (t.id == 0 || t.mergeCount != 0) continue;
    if (t.status == kTrkStatusEmpty || t.status == kTrkStatusLost || t.status == kTrkStatusNew) {
      continue;
    }
    TrkSingleClassification(h, &t, 0);
  }
}

}  // namespace sceneanalyzer
