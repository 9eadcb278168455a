// Colour descriptors of tracked objects: DCT colour patterns, dominant
// colour clusters and the scene's grey-world chroma.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

// sqrt(2) cos(k pi / 16) in 1/1024.
constexpr int kC1 = 1420, kC2 = 1338, kC3 = 1204, kC5 = 805, kC6 = 554, kC7 = 283;

constexpr int kZigzag[6] = {0, 1, 8, 16, 9, 2};

constexpr int kMaxCandidates = 100;

// One pass of the 8-point transform over v[0], v[stride], ... v[7 stride]:
// the rotated coefficients are shifted right by `shift`, the DC and the
// middle coefficient by `plain_shift`.
void DctPass(std::int32_t* v, int stride, int shift, int plain_shift) {
  const std::int32_t x0 = v[0], x1 = v[stride], x2 = v[2 * stride], x3 = v[3 * stride];
  const std::int32_t x4 = v[4 * stride], x5 = v[5 * stride], x6 = v[6 * stride],
                     x7 = v[7 * stride];
  const std::int32_t s07 = x0 + x7, d07 = x0 - x7, s16 = x1 + x6, d16 = x1 - x6;
  const std::int32_t s25 = x2 + x5, d25 = x2 - x5, s34 = x3 + x4, d34 = x3 - x4;
  const std::int32_t a0 = s07 + s34, a3 = s07 - s34, a1 = s16 + s25, a2 = s16 - s25;
  v[0] = (a0 + a1) >> plain_shift;
  v[4 * stride] = (a0 - a1) >> plain_shift;
  v[2 * stride] = (a3 * kC2 + a2 * kC6) >> shift;
  v[6 * stride] = (a3 * kC6 - a2 * kC2) >> shift;
  v[1 * stride] = (d07 * kC1 + d16 * kC3 + d25 * kC5 + d34 * kC7) >> shift;
  v[3 * stride] = (d07 * kC3 - d16 * kC7 - d25 * kC1 - d34 * kC5) >> shift;
  v[5 * stride] = (d07 * kC5 - d16 * kC1 + d25 * kC7 + d34 * kC3) >> shift;
  v[7 * stride] = (d07 * kC7 - d16 * kC5 + d25 * kC3 - d34 * kC1) >> shift;
}

std::uint8_t DcQuantize(int d) {
  const int v = d / 8;
  if (v > 255) return 255;
  if (v < -256) return 0;
  return static_cast<std::uint8_t>(v / 2 + 128);
}

std::uint8_t AcQuantize(int a) {
  if (a > 255) return 255;
  if (a < -256) return 0;
  return static_cast<std::uint8_t>(a / 2 + 128);
}

int QuantLevelHigh(int c) {  // c >= 128
  const int k = c - 128;
  int t;
  if (k < 2) {
    t = 0;
  } else if (k < 24) {
    t = (k - 2) / 2 + 5;
  } else if (k < 56) {
    t = (k - 24) / 4 + 16;
  } else if (k < 120) {
    t = (k - 56) / 8 + 24;
  } else {
    t = 31;
  }
  return (t + 32) >> 2;
}

// The picture box of a track, kept inside the picture.
bool ClampedBox(Rect& box, SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA), ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  if (w <= 0 || ht <= 0) return false;
  box.x1 = std::clamp(box.x1, 0, w - 1);
  box.x2 = std::clamp(box.x2, 0, w - 1);
  box.y1 = std::clamp(box.y1, 0, ht - 1);
  box.y2 = std::clamp(box.y2, 0, ht - 1);
  return box.x1 <= box.x2 && box.y1 <= box.y2;
}

void ObjectResize8x8_420sp(const Rect& b, std::int16_t* by, std::int16_t* bu, std::int16_t* bv,
                           SceneAnalyzerCfgHandle h) {
  const std::size_t W = h->IMAGE_WIDTH_SA;
  const std::uint8_t* luma = h->imU8[kImageY];
  const std::uint8_t* chroma = h->imU8[kImageU];
  const std::uint8_t* fg = h->imU8[kImageLMotion];
  const int w = b.x2 + 1 - b.x1, hh = b.y2 + 1 - b.y1;
  const int x1even = b.x1 & ~1;
  auto avg_chroma = [&](int x, int y) { return (y / 2) * W + x1even + ((x - b.x1) & ~1); };
  std::array<int, 64> sy{}, su{}, sv{}, cnt{};
  if (w <= 8 && hh <= 8) {
    for (int r = 0; r < 8; ++r) {
      const int y = b.y1 + r * hh / 8;
      for (int c = 0; c < 8; ++c) {
        const int x = b.x1 + c * w / 8;
        const std::size_t cp = (y / 2) * W + x1even + 2 * ((c * w) / 16);
        by[8 * r + c] = luma[y * W + x];
        bu[8 * r + c] = chroma[cp];
        bv[8 * r + c] = chroma[cp + 1];
      }
    }
    return;
  }
  int gy = 0, gu = 0, gv = 0, gn = 0;
  if (w > 8 && hh <= 8) {
    for (int r = 0; r < 8; ++r) {
      const int y = b.y1 + r * hh / 8;
      for (int k = 0; k < w; ++k) {
        const int x = b.x1 + k;
        const int bin = 8 * r + 8 * k / w;
        const std::size_t cp = avg_chroma(x, y);
        sy[bin] += luma[y * W + x];
        su[bin] += chroma[cp];
        sv[bin] += chroma[cp + 1];
        ++cnt[bin];
      }
    }
  } else if (w <= 8) {
    for (int k = 0; k < hh; ++k) {
      const int y = b.y1 + k;
      for (int c = 0; c < 8; ++c) {
        const int x = b.x1 + c * w / 8;
        const int bin = 8 * (8 * k / hh) + c;
        const std::size_t cp = (y / 2) * W + 2 * (x / 2);
        sy[bin] += luma[y * W + x];
        su[bin] += chroma[cp];
        sv[bin] += chroma[cp + 1];
        ++cnt[bin];
      }
    }
  } else {
    for (int k = 0; k < hh; ++k) {
      const int y = b.y1 + k;
      for (int j = 0; j < w; ++j) {
        const int x = b.x1 + j;
        if (fg[y * W + x] == 0) continue;
        const int bin = 8 * (8 * k / hh) + 8 * j / w;
        const std::size_t cp = avg_chroma(x, y);
        sy[bin] += luma[y * W + x];
        su[bin] += chroma[cp];
        sv[bin] += chroma[cp + 1];
        ++cnt[bin];
        gy += luma[y * W + x];
        gu += chroma[cp];
        gv += chroma[cp + 1];
        ++gn;
      }
    }
    if (gn > 0) {
      gy /= gn;
      gu /= gn;
      gv /= gn;
    }
  }
  const bool both_large = w > 8 && hh > 8;
  for (int i = 0; i < 64; ++i) {
    if (cnt[i] > 0) {
      by[i] = static_cast<std::int16_t>(sy[i] / cnt[i]);
      bu[i] = static_cast<std::int16_t>(su[i] / cnt[i]);
      bv[i] = static_cast<std::int16_t>(sv[i] / cnt[i]);
    } else if (both_large) {
      by[i] = static_cast<std::int16_t>(gy);
      bu[i] = static_cast<std::int16_t>(gu);
      bv[i] = static_cast<std::int16_t>(gv);
    } else {
      by[i] = 0;
      bu[i] = bv[i] = 128;
    }
  }
}

}  // namespace

void GenerateColorClusterQuantizationTables(SceneAnalyzerCfgHandle h) {
  std::uint8_t* q = h->quantColorClusterTable;
  std::uint8_t* dq = h->dequantColorClusterTable;
  for (int c = 128; c < 256; ++c) q[c] = static_cast<std::uint8_t>(QuantLevelHigh(c));
  for (int c = 0; c < 128; ++c) q[c] = static_cast<std::uint8_t>(16 - q[255 - c]);
  int sum[16] = {}, count[16] = {};
  for (int c = 0; c < 256; ++c) {
    sum[q[c]] += c;
    ++count[q[c]];
  }
  for (int l = 0; l < 16; ++l) {
    dq[l] = count[l] == 0 ? 0 : static_cast<std::uint8_t>((sum[l] + count[l] / 2) / count[l]);
  }
}

void DCT(std::int16_t block[64]) {
  std::int32_t v[64];
  for (int i = 0; i < 64; ++i) v[i] = block[i];
  for (int r = 0; r < 8; ++r) DctPass(v + 8 * r, 1, 10, 0);
  for (int c = 0; c < 8; ++c) DctPass(v + c, 8, 13, 3);
  for (int i = 0; i < 64; ++i) block[i] = static_cast<std::int16_t>(v[i]);
}

void CCSort(std::uint32_t* numbers, int* positions, int count) {
  for (int pass = 0; pass + 1 < count; ++pass) {
    for (int i = 0; i + 1 < count - pass; ++i) {
      if (numbers[i] > numbers[i + 1]) {
        std::swap(numbers[i], numbers[i + 1]);
        std::swap(positions[i], positions[i + 1]);
      }
    }
  }
}

void SceneAnalyzerGetObjectBox(const Track* t, Rect* box, SceneAnalyzerCfgHandle h) {
  if (t->gTrk >= 1 && t->gTrk < kMaxTrackGroups) {
    const TrackGroup& g = h->gLst[t->gTrk];
    *box = Rect{g.x1, g.y1, g.x2, g.y2};
  } else {
    *box = Rect{t->curr_obj.x1, t->curr_obj.y1, t->curr_obj.x2, t->curr_obj.y2};
  }
}

void SceneAnalyzerGetColorPattern(const Track* t, ColorPattern* pattern, int mode,
                                  SceneAnalyzerCfgHandle h) {
  Rect b;
  SceneAnalyzerGetObjectBox(t, &b, h);
  switch (mode) {
    case kColorPatternTop: b.y2 = (b.y1 + b.y2) / 2; break;
    case kColorPatternBottom: b.y1 = (b.y1 + b.y2) / 2; break;
    case kColorPatternLeft: b.x2 = (b.x1 + b.x2) / 2; break;
    case kColorPatternRight: b.x1 = (b.x1 + b.x2) / 2; break;
    case kColorPatternVMiddle:
      b.x1 += (b.x2 + 1 - b.x1) / 4;
      b.x2 -= (b.x2 + 1 - b.x1) / 4;
      break;
    case kColorPatternHMiddle:
      b.y1 += (b.y2 + 1 - b.y1) / 4;
      b.y2 -= (b.y2 + 1 - b.y1) / 4;
      break;
    default: break;
  }
  std::int16_t by[64] = {}, bu[64] = {}, bv[64] = {};
  if (ClampedBox(b, h)) ObjectResize8x8_420sp(b, by, bu, bv, h);
  DCT(by);
  DCT(bu);
  DCT(bv);
  pattern->Y[0] = DcQuantize(by[0]);
  for (int i = 1; i < 6; ++i) pattern->Y[i] = AcQuantize(by[kZigzag[i]]);
  pattern->Cb[0] = DcQuantize(bu[0]);
  pattern->Cr[0] = DcQuantize(bv[0]);
  for (int i = 1; i < 3; ++i) {
    pattern->Cb[i] = AcQuantize(bu[kZigzag[i]]);
    pattern->Cr[i] = AcQuantize(bv[kZigzag[i]]);
  }
}

void SceneAnalyzerGetObjectColorClusters420sp(const Rect* in_box, ColorCluster* clusters,
                                              int* count, SceneAnalyzerCfgHandle h) {
  *count = 0;
  Rect b = *in_box;
  if (!ClampedBox(b, h)) return;
  const std::size_t W = h->IMAGE_WIDTH_SA;
  const int w = b.x2 + 1 - b.x1, hh = b.y2 + 1 - b.y1;
  std::array<std::uint32_t, 4096> hist{};
  std::uint32_t thr = static_cast<std::uint32_t>(h->cLst.colorClusterThreshold / 100.0 * w * hh);
  if (thr == 0) thr = 1;
  const std::uint8_t* q = h->quantColorClusterTable;
  for (int y = b.y1; y <= b.y2; ++y) {
    for (int x = b.x1; x <= b.x2; ++x) {
      const std::size_t p = y * W + x;
      if (h->imU8[kImageLMotion][p] == 0) continue;
      const std::size_t cp = (y / 2) * W + 2 * (x / 2);
      const int yq = h->imU8[kImageY][p] >> 4;
      const int uq = q[h->imU8[kImageU][cp]];
      const int vq = q[h->imU8[kImageU][cp + 1]];
      h->imU8[kImageYQ][p] = static_cast<std::uint8_t>(yq);
      h->imU8[kImageUQ][p] = static_cast<std::uint8_t>(uq);
      h->imU8[kImageVQ][p] = static_cast<std::uint8_t>(vq);
      ++hist[(yq << 8) + (uq << 4) + (vq & 15)];
    }
  }
  // Candidates: at most 100; when more bins pass the threshold (a threshold
  // of 0 %), the heaviest are kept.
  struct Candidate {
    int yq, uq, vq;
    std::uint32_t count;
  };
  std::array<Candidate, kMaxCandidates> cand{};
  int ncand = 0;
  float total = 0;
  for (int bin = 0; bin < 4096; ++bin) {
    total += static_cast<float>(hist[bin]);
    if (hist[bin] <= thr) continue;
    const Candidate c{bin >> 8, (bin >> 4) & 15, bin & 15, hist[bin]};
    if (ncand < kMaxCandidates) {
      cand[ncand++] = c;
      continue;
    }
    int smallest = 0;
    for (int i = 1; i < ncand; ++i) {
      if (cand[i].count < cand[smallest].count) smallest = i;
    }
    if (c.count > cand[smallest].count) {
      for (int i = smallest; i + 1 < ncand; ++i) cand[i] = cand[i + 1];
      cand[ncand - 1] = c;
    }
  }
  if (ncand == 0) return;
  std::array<std::uint32_t, kMaxCandidates> numbers{};
  std::array<int, kMaxCandidates> order{};
  for (int i = 0; i < ncand; ++i) {
    numbers[i] = cand[i].count;
    order[i] = i;
  }
  CCSort(numbers.data(), order.data(), ncand);
  struct Cluster {
    int yq, uq, vq;
    float weight;
  };
  std::array<Cluster, kMaxCandidates> cl{};
  int ncl = 0;
  const Candidate& top = cand[order[ncand - 1]];
  cl[ncl++] = Cluster{top.yq, top.uq, top.vq, static_cast<float>(top.count)};
  for (int i = ncand - 2; i >= 0; --i) {
    const Candidate& c = cand[order[i]];
    bool absorbed = false;
    for (int k = 0; k < ncl; ++k) {
      if (std::abs(c.uq - cl[k].uq) + std::abs(c.vq - cl[k].vq) <= 1 &&
          std::abs(c.yq - cl[k].yq) <= h->cLst.colorClusterIntensity) {
        cl[k].weight += static_cast<float>(c.count);
        absorbed = true;
        break;
      }
    }
    if (!absorbed) cl[ncl++] = Cluster{c.yq, c.uq, c.vq, static_cast<float>(c.count)};
  }
  for (int i = 0; i < ncl; ++i) {
    numbers[i] = static_cast<std::uint32_t>(cl[i].weight);
    order[i] = i;
  }
  CCSort(numbers.data(), order.data(), ncl);
  const int out = std::min(ncl, 8);
  for (int i = 0; i < out; ++i) {
    const Cluster& c = cl[order[ncl - 1 - i]];
    ColorCluster& o = clusters[i];
    o.XYZ[0] = static_cast<std::uint8_t>(c.yq);
    o.XYZ[1] = static_cast<std::uint8_t>(c.uq);
    o.XYZ[2] = static_cast<std::uint8_t>(c.vq);
    o.Weight = total > 0 ? c.weight / total : 0.0f;
  }
  *count = out;
}

void DequantizeColorClusters(ColorCluster* clusters, int count, SceneAnalyzerCfgHandle h) {
  if (count < 1 || count > 8) return;
  for (int i = 0; i < count; ++i) {
    clusters[i].XYZ[0] = static_cast<std::uint8_t>(clusters[i].XYZ[0] * 16);
    clusters[i].XYZ[1] = h->dequantColorClusterTable[clusters[i].XYZ[1] & 15];
    clusters[i].XYZ[2] = h->dequantColorClusterTable[clusters[i].XYZ[2] & 15];
  }
}

void SceneAnalyzerGetColorClusters(const Track* t, ColorCluster* clusters, int* count,
                                   SceneAnalyzerCfgHandle h) {
  Rect b;
  SceneAnalyzerGetObjectBox(t, &b, h);
  SceneAnalyzerGetObjectColorClusters420sp(&b, clusters, count, h);
  DequantizeColorClusters(clusters, *count, h);
}

void GetSceneAnalyzerGreyMean(SceneAnalyzerCfgHandle h) {
  if (h->pAlgOutData == nullptr) return;
  const std::size_t W = h->IMAGE_WIDTH_SA, H = h->IMAGE_HEIGHT_SA;
  std::uint64_t scb = 0, scr = 0, n = 0;
  for (std::size_t y = 0; y < H; ++y) {
    const std::uint8_t* crow = h->imU8[kImageU] + (y / 2) * W;
    const std::uint8_t* lrow = h->imU8[kImageY] + y * W;
    const std::uint8_t* mrow = h->imU8[kImageLMotion] + y * W;
    for (std::size_t i = 0; i + 1 < W; i += 2) {
      const int cb = crow[i], cr = crow[i + 1];
      if (cb < 117 || cb > 139 || cr < 113 || cr > 143) continue;
      for (std::size_t x = i; x < i + 2; ++x) {
        if (mrow[x] == 0 && lrow[x] > 80 && lrow[x] < 220) {
          scb += cb;
          scr += cr;
          ++n;
        }
      }
    }
  }
  SceneCharacteristics& sc = h->pAlgOutData->sceneCharacteristics;
  if (n > 100) {
    sc.CbGrayMean = static_cast<std::uint8_t>(scb / n);
    sc.CrGrayMean = static_cast<std::uint8_t>(scr / n);
  } else {
    sc.CbGrayMean = sc.CrGrayMean = 128;
  }
}

}  // namespace sceneanalyzer
