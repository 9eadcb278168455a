/* Colour descriptions of reported objects: a DCT colour pattern of the box
 * and the dominant colours of its dwelling pixels. */

#include <stdlib.h>
#include <string.h>

#include "stoppedvehicle/StoppedVehicleCore.h"

enum { kMaxCandidates = 100, kMaxClusters = 8, kBins = 4096 };

/* sqrt(2) cos(k pi / 16) in 1/1024. */
enum { kC1 = 1420, kC2 = 1338, kC3 = 1204, kC5 = 805, kC6 = 554, kC7 = 283 };

/* One 8-point pass over v[0], v[stride], ..., v[7 stride]: the DC and the
 * middle coefficient as plain sums scaled by 2^plain, the rotated ones
 * scaled by 2^10 (sqrt(2) times the unnormalised transform). */
static void DctPass(int64_t* v, int stride, int plain) {
  const int64_t x0 = v[0], x1 = v[stride], x2 = v[2 * stride], x3 = v[3 * stride];
  const int64_t x4 = v[4 * stride], x5 = v[5 * stride], x6 = v[6 * stride], x7 = v[7 * stride];
  const int64_t s07 = x0 + x7, d07 = x0 - x7, s16 = x1 + x6, d16 = x1 - x6;
  const int64_t s25 = x2 + x5, d25 = x2 - x5, s34 = x3 + x4, d34 = x3 - x4;
  const int64_t a0 = s07 + s34, a3 = s07 - s34, a1 = s16 + s25, a2 = s16 - s25;
  v[0] = (a0 + a1) * ((int64_t)1 << plain);
  v[4 * stride] = (a0 - a1) * ((int64_t)1 << plain);
  v[2 * stride] = a3 * kC2 + a2 * kC6;
  v[6 * stride] = a3 * kC6 - a2 * kC2;
  v[1 * stride] = d07 * kC1 + d16 * kC3 + d25 * kC5 + d34 * kC7;
  v[3 * stride] = d07 * kC3 - d16 * kC7 - d25 * kC1 - d34 * kC5;
  v[5 * stride] = d07 * kC5 - d16 * kC1 + d25 * kC7 + d34 * kC3;
  v[7 * stride] = d07 * kC7 - d16 * kC5 + d25 * kC3 - d34 * kC1;
}

static int64_t RoundShift(int64_t value, int shift) {
  return (value + ((int64_t)1 << (shift - 1))) >> shift;
}

/* The orthonormal two-dimensional DCT-II in fixed point: both passes keep
 * ten fraction bits and the result is rounded once at the end. */
void DCT(int16_t block[64]) {
  int64_t v[64];
  for (int i = 0; i < 64; ++i) {
    v[i] = block[i];
  }
  for (int r = 0; r < 8; ++r) {
    DctPass(v + 8 * r, 1, 10);
  }
  for (int c = 0; c < 8; ++c) {
    DctPass(v + c, 8, 10);
  }
  /* Every term now carries 2^20; the orthonormal result is 1/8 of it. */
  for (int i = 0; i < 64; ++i) {
    int64_t value = RoundShift(v[i], 23);
    if (value > 32767) {
      value = 32767;
    } else if (value < -32768) {
      value = -32768;
    }
    block[i] = (int16_t)value;
  }
}

void CCSort(uint32_t* numbers, int* positions, int count) {
  for (int pass = 0; pass + 1 < count; ++pass) {
    for (int i = 0; i + 1 < count - pass; ++i) {
      if (numbers[i] > numbers[i + 1]) {
        const uint32_t n = numbers[i];
        numbers[i] = numbers[i + 1];
        numbers[i + 1] = n;
        const int p = positions[i];
        positions[i] = positions[i + 1];
        positions[i + 1] = p;
      }
    }
  }
}

static int Ramp(int n) {
  if (n < 2) {
    return 0;
  }
  if (n < 24) {
    return (n - 2) / 2 + 5;
  }
  if (n < 56) {
    return (n - 24) / 4 + 16;
  }
  if (n < 120) {
    return (n - 56) / 8 + 24;
  }
  return 31;
}

void GenerateColorClusterQuantizationTables(SVConfig* s) {
  uint8_t* q = s->quantColorClusterTable;
  uint8_t* d = s->dequantColorClusterTable;
  for (int n = 0; n < 128; ++n) {
    q[128 + n] = (uint8_t)((Ramp(n) + 32) / 4);
    q[127 - n] = (uint8_t)(16 - q[128 + n]);
  }
  int sum[16] = {0};
  int count[16] = {0};
  for (int c = 0; c < 256; ++c) {
    sum[q[c]] += c;
    count[q[c]] += 1;
  }
  for (int b = 0; b < 16; ++b) {
    d[b] = count[b] == 0 ? 0 : (uint8_t)((sum[b] + count[b] / 2) / count[b]);
  }
}

void DequantizeColorClusters(ColorCluster* clusters, int count, const SVConfig* s) {
  if (count < 1 || count > kMaxClusters) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    clusters[i].XYZ[0] = (uint8_t)(clusters[i].XYZ[0] * 16);
    clusters[i].XYZ[1] = s->dequantColorClusterTable[clusters[i].XYZ[1] & 15];
    clusters[i].XYZ[2] = s->dequantColorClusterTable[clusters[i].XYZ[2] & 15];
  }
}

void StoppedVehicleGetObjectBox(const Object* o, Rect* box) {
  box->left = o->x1;
  box->right = o->x2;
  box->top = o->y1;
  box->bottom = o->y2;
}

/* The box limited to the working image; false when nothing is left. */
static int ClampBox(const SVConfig* s, int* x1, int* x2, int* y1, int* y2) {
  const int w = s->imageWidth;
  const int h = s->imageHeight;
  if (s->imU8[IMAGE_Y] == NULL || s->imU8[IMAGE_U] == NULL) {
    return 0;
  }
  if (*x1 < 0) *x1 = 0;
  if (*y1 < 0) *y1 = 0;
  if (*x2 > w - 1) *x2 = w - 1;
  if (*y2 > h - 1) *y2 = h - 1;
  return *x1 <= *x2 && *y1 <= *y2;
}

static uint8_t PatternValue(int v) {
  if (v < -256) {
    v = -256;
  } else if (v > 255) {
    v = 255;
  }
  return (uint8_t)(v / 2 + 128);
}

void StoppedVehicleGetColorPattern(const Object* o, ColorPattern* pattern, int kind,
                                   const SVConfig* s) {
  int x1 = o->x1, x2 = o->x2, y1 = o->y1, y2 = o->y2;
  switch (kind) {
    case 1:
      y2 = (y1 + y2) / 2;
      break;
    case 2:
      y1 = (y1 + y2) / 2;
      break;
    case 3:
      x2 = (x1 + x2) / 2;
      break;
    case 4:
      x1 = (x1 + x2) / 2;
      break;
    case 5:
      x1 += (x2 + 1 - x1) / 4;
      x2 -= (x2 + 1 - x1) / 4;
      break;
    case 6:
      y1 += (y2 + 1 - y1) / 4;
      y2 -= (y2 + 1 - y1) / 4;
      break;
    default:
      break;
  }
  memset(pattern, 0, sizeof(*pattern));
  if (!ClampBox(s, &x1, &x2, &y1, &y2)) {
    return;
  }
  const int bw = x2 + 1 - x1;
  const int bh = y2 + 1 - y1;
  const size_t W = (size_t)s->imageWidth;
  const uint8_t* luma = s->imU8[IMAGE_Y];
  const uint8_t* chroma = s->imU8[IMAGE_U];
  const uint8_t* dwell = s->imU8[IMAGE_DWELLMOTION];
  const int x1even = x1 & ~1;
  int32_t sy[64] = {0}, su[64] = {0}, sv[64] = {0}, n[64] = {0};
  int64_t gy = 0, gu = 0, gv = 0, gn = 0;
  if (bw < 9 && bh < 9) {
    for (int r = 0; r < 8; ++r) {
      const int yy = y1 + r * bh / 8;
      for (int c = 0; c < 8; ++c) {
        const int xx = x1 + c * bw / 8;
        const size_t cp = (size_t)(yy / 2) * W + (size_t)x1even + 2 * (size_t)(c * bw / 16);
        sy[8 * r + c] = luma[(size_t)yy * W + (size_t)xx];
        su[8 * r + c] = chroma[cp];
        sv[8 * r + c] = chroma[cp + 1];
        n[8 * r + c] = 1;
      }
    }
  } else if (bh < 9) {
    for (int r = 0; r < 8; ++r) {
      const int yy = y1 + r * bh / 8;
      for (int x = x1; x <= x2; ++x) {
        const int cell = 8 * r + 8 * (x - x1) / bw;
        const size_t cp = (size_t)(yy / 2) * W + (size_t)x1even + (size_t)((x - x1) & ~1);
        sy[cell] += luma[(size_t)yy * W + (size_t)x];
        su[cell] += chroma[cp];
        sv[cell] += chroma[cp + 1];
        n[cell] += 1;
      }
    }
  } else if (bw < 9) {
    for (int y = y1; y <= y2; ++y) {
      for (int c = 0; c < 8; ++c) {
        const int xx = x1 + c * bw / 8;
        const int cell = 8 * (8 * (y - y1) / bh) + c;
        const size_t cp = (size_t)(y / 2) * W + (size_t)x1even + 2 * (size_t)(c * bw / 16);
        sy[cell] += luma[(size_t)y * W + (size_t)xx];
        su[cell] += chroma[cp];
        sv[cell] += chroma[cp + 1];
        n[cell] += 1;
      }
    }
  } else {
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const size_t p = (size_t)y * W + (size_t)x;
        if (dwell[p] == 0) {
          continue;
        }
        const int cell = 8 * (8 * (y - y1) / bh) + 8 * (x - x1) / bw;
        const size_t cp = (size_t)(y / 2) * W + (size_t)x1even + (size_t)((x - x1) & ~1);
        sy[cell] += luma[p];
        su[cell] += chroma[cp];
        sv[cell] += chroma[cp + 1];
        n[cell] += 1;
        gy += luma[p];
        gu += chroma[cp];
        gv += chroma[cp + 1];
        gn += 1;
      }
    }
    if (gn > 0) {
      gy /= gn;
      gu /= gn;
      gv /= gn;
    }
  }
  const int large = bw >= 9 && bh >= 9;
  int16_t by[64], bu[64], bv[64];
  for (int i = 0; i < 64; ++i) {
    if (n[i] > 0) {
      by[i] = (int16_t)(sy[i] / n[i]);
      bu[i] = (int16_t)(su[i] / n[i]);
      bv[i] = (int16_t)(sv[i] / n[i]);
    } else if (large) {
      by[i] = (int16_t)gy;
      bu[i] = (int16_t)gu;
      bv[i] = (int16_t)gv;
    } else {
      by[i] = 0;
      bu[i] = 128;
      bv[i] = 128;
    }
  }
  DCT(by);
  DCT(bu);
  DCT(bv);
  static const int kZigzag[6] = {0, 1, 8, 16, 9, 2};
  pattern->Y[0] = PatternValue(by[0] / 8);
  pattern->Cb[0] = PatternValue(bu[0] / 8);
  pattern->Cr[0] = PatternValue(bv[0] / 8);
  for (int k = 1; k < 6; ++k) {
    pattern->Y[k] = PatternValue(by[kZigzag[k]]);
  }
  for (int k = 1; k < 3; ++k) {
    pattern->Cb[k] = PatternValue(bu[kZigzag[k]]);
    pattern->Cr[k] = PatternValue(bv[kZigzag[k]]);
  }
  pattern->mode = 0;
}

void StoppedVehicleGetObjectColorClusters420sp(const Rect* box, ColorCluster* clusters,
                                               int* count, SVConfig* s) {
  *count = 0;
  int x1 = box->left, x2 = box->right, y1 = box->top, y2 = box->bottom;
  if (!ClampBox(s, &x1, &x2, &y1, &y2)) {
    return;
  }
  const int bw = x2 + 1 - x1;
  const int bh = y2 + 1 - y1;
  double limit = (double)s->cLst.colorClusterThreshold / 100.0 * (double)bw * (double)bh;
  if (limit > (double)bw * (double)bh) {
    limit = (double)bw * (double)bh;  /* no bin can pass anyway */
  } else if (limit < 0.0) {
    limit = 0.0;
  }
  int th = (int)limit;
  if (th == 0) {
    th = 1;
  }
  uint32_t hist[kBins];
  memset(hist, 0, sizeof(hist));
  const size_t W = (size_t)s->imageWidth;
  const uint8_t* luma = s->imU8[IMAGE_Y];
  const uint8_t* chroma = s->imU8[IMAGE_U];
  const uint8_t* dwell = s->imU8[IMAGE_DWELLMOTION];
  const uint8_t* q = s->quantColorClusterTable;
  float total = 0.0f;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const size_t p = (size_t)y * W + (size_t)x;
      if (dwell[p] == 0) {
        continue;
      }
      const size_t cp = (size_t)(y / 2) * W + (size_t)(x & ~1);
      const int yl = luma[p] >> 4;
      const int ul = q[chroma[cp]];
      const int vl = q[chroma[cp + 1]];
      s->imU8[IMAGE_YQ][p] = (uint8_t)yl;
      s->imU8[IMAGE_UQ][p] = (uint8_t)ul;
      s->imU8[IMAGE_VQ][p] = (uint8_t)vl;
      hist[yl * 256 + ul * 16 + vl] += 1;
      total += 1.0f;
    }
  }
  uint32_t numbers[kMaxCandidates];
  int bins[kMaxCandidates];
  int candidates = 0;
  for (int b = 0; b < kBins && candidates < kMaxCandidates; ++b) {
    if (hist[b] > (uint32_t)th) {
      numbers[candidates] = hist[b];
      bins[candidates] = b;
      ++candidates;
    }
  }
  if (candidates == 0) {
    return;
  }
  CCSort(numbers, bins, candidates);
  uint32_t weight[kMaxCandidates];
  int level[kMaxCandidates][3];
  int opened = 0;
  for (int i = candidates - 1; i >= 0; --i) {
    const int yl = bins[i] >> 8;
    const int ul = (bins[i] >> 4) & 15;
    const int vl = bins[i] & 15;
    int joined = 0;
    for (int k = 0; k < opened && i != candidates - 1; ++k) {
      if (abs(level[k][1] - ul) + abs(level[k][2] - vl) <= 1 &&
          abs(level[k][0] - yl) <= s->cLst.colorClusterIntensity) {
        weight[k] += numbers[i];
        joined = 1;
        break;
      }
    }
    if (!joined) {
      level[opened][0] = yl;
      level[opened][1] = ul;
      level[opened][2] = vl;
      weight[opened] = numbers[i];
      ++opened;
    }
  }
  int order[kMaxCandidates];
  uint32_t sorted[kMaxCandidates];
  for (int k = 0; k < opened; ++k) {
    order[k] = k;
    sorted[k] = weight[k];
  }
  CCSort(sorted, order, opened);
  int out = 0;
  for (int k = opened - 1; k >= 0 && out < kMaxClusters; --k, ++out) {
    ColorCluster* c = &clusters[out];
    memset(c, 0, sizeof(*c));
    c->XYZ[0] = (uint8_t)level[order[k]][0];
    c->XYZ[1] = (uint8_t)level[order[k]][1];
    c->XYZ[2] = (uint8_t)level[order[k]][2];
    c->Weight = total > 0.0f ? (float)sorted[k] / total : 0.0f;
  }
  *count = out;
}

void StoppedVehicleGetColorClusters(const Object* o, ColorCluster* clusters, int* count,
                                    SVConfig* s) {
  Rect box;
  StoppedVehicleGetObjectBox(o, &box);
  StoppedVehicleGetObjectColorClusters420sp(&box, clusters, count, s);
  DequantizeColorClusters(clusters, *count, s);
}
