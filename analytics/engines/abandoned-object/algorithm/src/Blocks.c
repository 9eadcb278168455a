/* The abandoned object core's block layers: up to three remembered
 * appearances per 8 x 8 block, their confidence and dwell. */

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "abandonedobject/AbandonedObjectCore.h"

enum { kBlock = 8, kBlockPixels = 64, kNoLayer = 3, kCopyToDwellMotionLtTime = 5 };

static size_t At(int row, int col, int width) {
  return (size_t)row * (size_t)width + (size_t)col;
}

void AOLongTermDwellMotionImage(AOConfig* s) {
  const uint8_t* lmotion = s->imU8[IMAGE_LMOTION];
  uint8_t* dwell = s->imU8[IMAGE_DWELLMOTION_LT];
  uint32_t* counter = s->imInt[INT_COUNTER];
  const int64_t cap = (int64_t)s->cLst.frameRate * 10;
  const int64_t threshold = (int64_t)s->cLst.frameRate * kCopyToDwellMotionLtTime;
  for (int p = 0; p < s->imageSize; ++p) {
    int64_t c = counter[p];
    if (lmotion[p] == 255) {
      c = c + 1 < cap ? c + 1 : cap;
    } else if (c > 1) {
      c -= 2;
    }
    counter[p] = (uint32_t)(c < 0 ? 0 : c);
    if (c >= threshold) {
      dwell[p] = lmotion[p];
    }
  }
}

void AOMacroBlockCrossCorrelation(const uint8_t* a, const uint8_t* b, int top, int left, int width,
                                  int height, int stride, int* meanDifference, int* correlation) {
  uint64_t s1 = 0, s2 = 0, s12 = 0, d = 0;
  for (int r = 0; r < height; ++r) {
    const size_t base = At(top + r, left, stride);
    for (int c = 0; c < width; ++c) {
      const uint32_t y = a[base + (size_t)c];
      const uint32_t g = b[base + (size_t)c];
      s1 += y * y;
      s2 += g * g;
      s12 += y * g;
      d += y > g ? y - g : g - y;
    }
  }
  const uint64_t n = (uint64_t)width * (uint64_t)height;
  *meanDifference = n == 0 ? 0 : (int)(d / n);
  uint64_t r1 = (uint64_t)sqrt((double)s1);
  uint64_t r2 = (uint64_t)sqrt((double)s2);
  r1 = r1 == 0 ? 1 : r1;
  r2 = r2 == 0 ? 1 : r2;
  *correlation = (int)((s12 * 100u / r1) / r2);
}

int AOIsMotionMacroBlock(AOConfig* s, int row, int col) {
  const int width = s->imageWidth;
  const uint8_t* motion = s->imU8[IMAGE_SMOTION];
  int m = 0;
  for (int r = 0; r < kBlock; ++r) {
    for (int c = 0; c < kBlock; ++c) {
      m += motion[At(row + r, col + c, width)] != 0;
    }
  }
  if ((int64_t)m >= (int64_t)s->cLst.senstbl.mPerc * kBlockPixels / 100) {
    int a = 0, c = 0;
    AOMacroBlockCrossCorrelation(s->imU8[IMAGE_Y], s->imU8[IMAGE_BGY], row, col, kBlock, kBlock,
                                 width, &a, &c);
    if (a > s->cLst.senstbl.sad) {
      c = 0;
    }
    if (c <= s->cLst.senstbl.corr) {
      return 1;
    }
  }
  if (m > 0) {
    const uint8_t* y = s->imU8[IMAGE_Y];
    uint8_t* bg = s->imU8[IMAGE_BGY];
    uint32_t* scaled = s->bgConfig.bgIntImage[kIntBGYPmt];
    const int bits = s->bgConfig.bgBits;
    for (int r = 0; r < kBlock; ++r) {
      for (int cc = 0; cc < kBlock; ++cc) {
        const size_t p = At(row + r, col + cc, width);
        scaled[p] += (uint32_t)((int32_t)y[p] - (int32_t)bg[p]);
        bg[p] = (uint8_t)(scaled[p] >> bits);
      }
    }
  }
  return 0;
}

static uint8_t* MaskImage(AOConfig* s, int k) { return s->imU8[IMAGE_MASKY0 + k]; }

static void FillBlock(uint8_t* plane, int row, int col, uint8_t value, int width) {
  for (int r = 0; r < kBlock; ++r) {
    memset(plane + At(row + r, col, width), value, kBlock);
  }
}

static void CopyBlock(const uint8_t* src, uint8_t* dst, int row, int col, int width) {
  for (int r = 0; r < kBlock; ++r) {
    memcpy(dst + At(row + r, col, width), src + At(row + r, col, width), kBlock);
  }
}

/* Every layer but `kept` loses `degradation`; a layer that falls below 1 is
 * cleared with its stored appearance. */
static void DegradeMB(AOConfig* s, size_t index, int row, int col, int kept, int degradation) {
  for (int k = 0; k < AO_LAYERS; ++k) {
    if (k == kept) {
      continue;
    }
    MB* b = &s->mb[k][index];
    b->find = 0;
    if (b->match > 0) {
      b->match -= degradation;
      if (b->match < 1) {
        memset(b, 0, sizeof(*b));
        FillBlock(MaskImage(s, k), row, col, 0, s->imageWidth);
      }
    }
  }
}

static int BlockSAD(const uint8_t* a, const uint8_t* b, int row, int col, int width) {
  int sum = 0;
  for (int r = 0; r < kBlock; ++r) {
    const size_t base = At(row + r, col, width);
    for (int c = 0; c < kBlock; ++c) {
      const int d = (int)a[base + (size_t)c] - (int)b[base + (size_t)c];
      sum += d < 0 ? -d : d;
    }
  }
  return sum;
}

static int RestartLayer(AOConfig* s, size_t index) {
  for (int k = 0; k < AO_LAYERS; ++k) {
    if (s->mb[k][index].match == 0) {
      return k;
    }
  }
  const MB* b0 = &s->mb[0][index];
  const MB* b1 = &s->mb[1][index];
  const MB* b2 = &s->mb[2][index];
  int chosen = 0;
  if (b0->match == b1->match && b1->match == b2->match) {
    for (int k = 1; k < AO_LAYERS; ++k) {
      if (s->mb[k][index].start < s->mb[chosen][index].start) {
        chosen = k;
      }
    }
  } else {
    for (int k = 1; k < AO_LAYERS; ++k) {
      if (s->mb[k][index].match < s->mb[chosen][index].match) {
        chosen = k;
      }
    }
  }
  return chosen;
}

void AOMacroblockProcess(AOConfig* s) {
  AOLongTermDwellMotionImage(s);
  const int width = s->imageWidth;
  const int w8 = width / kBlock;
  const int h8 = s->imageHeight / kBlock;
  if (h8 - 1 < 2) {
    return;
  }
  const int32_t t = (int32_t)s->timeStampSec;
  const int64_t threshold = (int64_t)s->cLst.senstbl.blockMatch * kBlockPixels;
  const int64_t cap = (int64_t)s->cLst.frameRate * 10;
  const int bits = s->bgConfig.bgBits;
  uint8_t* y = s->imU8[IMAGE_Y];
  uint32_t* scaled = s->bgConfig.bgIntImage[kIntBGYPmt];
  for (int by = 1; by <= h8 - 2; ++by) {
    for (int bx = 1; bx <= w8 - 2; ++bx) {
      const int row = by * kBlock;
      const int col = bx * kBlock;
      const size_t index = (size_t)by * (size_t)w8 + (size_t)bx;
      if (!AOIsMotionMacroBlock(s, row, col)) {
        DegradeMB(s, index, row, col, kNoLayer, 3);
        continue;
      }
      int64_t cost[AO_LAYERS];
      for (int k = 0; k < AO_LAYERS; ++k) {
        cost[k] = s->mb[k][index].match != 0 ? BlockSAD(y, MaskImage(s, k), row, col, width)
                                             : threshold;
      }
      int best = cost[1] < cost[0] ? 1 : 0;
      if (cost[2] < cost[0] && cost[2] < cost[1]) {
        best = 2;
      }
      int chosen;
      if (cost[best] < threshold) {
        MB* b = &s->mb[best][index];
        uint8_t* mask = MaskImage(s, best);
        for (int r = 0; r < kBlock; ++r) {
          const size_t base = At(row + r, col, width);
          for (int c = 0; c < kBlock; ++c) {
            mask[base + (size_t)c] =
                (uint8_t)(((int)y[base + (size_t)c] + 2 * (int)mask[base + (size_t)c]) / 3);
          }
        }
        const int64_t match = (int64_t)b->match + (b->find == 1 ? 3 : 10);
        b->match = (int32_t)(match > cap ? cap : match);
        b->find = 1;
        chosen = best;
      } else {
        chosen = RestartLayer(s, index);
        MB* b = &s->mb[chosen][index];
        b->start = t;
        b->match = 10;
        b->find = 1;
        b->dwell = 0;
        b->alarmset = 0;
        b->qualify = 1;
        CopyBlock(y, MaskImage(s, chosen), row, col, width);
      }
      DegradeMB(s, index, row, col, chosen, 1);
      for (int k = 0; k < AO_LAYERS; ++k) {
        MB* b = &s->mb[k][index];
        if (b->match == 0 || (int64_t)t - b->start <= s->cLst.senstbl.preDetectionTime) {
          continue;
        }
        uint8_t* dwell2 = s->imU8[IMAGE_DWELLMOTION2];
        uint8_t* dwell = s->imU8[IMAGE_DWELLMOTION];
        const uint8_t* smotion = s->imU8[IMAGE_SMOTION];
        const uint8_t* dwell_lt = s->imU8[IMAGE_DWELLMOTION_LT];
        if (b->dwell == 0) {
          for (int r = 0; r < kBlock; ++r) {
            for (int c = 0; c < kBlock; ++c) {
              const size_t p = At(row + r, col + c, width);
              dwell2[p] = smotion[p] == 255 ? 255 : 0;
            }
          }
          b->dwell = t;
        }
        int both = 0;
        for (int r = 0; r < kBlock; ++r) {
          for (int c = 0; c < kBlock; ++c) {
            const size_t p = At(row + r, col + c, width);
            dwell[p] = dwell2[p] == 255 ? 255 : 0;
            both += dwell[p] != 0 && dwell_lt[p] != 0;
          }
        }
        if (((both * 100) >> 6) < 80) {
          const uint8_t* lbgy = s->imU8[IMAGE_LBGY];
          uint8_t* bgy = s->imU8[IMAGE_BGY];
          for (int r = 0; r < kBlock; ++r) {
            for (int c = 0; c < kBlock; ++c) {
              const size_t p = At(row + r, col + c, width);
              bgy[p] = lbgy[p];
              scaled[p] = (uint32_t)lbgy[p] << bits;
            }
          }
        }
        CopyBlock(MaskImage(s, k), s->imU8[IMAGE_DWELL], row, col, width);
      }
    }
  }
}
