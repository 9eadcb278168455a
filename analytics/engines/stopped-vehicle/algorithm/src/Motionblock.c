/* Macroblock dwell analysis of the stopped vehicle core: up to three
 * remembered appearances per 8 x 8 block, their match scores and dwell
 * times, and the object status that the dwell times decide. */

#include <stdint.h>
#include <string.h>

#include "stoppedvehicle/StoppedVehicleCore.h"

enum { kBlock = 8, kBlockPixels = 64, kNoLayer = 3 };

static size_t At(int row, int col, int width) {
  return (size_t)row * (size_t)width + (size_t)col;
}

int CalcBlockSad(int row, int col, const uint8_t* a, const uint8_t* b, int width) {
  int sum = 0;
  for (int r = 0; r < kBlock; ++r) {
    const uint8_t* pa = a + At(row + r, col, width);
    const uint8_t* pb = b + At(row + r, col, width);
    for (int c = 0; c < kBlock; ++c) {
      const int d = (int)pa[c] - (int)pb[c];
      sum += d < 0 ? -d : d;
    }
  }
  return sum;
}

uint8_t* GetMaskImage(uint8_t** planes, int k) {
  if (k < 0 || k >= SV_LAYERS) {
    return NULL;
  }
  return planes[IMAGE_MASKY0 + k];
}

void SetMacroBlockPixelValue(int row, int col, const uint8_t* src, uint8_t* dst, int width) {
  for (int r = 0; r < kBlock; ++r) {
    const uint8_t* s = src + At(row + r, col, width);
    uint8_t* d = dst + At(row + r, col, width);
    for (int c = 0; c < kBlock; ++c) {
      d[c] = s[c] == 255 ? 255 : 0;
    }
  }
}

void UpdateMacroBlock(int row, int col, const uint8_t* luma, uint8_t* background,
                      uint32_t* scaledBackground, int width, int bits) {
  for (int r = 0; r < kBlock; ++r) {
    const size_t base = At(row + r, col, width);
    for (int c = 0; c < kBlock; ++c) {
      const size_t p = base + (size_t)c;
      scaledBackground[p] += (uint32_t)((int32_t)luma[p] - (int32_t)background[p]);
      background[p] = (uint8_t)(scaledBackground[p] >> bits);
    }
  }
}

int IsMotionMacroBlock(int row, int col, const uint8_t* luma, const uint8_t* smotion,
                       uint8_t* background, uint32_t* scaledBackground, const ConfigList* config,
                       int width) {
  int s = 0;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* m = smotion + (size_t)(row + r) * (size_t)width + (size_t)col;
    for (int c = 0; c < 8; ++c) {
      s += m[c] != 0;
    }
  }
  if ((int64_t)s >= (int64_t)config->senstbl.mPerc * 64 / 100) {
    const int c =
        MacroBlockCrossCorrelation(row, col, luma, background, config->senstbl.sad, width);
    if (c <= config->senstbl.corr) {
      return 1;
    }
  }
  if (s >= 1) {
    UpdateMacroBlock(row, col, luma, background, scaledBackground, width, config->bgBits);
  }
  return 0;
}

static void FillBlock(int row, int col, uint8_t* plane, uint8_t value, int width) {
  for (int r = 0; r < kBlock; ++r) {
    memset(plane + At(row + r, col, width), value, kBlock);
  }
}

static void CopyBlock(int row, int col, const uint8_t* src, uint8_t* dst, int width) {
  for (int r = 0; r < kBlock; ++r) {
    memcpy(dst + At(row + r, col, width), src + At(row + r, col, width), kBlock);
  }
}

/* The block of `src` as the short-term background and, shifted by `bits`,
 * as its fixed-point image. */
static void SetBackgroundBlock(int row, int col, const uint8_t* src, uint8_t* background,
                               uint32_t* scaled, int width, int bits) {
  for (int r = 0; r < kBlock; ++r) {
    const size_t base = At(row + r, col, width);
    for (int c = 0; c < kBlock; ++c) {
      background[base + c] = src[base + c];
      scaled[base + c] = (uint32_t)src[base + c] << bits;
    }
  }
}

void ReduceMacroBlockCount(int kept, int blockRow, int blockCol, MB** layers, uint8_t** planes,
                           int degradation, int width) {
  const size_t index = (size_t)blockCol + (size_t)blockRow * (size_t)(width / kBlock);
  for (int k = 0; k < SV_LAYERS; ++k) {
    if (k == kept) {
      continue;
    }
    MB* b = &layers[k][index];
    b->find = 0;
    if (b->match > 0) {
      b->match -= degradation;
      if (b->match < 1) {
        b->match = 0;
        FillBlock(blockRow * kBlock, blockCol * kBlock, GetMaskImage(planes, k), 0, width);
      }
    }
  }
}

void ResetDwellImage(uint8_t** planes, uint32_t** words, const ConfigList* config, int size) {
  (void)words;
  (void)config;
  memcpy(planes[IMAGE_DWELL], planes[IMAGE_BGY], (size_t)size);
  memset(planes[IMAGE_DWELLMOTION], 0, (size_t)size);
  memset(planes[IMAGE_DWELLMOTION_LT], 0, (size_t)size);
  memset(planes[IMAGE_BIGOBJ], 0, (size_t)size);
}

static int ChooseNewLayer(const MB* b[SV_LAYERS]) {
  for (int k = 0; k < SV_LAYERS; ++k) {
    if (b[k]->match == 0) {
      return k;
    }
  }
  int chosen = 0;
  if (b[0]->match == b[1]->match && b[1]->match == b[2]->match) {
    for (int k = 1; k < SV_LAYERS; ++k) {
      if (b[k]->start < b[chosen]->start) {
        chosen = k;
      }
    }
  } else {
    for (int k = 1; k < SV_LAYERS; ++k) {
      if (b[k]->match < b[chosen]->match) {
        chosen = k;
      }
    }
  }
  return chosen;
}

void ProcessMacroBlock(uint8_t** planes, uint32_t** words, const ConfigList* config,
                       uint32_t now, MB** layers, SVConfig* state) {
  const int width = state->imageWidth;
  const int height = state->imageHeight;
  LongTermDwellMotionImage(planes[IMAGE_LMOTION], planes[IMAGE_DWELLMOTION_LT],
                           (uint16_t*)words[INT_COUNTER], config->frameRate, state->imageSize,
                           state->minDwelltime);
  if (height / kBlock < 3) {
    return;
  }
  const int t = SVMinAge(state->minDwelltime);
  const int64_t threshold = (int64_t)config->senstbl.blockMatch * kBlockPixels;
  const int64_t cap = 100 * (int64_t)config->frameRate;
  const int bits = config->bgBits;
  const int32_t now_s = (int32_t)now;
  uint8_t* luma = planes[IMAGE_Y];
  uint8_t* background = planes[IMAGE_BGY];
  uint32_t* scaled = state->bgConfig.bgIntImage[kIntBGYPmt];
  const int blocks_x = width / kBlock;
  for (int i = 1; i <= height / kBlock - 2; ++i) {
    for (int j = 1; j <= blocks_x - 2; ++j) {
      const int row = i * kBlock;
      const int col = j * kBlock;
      const size_t index = (size_t)j + (size_t)i * (size_t)blocks_x;
      if (!IsMotionMacroBlock(row, col, luma, planes[IMAGE_SMOTION], background, scaled, config,
                              width)) {
        ReduceMacroBlockCount(kNoLayer, i, j, layers, planes, 3, width);
        continue;
      }
      const MB* view[SV_LAYERS] = {&layers[0][index], &layers[1][index], &layers[2][index]};
      int best = 0;
      int64_t best_cost = 0;
      for (int k = 0; k < SV_LAYERS; ++k) {
        const int64_t cost = view[k]->match != 0
                             ? CalcBlockSad(row, col, luma, GetMaskImage(planes, k), width)
                             : threshold;
        if (k == 0 || cost < best_cost) {
          best = k;
          best_cost = cost;
        }
      }
      int chosen;
      if (best_cost < threshold) {
        MB* b = &layers[best][index];
        uint8_t* mask = GetMaskImage(planes, best);
        for (int r = 0; r < kBlock; ++r) {
          const size_t base = At(row + r, col, width);
          for (int c = 0; c < kBlock; ++c) {
            mask[base + c] = (uint8_t)(((int)luma[base + c] + 2 * (int)mask[base + c]) / 3);
          }
        }
        const int64_t match = (int64_t)b->match + (b->find == 1 ? 3 : 10);
        b->match = (int32_t)(match > cap ? cap : match);
        b->find = 1;
        chosen = best;
      } else {
        chosen = ChooseNewLayer(view);
        MB* b = &layers[chosen][index];
        b->start = now_s;
        b->match = 10;
        b->find = 1;
        b->dwell = 0;
        b->alarmset = 0;
        b->qualify = 1;
        CopyBlock(row, col, luma, GetMaskImage(planes, chosen), width);
      }
      ReduceMacroBlockCount(chosen, i, j, layers, planes, 1, width);
      for (int k = 0; k < SV_LAYERS; ++k) {
        MB* b = &layers[k][index];
        if (b->match == 0 || (int64_t)now_s - b->start <= t) {
          continue;
        }
        if (b->dwell == 0) {
          SetMacroBlockPixelValue(row, col, planes[IMAGE_SMOTION], planes[IMAGE_DWELLMOTION2],
                                  width);
          b->dwell = now_s;
        }
        SetMacroBlockPixelValue(row, col, planes[IMAGE_DWELLMOTION2], planes[IMAGE_DWELLMOTION],
                                width);
        int both = 0;
        for (int r = 0; r < kBlock; ++r) {
          const size_t base = At(row + r, col, width);
          for (int c = 0; c < kBlock; ++c) {
            both += planes[IMAGE_DWELLMOTION][base + c] != 0 &&
                    planes[IMAGE_DWELLMOTION_LT][base + c] != 0;
          }
        }
        if (both * 100 / kBlockPixels < 80) {
          SetBackgroundBlock(row, col, planes[IMAGE_LBGY], background, scaled, width, bits);
        }
        CopyBlock(row, col, GetMaskImage(planes, k), planes[IMAGE_DWELL], width);
      }
    }
  }
}

/* A second kept in a record field. */
static int32_t Second(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : (int32_t)value);
}

/* The block range of an object's box, limited to the blocks of the image. */
static void BlockRange(const Object* o, int width, int height, int* r1, int* r2, int* c1,
                       int* c2) {
  *r1 = o->y1 < 0 ? 0 : o->y1 / kBlock;
  *r2 = o->y2 / kBlock;
  *c1 = o->x1 < 0 ? 0 : o->x1 / kBlock;
  *c2 = o->x2 / kBlock;
  if (*r2 > height / kBlock - 1) {
    *r2 = height / kBlock - 1;
  }
  if (*c2 > width / kBlock - 1) {
    *c2 = width / kBlock - 1;
  }
}

/* The object becomes background: its dwelling blocks forget their layers and
 * take the dwell appearance as short-term background. */
static void ClearMacroBlocks(const Object* o, uint8_t** planes, MB** layers, SVConfig* state,
                             uint32_t* scaled, int bits) {
  const int width = state->imageWidth;
  int r1, r2, c1, c2;
  BlockRange(o, width, state->imageHeight, &r1, &r2, &c1, &c2);
  const int blocks_x = width / kBlock;
  for (int i = r1; i <= r2; ++i) {
    for (int j = c1; j <= c2; ++j) {
      const size_t index = (size_t)j + (size_t)i * (size_t)blocks_x;
      if (layers[0][index].dwell == 0 && layers[1][index].dwell == 0 &&
          layers[2][index].dwell == 0) {
        continue;
      }
      for (int k = 0; k < SV_LAYERS; ++k) {
        layers[k][index].match = 0;
      }
      FillBlock(i * kBlock, j * kBlock, planes[IMAGE_DWELLMOTION], 0, width);
      SetBackgroundBlock(i * kBlock, j * kBlock, planes[IMAGE_DWELL], planes[IMAGE_BGY], scaled,
                         width, bits);
    }
  }
}

void UpdateObjectFromMacroBlock(Object* list, const ConfigList* config, uint8_t** planes,
                                uint32_t** words, MB** layers, uint32_t now, int width,
                                SVConfig* state, uint32_t* scaledBackground) {
  (void)words;
  const int32_t now_s = (int32_t)now;
  const int64_t t = SVMinAge(state->minDwelltime);
  const int64_t delay = config->senstbl.delayTime;
  const int64_t t1 = delay - t;
  const int64_t t2 = t1 + config->senstbl.stayTime;
  const int64_t t3 = t2 + 300;
  const int64_t t4 = delay + config->senstbl.lStay + t3;
  const int blocks_x = width / kBlock;
  for (int n = 1; n < SV_MAX_OBJECTS; ++n) {
    Object* o = &list[n];
    if (o->m == 0) {
      continue;
    }
    o->status = STATUS_NORM;
    int r1, r2, c1, c2;
    BlockRange(o, width, state->imageHeight, &r1, &r2, &c1, &c2);
    if (r1 > r2) {
      continue;
    }
    int violation = 0;
    int absorb = 0;
    for (int i = r1; i <= r2 && !absorb; ++i) {
      for (int j = c1; j <= c2 && !absorb; ++j) {
        const size_t index = (size_t)j + (size_t)i * (size_t)blocks_x;
        for (int k = 0; k < SV_LAYERS && !absorb; ++k) {
          MB* b = &layers[k][index];
          if (b->match == 0 || b->dwell == 0) {
            continue;
          }
          const int64_t age = (int64_t)now_s - b->dwell;
          if (o->m == -1) {
            if (age < t3) {
              b->dwell = Second((int64_t)b->dwell - t3);
            } else if (age > t4) {
              absorb = 1;
            }
            b->qualify = 0;
            continue;
          }
          if (age < t3 || b->qualify) {
            if (age <= t1 || b->dwell < 0) {
              b->qualify = 1;
            } else if (age < t2) {
              if (o->m == -2) {
                absorb = 1;
              } else {
                b->alarmset = 1;
                violation = 1;
                b->qualify = 1;
              }
            } else if (o->m == -2 || b->alarmset == 1) {
              absorb = 1;
            } else {
              b->alarmset = 1;
              violation = 1;
              b->qualify = 1;
            }
          } else {
            b->dwell = Second((int64_t)b->dwell + t3);
            if ((int64_t)now_s - b->dwell >= t1 - delay / 2) {
              b->dwell = Second((int64_t)now_s - (t1 - delay / 2));
            }
            b->qualify = 1;
          }
        }
      }
    }
    if (absorb) {
      ClearMacroBlocks(o, planes, layers, state, scaledBackground, config->bgBits);
    }
    if (o->m == -1) {
      const int x1 = o->x1 < 0 ? 0 : o->x1;
      const int y1 = o->y1 < 0 ? 0 : o->y1;
      const int x2 = o->x2 >= width ? width - 1 : o->x2;
      const int y2 = o->y2 >= state->imageHeight ? state->imageHeight - 1 : o->y2;
      for (int y = y1; y <= y2; ++y) {
        if (x2 >= x1) {
          memset(planes[IMAGE_BIGOBJ] + At(y, x1, width), 255, (size_t)(x2 - x1 + 1));
        }
      }
      o->status = STATUS_NORM;
      continue;
    }
    o->status = absorb ? STATUS_LONG : (violation ? STATUS_VIOLATION : STATUS_NORM);
  }
}
