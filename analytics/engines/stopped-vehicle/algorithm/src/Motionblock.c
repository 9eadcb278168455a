/* The stopped vehicle core's macroblock analysis. Block (i, j) has its
 * top-left pixel at row 8i, column 8j and its record at j + i * (W / 8). */

#include "stoppedvehicle/Motionblock.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

static int Abs(int v) { return v < 0 ? -v : v; }

int DwellDelay(int minDwelltime) {
  if (minDwelltime >= 30) return 20;
  if (minDwelltime < 6) return 3;
  return 2 * minDwelltime / 3;
}

uint8_t* GetMaskImage(uint8_t** images, int k) {
  switch (k) {
    case 0: return images[IMAGE_MASKY0];
    case 1: return images[IMAGE_MASKY1];
    case 2: return images[IMAGE_MASKY2];
    default: return NULL;
  }
}

int CalcBlockSad(int row, int column, const uint8_t* a, const uint8_t* b, int width) {
  int sum = 0;
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
    for (int c = 0; c < 8; ++c) sum += Abs((int)a[p + c] - (int)b[p + c]);
  }
  return sum;
}

void SetMacroBlockPixelValue(int row, int column, const uint8_t* source, uint8_t* destination,
                             int width) {
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
    for (int c = 0; c < 8; ++c) destination[p + c] = source[p + c] == 255 ? 255 : 0;
  }
}

static void CopyBlock(int row, int column, const uint8_t* source, uint8_t* destination,
                      int width) {
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
    memcpy(destination + p, source + p, 8);
  }
}

static void ClearBlock(int row, int column, uint8_t* image, int width) {
  for (int r = 0; r < 8; ++r) {
    memset(image + (size_t)(row + r) * (size_t)width + (size_t)column, 0, 8);
  }
}

/* Background block and its fixed-point form from another plane. */
static void SetBackgroundBlock(int row, int column, const uint8_t* source, uint8_t* bgy,
                               uint32_t* bgFixed, int width, int bgBits) {
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
    for (int c = 0; c < 8; ++c) {
      bgy[p + c] = source[p + c];
      if (bgFixed != NULL) bgFixed[p + c] = (uint32_t)source[p + c] << bgBits;
    }
  }
}

void ReduceMacroBlockCount(int k, int i, int j, MB** layers, uint8_t** images, int deg,
                           int width) {
  const int index = j + i * (width / 8);
  for (int l = 0; l < SV_LAYERS; ++l) {
    if (l == k) continue;
    MB* m = &layers[l][index];
    m->find = 0;
    if (m->match > 0) {
      m->match -= deg;
      if (m->match < 1) {
        m->match = 0;
        ClearBlock(8 * i, 8 * j, GetMaskImage(images, l), width);
      }
    }
  }
}

void UpdateMacroBlock(int row, int column, const uint8_t* frame, uint8_t* background,
                      uint32_t* bgFixed, int width, int bgBits) {
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
    for (int c = 0; c < 8; ++c) {
      bgFixed[p + c] += (uint32_t)((int)frame[p + c] - (int)background[p + c]);
      background[p + c] = (uint8_t)(bgFixed[p + c] >> bgBits);
    }
  }
}

int MacroBlockCrossCorrelation(int row, int column, const uint8_t* luma,
                               const uint8_t* background, int sad, int width) {
  uint64_t s1 = 0, s2 = 0, s12 = 0;
  int64_t d = 0;
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
    for (int c = 0; c < 8; ++c) {
      const uint32_t a = luma[p + c], b = background[p + c];
      s1 += a * a;
      s2 += b * b;
      s12 += a * b;
      d += Abs((int)a - (int)b);
    }
  }
  if (d > (int64_t)sad * 64) return 0;
  uint64_t r1 = (uint64_t)sqrt((double)s1), r2 = (uint64_t)sqrt((double)s2);
  if (r1 == 0) r1 = 1;
  if (r2 == 0) r2 = 1;
  return (int)((s12 * 100 / r1) / r2);
}

int IsMotionMacroBlock(int x, int y, const uint8_t* yimage, const uint8_t* smotion, uint8_t* bgy,
                       uint32_t* bgyPmt, const ConfigList* clist, int width) {
  int s = 0;
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(x + r) * (size_t)width + (size_t)y;
    for (int c = 0; c < 8; ++c) s += smotion[p + c] != 0;
  }
  if (s >= clist->senstbl.mPerc * 64 / 100) {
    const int c = MacroBlockCrossCorrelation(x, y, yimage, bgy, clist->senstbl.sad, width);
    if (c <= clist->senstbl.corr) return 1;
  }
  if (s >= 1 && bgyPmt != NULL) UpdateMacroBlock(x, y, yimage, bgy, bgyPmt, width, clist->bgBits);
  return 0;
}

void LongTermDwellMotionImage(const uint8_t* imageLmotion, uint8_t* imageDwellMotion,
                              uint32_t* imageCounter, int frameRate, int size, int minDwelltime) {
  int lo, hi;
  if (minDwelltime > 29) {
    lo = 18, hi = 23;
  } else if (minDwelltime > 4) {
    lo = 2 * minDwelltime / 3 - 1, hi = 2 * minDwelltime / 3 + 4;
  } else {
    lo = 3, hi = 8;
  }
  const uint16_t cap = (uint16_t)(frameRate * hi);
  const uint16_t threshold = (uint16_t)(frameRate * lo);
  uint16_t* counter = (uint16_t*)imageCounter;
  const int n = size / 8 * 8;
  for (int p = 0; p < n; ++p) {
    if (imageLmotion[p] == 255) {
      if (counter[p] < cap) ++counter[p];
    } else if (counter[p] >= 3) {
      counter[p] -= 3;
    }
    if (counter[p] >= threshold) imageDwellMotion[p] = imageLmotion[p];
  }
}

void ResetDwellImage(uint8_t** images, uint32_t** intImages, const ConfigList* config, int size) {
  (void)intImages;
  (void)config;
  memcpy(images[IMAGE_DWELL], images[IMAGE_BGY], (size_t)size);
  memset(images[IMAGE_DWELLMOTION], 0, (size_t)size);
  memset(images[IMAGE_DWELLMOTION_LT], 0, (size_t)size);
  memset(images[IMAGE_BIGOBJ], 0, (size_t)size);
}

/* The best layer for the frame block; -1 when none matches. */
static int FindMatchBlock(int i, int j, uint8_t** images, MB** layers, int blockMatch, int width) {
  const int index = j + i * (width / 8);
  const int threshold = blockMatch * 64;
  int best = 0, best_cost = 0;
  for (int k = 0; k < SV_LAYERS; ++k) {
    const int cost = layers[k][index].match == 0
                         ? threshold
                         : CalcBlockSad(8 * i, 8 * j, images[IMAGE_Y], GetMaskImage(images, k), width);
    if (k == 0 || cost < best_cost) {
      best = k;
      best_cost = cost;
    }
  }
  return best_cost < threshold ? best : -1;
}

static void UpdateMB(int k, int i, int j, uint8_t** images, MB** layers, int frameRate,
                     int width) {
  MB* m = &layers[k][j + i * (width / 8)];
  uint8_t* mask = GetMaskImage(images, k);
  const uint8_t* frame = images[IMAGE_Y];
  for (int r = 0; r < 8; ++r) {
    const size_t p = (size_t)(8 * i + r) * (size_t)width + (size_t)(8 * j);
    for (int c = 0; c < 8; ++c) mask[p + c] = (uint8_t)((frame[p + c] + 2 * mask[p + c]) / 3);
  }
  m->match += m->find == 1 ? 3 : 10;
  const int cap = frameRate * 100;
  if (m->match > cap) m->match = cap;
  m->find = 1;
}

static int NewMacroBlock(int i, int j, uint8_t** images, MB** layers, int32_t now, int width) {
  const int index = j + i * (width / 8);
  int k = -1;
  for (int l = 0; l < SV_LAYERS && k < 0; ++l) {
    if (layers[l][index].match == 0) k = l;
  }
  if (k < 0) {
    const int m0 = layers[0][index].match;
    if (layers[1][index].match == m0 && layers[2][index].match == m0) {
      k = 0;
      for (int l = 1; l < SV_LAYERS; ++l) {
        if (layers[l][index].start < layers[k][index].start) k = l;
      }
    } else {
      k = 0;
      for (int l = 1; l < SV_LAYERS; ++l) {
        if (layers[l][index].match < layers[k][index].match) k = l;
      }
    }
  }
  MB* m = &layers[k][index];
  m->match = 10;
  m->start = now;
  m->find = 1;
  m->dwell = 0;
  m->alarmset = 0;
  m->qualify = 1;
  CopyBlock(8 * i, 8 * j, images[IMAGE_Y], GetMaskImage(images, k), width);
  return k;
}

static void MBDwellUpdate(int i, int j, uint8_t** images, MB** layers, int32_t now, int t,
                          uint32_t* bgFixed, int bgBits, int width) {
  const int index = j + i * (width / 8);
  const int row = 8 * i, column = 8 * j;
  for (int k = 0; k < SV_LAYERS; ++k) {
    MB* m = &layers[k][index];
    if (m->match == 0 || !(now - m->start > t)) continue;
    if (m->dwell == 0) {
      SetMacroBlockPixelValue(row, column, images[IMAGE_SMOTION], images[IMAGE_DWELLMOTION2], width);
      m->dwell = now;
    }
    SetMacroBlockPixelValue(row, column, images[IMAGE_DWELLMOTION2], images[IMAGE_DWELLMOTION], width);
    int count = 0;
    for (int r = 0; r < 8; ++r) {
      const size_t p = (size_t)(row + r) * (size_t)width + (size_t)column;
      for (int c = 0; c < 8; ++c) {
        count += images[IMAGE_DWELLMOTION][p + c] != 0 && images[IMAGE_DWELLMOTION_LT][p + c] != 0;
      }
    }
    if (count * 100 / 64 < 80) {
      SetBackgroundBlock(row, column, images[IMAGE_LBGY], images[IMAGE_BGY], bgFixed, width, bgBits);
    }
    CopyBlock(row, column, GetMaskImage(images, k), images[IMAGE_DWELL], width);
  }
}

void ProcessMacroBlock(uint8_t** images, uint32_t** intImages, const ConfigList* config,
                       int32_t now, MB** layers, SVConfigHandle state) {
  const int w = state->imageWidth, h = state->imageHeight;
  uint32_t* bgFixed = state->bgConfig.bgIntImage[kIntBGYPmt];
  LongTermDwellMotionImage(images[IMAGE_LMOTION], images[IMAGE_DWELLMOTION_LT],
                           intImages[INT_COUNTER], config->frameRate, w * h, state->minDwelltime);
  if (h / 8 < 3) return;
  const int t = DwellDelay(state->minDwelltime);
  for (int i = 1; i <= h / 8 - 2; ++i) {
    for (int j = 1; j <= w / 8 - 2; ++j) {
      if (IsMotionMacroBlock(8 * i, 8 * j, images[IMAGE_Y], images[IMAGE_SMOTION],
                             images[IMAGE_BGY], bgFixed, config, w) == 0) {
        ReduceMacroBlockCount(3, i, j, layers, images, 3, w);
        continue;
      }
      int k = FindMatchBlock(i, j, images, layers, config->senstbl.blockMatch, w);
      if (k >= 0) {
        UpdateMB(k, i, j, images, layers, config->frameRate, w);
      } else {
        k = NewMacroBlock(i, j, images, layers, now, w);
      }
      ReduceMacroBlockCount(k, i, j, layers, images, 1, w);
      MBDwellUpdate(i, j, images, layers, now, t, bgFixed, config->bgBits, w);
    }
  }
}

/* The object's block range, kept inside the grid. */
static void ObjectBlocks(const Object* o, int w, int h, int* bx1, int* bx2, int* by1, int* by2) {
  const int gx = w / 8, gy = h / 8;
  *bx1 = o->x1 / 8 < 0 ? 0 : o->x1 / 8;
  *by1 = o->y1 / 8 < 0 ? 0 : o->y1 / 8;
  *bx2 = o->x2 / 8 >= gx ? gx - 1 : o->x2 / 8;
  *by2 = o->y2 / 8 >= gy ? gy - 1 : o->y2 / 8;
}

static void ClearMacroBlocks(const Object* o, uint8_t** images, MB** layers, uint32_t* bgFixed,
                             int bgBits, int w, int h) {
  int bx1, bx2, by1, by2;
  ObjectBlocks(o, w, h, &bx1, &bx2, &by1, &by2);
  for (int i = by1; i <= by2; ++i) {
    for (int j = bx1; j <= bx2; ++j) {
      const int index = j + i * (w / 8);
      if (layers[0][index].dwell == 0 && layers[1][index].dwell == 0 &&
          layers[2][index].dwell == 0) {
        continue;
      }
      for (int k = 0; k < SV_LAYERS; ++k) layers[k][index].match = 0;
      ClearBlock(8 * i, 8 * j, images[IMAGE_DWELLMOTION], w);
      SetBackgroundBlock(8 * i, 8 * j, images[IMAGE_DWELL], images[IMAGE_BGY], bgFixed, w, bgBits);
    }
  }
}

void UpdateObjectFromMacroBlock(Object* objects, const ConfigList* config, uint8_t** images,
                                uint32_t** intImages, MB** layers, int32_t now, int width,
                                SVConfigHandle state, uint32_t* bgFixed) {
  (void)intImages;
  const int w = width, h = state->imageHeight;
  const int t = DwellDelay(state->minDwelltime);
  const int64_t delay = config->senstbl.delayTime;
  const int64_t d = delay - t;
  const int64_t t2 = d + config->senstbl.stayTime;
  const int64_t t3 = t2 + 300;
  const int64_t t4 = delay + config->senstbl.lStay + t3;
  for (int n = 1; n < SV_MAX_OBJECTS; ++n) {
    Object* o = &objects[n];
    if (o->m == 0) continue;
    int bx1, bx2, by1, by2;
    ObjectBlocks(o, w, h, &bx1, &bx2, &by1, &by2);
    int longStatus = 0, violation = 0;
    if (o->m != -1) {
      if (o->y1 / 8 > o->y2 / 8) {
        o->status = STATUS_NORM;
        continue;
      }
      for (int i = by1; i <= by2; ++i) {
        for (int j = bx1; j <= bx2; ++j) {
          for (int k = 0; k < SV_LAYERS; ++k) {
            MB* m = &layers[k][j + i * (w / 8)];
            if (m->match == 0 || m->dwell == 0) continue;
            const int64_t age = (int64_t)now - m->dwell;
            if (age < t3 || m->qualify) {
              if (age <= d || m->dwell < 0) {
                m->qualify = 1;
              } else if (age < t2) {
                if (o->m == -2) {
                  longStatus = 1;
                } else {
                  m->alarmset = 1;
                  violation = 1;
                  m->qualify = 1;
                }
              } else if (o->m == -2 || m->alarmset == 1) {
                longStatus = 1;
              } else {
                m->alarmset = 1;
                violation = 1;
                m->qualify = 1;
              }
            } else {
              m->dwell += (int32_t)t3;
              if ((int64_t)now - m->dwell >= d - delay / 2) m->dwell = (int32_t)(now + delay / 2 - d);
              m->qualify = 1;
            }
          }
        }
      }
      if (longStatus) {
        o->status = STATUS_LONG;
        ClearMacroBlocks(o, images, layers, bgFixed, config->bgBits, w, h);
      } else {
        o->status = violation ? STATUS_VIOLATION : STATUS_NORM;
      }
      continue;
    }
    /* A big object: its dwell is pushed back and its box kept out of the
     * background update. */
    for (int i = by1; i <= by2; ++i) {
      for (int j = bx1; j <= bx2; ++j) {
        for (int k = 0; k < SV_LAYERS; ++k) {
          MB* m = &layers[k][j + i * (w / 8)];
          if (m->match == 0 || m->dwell == 0) continue;
          const int64_t age = (int64_t)now - m->dwell;
          if (age < t3) m->dwell -= (int32_t)t3;
          if (age > t4) longStatus = 1;
          m->qualify = 0;
        }
      }
    }
    const int x1 = o->x1 < 0 ? 0 : o->x1, y1 = o->y1 < 0 ? 0 : o->y1;
    const int x2 = o->x2 >= w ? w - 1 : o->x2, y2 = o->y2 >= h ? h - 1 : o->y2;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) images[IMAGE_BIGOBJ][(size_t)y * (size_t)w + (size_t)x] = 255;
    }
    if (longStatus) {
      o->status = STATUS_LONG;
      ClearMacroBlocks(o, images, layers, bgFixed, config->bgBits, w, h);
    } else {
      o->status = STATUS_NORM;
    }
  }
}
