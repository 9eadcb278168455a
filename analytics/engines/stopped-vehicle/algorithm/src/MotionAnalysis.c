/* Background step, block tests, long-term dwell image and object extraction,
 * merging and filtering of the stopped vehicle core. Block and pixel loops
 * are plain loops over exact ranges that the compiler vectorises; their
 * results are those of the integer definitions. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "analytics/ImageUtils.h"
#include "stoppedvehicle/StoppedVehicleCore.h"

enum { kSteadySlices = 8, kSteadyTolerance = 10, kMinSdist = 30 };

int SVSubperiod(int bgUB) {
  if (bgUB < 8) {
    return 1;
  }
  const int exponent = bgUB - 7 > 30 ? 30 : bgUB - 7;
  return 1 << exponent;
}

int SVMinAge(int d) {
  if (d < 6) {
    return 3;
  }
  if (d < 30) {
    return 2 * d / 3;
  }
  return 20;
}

void SVDwellCapThreshold(int d, int* cap, int* threshold) {
  if (d >= 30) {
    *cap = 23;
    *threshold = 18;
  } else if (d >= 5) {
    *cap = 2 * d / 3 + 4;
    *threshold = 2 * d / 3 - 1;
  } else {
    *cap = 8;
    *threshold = 3;
  }
}

void SVOutputEvent(SVConfig* s, int eventType) {
  OutData* out = s->pAlgOutData;
  if (out == NULL || out->numMetadataEvents < 0 || out->numMetadataEvents >= SV_MAX_OUT_EVENTS) {
    return;
  }
  out->events[out->numMetadataEvents].eventType = eventType;
  out->numMetadataEvents += 1;
}

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

static void StartBuild(SVConfig* s, int subperiod) {
  const size_t size = (size_t)s->imageSize;
  s->cLst.senstbl.bgBuild = 0;
  s->bgBuilding = 1;
  s->bgStartTime = s->timeStampMsec;
  for (int i = INT_LBGYPMT; i < INT_IMAGE_INDEX_MAX; ++i) {
    memset(s->imInt[i], 0, size * 4);
  }
  const size_t blocks = (size_t)(s->imageWidth / 8) * (size_t)(s->imageHeight / 8);
  for (int k = 0; k < SV_LAYERS; ++k) {
    memset(s->mb[k], 0, blocks * sizeof(MB));
  }
  memset(s->imU8[IMAGE_SMOTION], 0, size);
  memset(s->imU8[IMAGE_LMOTION], 0, size);
  /* The background model stops the process on a threshold outside 0..255 or
   * a deviation floor of 128 or more: a configuration never gets there. */
  StartBackgroundBuilding(&s->bgConfig, s->cLst.senstbl.bgLearn, s->bgStartTime,
                          Clamp(s->cLst.sensitivity, 0, 255), Clamp(s->cLst.senstbl.minVar, 0, 127),
                          subperiod, s->cLst.bgBits, kMinSdist);
  printf("STOPPEDVEHICLE Build Background\n");
  SVOutputEvent(s, STOPPEDVEHICLE_EVENT_RESETBACKGROUND);
  s->nFrame = 0;
}

static void FinishBuild(SVConfig* s) {
  AlgGmmToBackgroundLongterm(s->imU8[IMAGE_BGY], s->imU8[IMAGE_LBGY], s->imInt[INT_LBGYPMT],
                             s->imageSize, s->bgConfig.bgBits);
  printf("STOPPEDVEHICLE Build Background End\n");
  SVOutputEvent(s, STOPPEDVEHICLE_EVENT_RESETBACKGROUND_END);
  if (s->cLst.frameRate == 0) {
    const uint32_t elapsed = s->timeStampMsec - s->bgStartTime;
    const float denominator = (float)elapsed * (float)(s->cLst.skipFrame + 1);
    /* A build that took no measurable time leaves the rate unknown. */
    float q = denominator > 0.0f ? (float)(s->nFrame + 1) * 1000.0f / denominator : 0.0f;
    if (q > 100000.0f) {
      q = 100000.0f;
    }
    s->cLst.frameRate = (int)floorf(q + 0.5f);
    printf("SV framerate from alg calculation= %d %.2f\n", s->cLst.frameRate, (double)q);
  }
  s->bgBuilding = 0;
}

static void SteadinessSlice(SVConfig* s) {
  const int size = s->imageSize;
  const int slice = size / kSteadySlices;
  const int begin = s->bgUpdateMotionNum * slice;
  const int end = s->bgUpdateMotionNum == kSteadySlices - 1 ? size : begin + slice;
  const uint8_t* y = s->imU8[IMAGE_Y];
  uint8_t* fgy = s->imU8[IMAGE_FGY];
  uint8_t* lbgy = s->imU8[IMAGE_LBGY];
  uint8_t* lmotion = s->imU8[IMAGE_LMOTION];
  uint32_t* lbgys = s->imInt[INT_LBGYPMT];
  uint32_t* count = s->imInt[INT_MCOUNT];
  const int64_t limit = (int64_t)s->cLst.senstbl.lStay * (int64_t)s->cLst.frameRate;
  const int bits = s->cLst.bgBits;
  for (int p = begin; p < end; ++p) {
    if (lmotion[p] != 0 && abs((int)y[p] - (int)fgy[p]) <= kSteadyTolerance) {
      count[p] += 1;
      if ((int64_t)count[p] * 8 > limit) {
        lbgy[p] = y[p];
        lbgys[p] = (uint32_t)y[p] << bits;
        count[p] = 0;
        lmotion[p] = 0;
      }
    } else if (count[p] <= 5) {
      fgy[p] = y[p];
    } else {
      count[p] -= 5;
    }
  }
  s->bgUpdateMotionNum = (s->bgUpdateMotionNum + 1) % kSteadySlices;
}

int BackgroundMotionSegmentation(SVConfig* s) {
  const int subperiod = SVSubperiod(s->cLst.senstbl.bgUB);
  if (__atomic_exchange_n(&s->rebuildRequest, 0, __ATOMIC_ACQ_REL) != 0) {
    s->cLst.senstbl.bgBuild = 1;
  }
  if (s->cLst.senstbl.bgBuild == 1) {
    StartBuild(s, subperiod);
  }
  if (s->bgBuilding == 1) {
    if (IsBackgroundReady(&s->bgConfig, s->imU8[IMAGE_Y], s->imU8[IMAGE_BGY], s->timeStampMsec) ==
        0) {
      return 0;
    }
    FinishBuild(s);
    return 0;
  }
  GetMotionWithUpdate(s->imU8[IMAGE_Y], s->imU8[IMAGE_BGY], s->imU8[IMAGE_ROI],
                      s->imU8[IMAGE_SMOTION], s->imU8[IMAGE_BIGOBJ], &s->bgConfig);
  GetLongTermMotionWithUpdate(s->imU8[IMAGE_Y], s->imU8[IMAGE_LBGY], s->imInt[INT_LBGYPMT],
                              s->imU8[IMAGE_LMOTION], s->imU8[IMAGE_ROI], s->imageSize, subperiod,
                              kSteadySlices, Clamp(s->cLst.sensitivity, 0, 255), s->bgConfig.bgBits,
                              &s->bgMotionSegNum, &s->imgBuildBgCIFLongTermNum);
  SteadinessSlice(s);
  return 1;
}

void LongTermDwellMotionImage(const uint8_t* lmotion, uint8_t* dwellLt, uint16_t* counters,
                              int frameRate, int size, int d) {
  int cap = 0;
  int threshold = 0;
  SVDwellCapThreshold(d, &cap, &threshold);
  const uint16_t cap_count = (uint16_t)((int64_t)cap * frameRate);
  const uint16_t threshold_count = (uint16_t)((int64_t)threshold * frameRate);
  const int n = size & ~7;
  for (int p = 0; p < n; ++p) {
    uint16_t c = counters[p];
    if (lmotion[p] == 255) {
      const uint32_t next = (uint32_t)c + 1u;
      c = next > cap_count ? cap_count : (uint16_t)next;
    } else if (c >= 3) {
      c = (uint16_t)(c - 3);
    }
    counters[p] = c;
    if (c >= threshold_count) {
      dwellLt[p] = lmotion[p];
    }
  }
}

int MacroBlockCrossCorrelation(int row, int col, const uint8_t* luma, const uint8_t* background,
                               int sad, int width) {
  uint64_t s1 = 0;
  uint64_t s2 = 0;
  uint64_t s12 = 0;
  int64_t d = 0;
  for (int r = 0; r < 8; ++r) {
    const size_t base = (size_t)(row + r) * (size_t)width + (size_t)col;
    for (int c = 0; c < 8; ++c) {
      const uint32_t a = luma[base + c];
      const uint32_t b = background[base + c];
      s1 += a * a;
      s2 += b * b;
      s12 += a * b;
      d += a > b ? a - b : b - a;
    }
  }
  if (d > (int64_t)sad * 64) {
    return 0;
  }
  uint64_t r1 = (uint64_t)sqrt((double)s1);
  uint64_t r2 = (uint64_t)sqrt((double)s2);
  if (r1 == 0) {
    r1 = 1;
  }
  if (r2 == 0) {
    r2 = 1;
  }
  return (int)((s12 * 100u / r1) / r2);
}

void ExtractObjectFromImage(uint8_t** planes, Object* list, const ConfigList* config, int width,
                            int height, int size) {
  (void)config;
  memset(list, 0, sizeof(Object) * SV_MAX_OBJECTS);
  const int hw = width / 2;
  const int hh = height / 2;
  if (hw < 1 || hh < 1) {
    return;
  }
  uint8_t* half = planes[IMAGE_TMP];
  uint8_t* labels = half + size / 4;
  ImageSubSampleHalf(planes[IMAGE_DWELLMOTION], half, width, height);
  memset(labels, 0, (size_t)(size / 4));
  int highest = 0;
  for (int r = 1; r < hh; ++r) {
    for (int c = 1; c < hw; ++c) {
      const int p = r * hw + c;
      if (half[p] == 0) {
        continue;
      }
      const int ul = labels[p - hw - 1];
      const int u = labels[p - hw];
      const int l = labels[p - 1];
      int k;
      if (ul != 0) {
        k = ul;
      } else if (u == 0 && l == 0) {
        int slot = 0;
        for (int i = 1; i < SV_MAX_OBJECTS; ++i) {
          if (list[i].m == 0) {
            slot = i;
            break;
          }
        }
        if (slot == 0) {
          memset(list, 0, sizeof(Object) * SV_MAX_OBJECTS);
          continue;
        }
        Object* o = &list[slot];
        o->x1 = o->x2 = c;
        o->y1 = o->y2 = r;
        o->xc = c;
        o->yc = r;
        o->id = slot;
        o->m = 1;
        labels[p] = (uint8_t)slot;
        if (slot > highest) {
          highest = slot;
        }
        continue;
      } else if (u == 0) {
        k = l;
      } else if (l == 0 || u == l) {
        k = u;
      } else {
        Object* ou = &list[u];
        Object* ol = &list[l];
        ou->xc += ol->xc;
        ou->yc += ol->yc;
        ou->m += ol->m;
        ou->x1 = ou->x1 < ol->x1 ? ou->x1 : ol->x1;
        ou->y1 = ou->y1 < ol->y1 ? ou->y1 : ol->y1;
        ou->x2 = ou->x2 > ol->x2 ? ou->x2 : ol->x2;
        ou->y2 = ou->y2 > ol->y2 ? ou->y2 : ol->y2;
        ol->m = 0;
        for (int rr = ol->y1; rr <= ol->y2 && rr < hh; ++rr) {
          for (int cc = ol->x1; cc <= ol->x2 && cc < hw; ++cc) {
            if (labels[rr * hw + cc] == l) {
              labels[rr * hw + cc] = (uint8_t)u;
            }
          }
        }
        k = u;
      }
      Object* o = &list[k];
      labels[p] = (uint8_t)k;
      o->xc += c;
      o->yc += r;
      o->m += 1;
      if (c > o->x2) {
        o->x2 = c;
      }
      if (r > o->y2) {
        o->y2 = r;
      }
    }
  }
  list[0].xc = highest;
  const int sx = width / hw;
  const int sy = height / hh;
  for (int i = 1; i < SV_MAX_OBJECTS; ++i) {
    Object* o = &list[i];
    if (o->m == 0) {
      continue;
    }
    o->xc = (o->xc / o->m) * sx;
    o->yc = (o->yc / o->m) * sy;
    o->x1 *= sx;
    o->x2 = o->x2 * sx + 1;
    o->y1 *= sy;
    o->y2 = o->y2 * sy + 1;
    o->m *= sx * sy;
  }
  ImageUpSampleDouble(labels, planes[IMAGE_LABEL], width, height);
}

void ObjectMergeBlobs(Object* list, const ConfigList* config, uint8_t* labels, int width) {
  const int gx = config->senstbl.mergX * 8 + 1;
  const int gy = config->senstbl.mergY * 8 + 1;
  if (gx == 1 && gy == 1) {
    return;
  }
  int merged = 1;
  while (merged) {
    merged = 0;
    for (int i = 1; i < SV_MAX_OBJECTS - 1; ++i) {
      Object* a = &list[i];
      if (a->m == 0) {
        continue;
      }
      for (int j = i + 1; j < SV_MAX_OBJECTS; ++j) {
        Object* b = &list[j];
        if (b->m == 0) {
          continue;
        }
        const int apart_x = a->x2 + gx < b->x1 || b->x2 + gx < a->x1;
        const int apart_y = a->y2 + gy < b->y1 || b->y2 + gy < a->y1;
        if (apart_x || apart_y) {
          continue;
        }
        const int mass = a->m + b->m;
        if (mass != 0) {
          b->xc = (int)(((int64_t)a->xc * a->m + (int64_t)b->xc * b->m) / mass);
          b->yc = (int)(((int64_t)a->yc * a->m + (int64_t)b->yc * b->m) / mass);
        }
        b->m = mass;
        b->x1 = a->x1 < b->x1 ? a->x1 : b->x1;
        b->y1 = a->y1 < b->y1 ? a->y1 : b->y1;
        b->x2 = a->x2 > b->x2 ? a->x2 : b->x2;
        b->y2 = a->y2 > b->y2 ? a->y2 : b->y2;
        b->szBB = (b->y2 - b->y1 + 1) * (b->x2 - b->x1 + 1);
        a->m = 0;
        if (labels != NULL) {
          for (int r = a->y1 < 0 ? 0 : a->y1; r <= a->y2; ++r) {
            uint8_t* row = labels + (size_t)r * (size_t)width;
            for (int c = a->x1 < 0 ? 0 : a->x1; c <= a->x2 && c < width; ++c) {
              if (row[c] == i) {
                row[c] = (uint8_t)j;
              }
            }
          }
        }
        merged = 1;
        break;
      }
    }
  }
}

void ObjectRemoveBlobs(Object* list, const ConfigList* config, int height) {
  (void)height;
  const int my = config->minY < 120 ? config->minY : 120;
  for (int i = 1; i < SV_MAX_OBJECTS; ++i) {
    Object* o = &list[i];
    if (o->m == 0) {
      continue;
    }
    const int w = o->x2 + 1 - o->x1;
    const int h = o->y2 + 1 - o->y1;
    o->szBB = w * h;
    if (o->szBB <= 0 || o->m * 100 / o->szBB < config->senstbl.mPerc) {
      o->m = 0;
      continue;
    }
    list[0].szBB += o->szBB;
    const int64_t dist = (int64_t)my + 10 < o->y2 ? (int64_t)o->y2 - my : 10;
    const int64_t scale_max = ((int64_t)config->caliParams.maxObjPoint[1].y - my) * 10 / dist;
    if (w * scale_max > (int64_t)config->maxS * 10 || h * scale_max > (int64_t)config->maxH * 10) {
      o->m = -1;
      continue;
    }
    const int64_t scale_min = ((int64_t)config->caliParams.minObjPoint[1].y - my) * 10 / dist;
    if ((w * scale_min < (int64_t)config->minS * 10 && h * scale_min < (int64_t)config->minS * 10) ||
        w < 8 || h < 8) {
      o->m = -2;
    }
  }
}
