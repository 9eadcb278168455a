/* The abandoned object core's object stage: blobs of dwell motion, their
 * size and small-move tests, the held objects and the output record. */

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "abandonedobject/AbandonedObjectCore.h"
#include "analytics/ImageUtils.h"

enum { kBlock = 8, kHeldTimeout = 21, kMaxHeld = 99 };

static int Min(int a, int b) { return a < b ? a : b; }
static int Max(int a, int b) { return a > b ? a : b; }

static void Gain(Object* o, int c, int r) {
  o->xc += c;
  o->yc += r;
  o->m += 1;
  o->x2 = Max(o->x2, c);
  o->y2 = Max(o->y2, r);
}

void AOExtractObjectFromImage(AOConfig* s) {
  Object* list = s->oLst;
  const int width = s->imageWidth;
  const int height = s->imageHeight;
  memset(list, 0, sizeof(Object) * AO_MAX_OBJECTS);
  const int hw = width / 2;
  const int hh = height / 2;
  uint8_t* half = s->imU8[IMAGE_TMP];
  uint8_t* labels = half + s->imageSize / 4;
  memset(labels, 0, (size_t)(s->imageSize / 4));
  if (hw < 1 || hh < 1) {
    memset(s->imU8[IMAGE_LABEL], 0, (size_t)s->imageSize);
    return;
  }
  ImageSubSampleHalf(s->imU8[IMAGE_DWELLMOTION], half, width, height);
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
        for (int i = 1; i < AO_MAX_OBJECTS; ++i) {
          if (list[i].m == 0) {
            slot = i;
            break;
          }
        }
        if (slot == 0) {
          memset(list, 0, sizeof(Object) * AO_MAX_OBJECTS);
          continue;
        }
        Object* o = &list[slot];
        o->x1 = o->x2 = c;
        o->y1 = o->y2 = r;
        o->xc = c;
        o->yc = r;
        o->m = 1;
        o->id = slot;
        labels[p] = (uint8_t)slot;
        highest = Max(highest, slot);
        continue;
      } else if (u == 0) {
        k = l;
      } else if (l == 0 || l == u) {
        k = u;
      } else {
        Object* ou = &list[u];
        Object* ol = &list[l];
        ou->xc += ol->xc;
        ou->yc += ol->yc;
        ou->m += ol->m;
        ou->x1 = Min(ou->x1, ol->x1);
        ou->y1 = Min(ou->y1, ol->y1);
        ou->x2 = Max(ou->x2, ol->x2);
        ou->y2 = Max(ou->y2, ol->y2);
        ol->m = 0;
        for (int rr = Max(ol->y1, 0); rr <= ol->y2 && rr < hh; ++rr) {
          for (int cc = Max(ol->x1, 0); cc <= ol->x2 && cc < hw; ++cc) {
            if (labels[rr * hw + cc] == l) {
              labels[rr * hw + cc] = (uint8_t)u;
            }
          }
        }
        k = u;
      }
      labels[p] = (uint8_t)k;
      Gain(&list[k], c, r);
    }
  }
  list[0].xc = highest;
  if (highest > 0) {
    const int sx = width / hw;
    const int sy = height / hh;
    for (int i = 1; i <= highest; ++i) {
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
  }
  ImageUpSampleDouble(labels, s->imU8[IMAGE_LABEL], width, height);
}

void AOObjectMergeBlobs(AOConfig* s) {
  Object* list = s->oLst;
  const int64_t gx = 8 * (int64_t)s->cLst.senstbl.mergX;
  const int64_t gy = 8 * (int64_t)s->cLst.senstbl.mergY;
  uint8_t* labels = s->imU8[IMAGE_LABEL];
  const int width = s->imageWidth;
  int merged = 1;
  while (merged) {
    merged = 0;
    for (int i = 1; i < AO_MAX_OBJECTS - 1; ++i) {
      Object* a = &list[i];
      if (a->m == 0) {
        continue;
      }
      for (int j = i + 1; j < AO_MAX_OBJECTS; ++j) {
        Object* b = &list[j];
        if (b->m == 0) {
          continue;
        }
        if (b->x1 > a->x2 + gx || b->x2 + gx < a->x1 || b->y1 > a->y2 + gy || b->y2 + gy < a->y1) {
          continue;
        }
        const int64_t mass = (int64_t)a->m + b->m;
        if (mass != 0) {
          b->xc = (int)(((int64_t)a->xc * a->m + (int64_t)b->xc * b->m) / mass);
          b->yc = (int)(((int64_t)a->yc * a->m + (int64_t)b->yc * b->m) / mass);
        }
        b->m = mass == 0 ? 1 : (int)mass;
        b->x1 = Min(a->x1, b->x1);
        b->y1 = Min(a->y1, b->y1);
        b->x2 = Max(a->x2, b->x2);
        b->y2 = Max(a->y2, b->y2);
        b->szBB = (b->x2 - b->x1 + 1) * (b->y2 - b->y1 + 1);
        a->m = 0;
        for (int r = Max(a->y1, 0); r <= a->y2 && r < s->imageHeight; ++r) {
          for (int c = Max(a->x1, 0); c <= a->x2 && c < width; ++c) {
            if (labels[(size_t)r * (size_t)width + (size_t)c] == (uint8_t)i) {
              labels[(size_t)r * (size_t)width + (size_t)c] = (uint8_t)j;
            }
          }
        }
        merged = 1;
        break;
      }
    }
  }
}

/* 1 acceptable, -1 too big, -2 too small. */
static int ImBlobSizeOK(const AOConfig* s, const Object* o) {
  const ConfigList* c = &s->cLst;
  const int64_t my = Min(c->senstbl.minY, 120);
  const int64_t dist = my + 10 < o->y2 ? o->y2 - my : 10;
  const int64_t max_scale = ((int64_t)c->caliParams.maxObjPoint[1].y - my) * 10 / dist;
  const int64_t xs = (int64_t)o->x2 + 1 - o->x1;
  const int64_t ys = (int64_t)o->y2 + 1 - o->y1;
  if (xs * max_scale > (int64_t)c->maxS * 10 || ys * max_scale > (int64_t)c->maxH * 10) {
    return -1;
  }
  const int64_t min_scale = ((int64_t)c->caliParams.minObjPoint[1].y - my) * 10 / dist;
  if (min_scale * xs >= (int64_t)c->minS * 10) {
    return 1;
  }
  return (int64_t)c->minS * 10 > ys * min_scale ? -2 : 1;
}

void AOObjectRemoveBlobs(AOConfig* s) {
  Object* list = s->oLst;
  list[0].mean = 0;
  list[0].szBB = 0;
  for (int i = 1; i < AO_MAX_OBJECTS; ++i) {
    Object* o = &list[i];
    if (o->m == 0) {
      continue;
    }
    const int area = (o->x2 - o->x1 + 1) * (o->y2 - o->y1 + 1);
    list[0].mean += o->m;
    list[0].szBB += area;
    const int verdict = ImBlobSizeOK(s, o);
    if (verdict < 0) {
      o->m = verdict;
    } else {
      o->szBB = area;
    }
  }
}

/* The block range of a box, limited to the image's blocks. */
static int BlockRange(const AOConfig* s, const Object* o, int* r1, int* r2, int* c1, int* c2) {
  *r1 = Max(o->y1, 0) / kBlock;
  *r2 = Min(o->y2 / kBlock, s->imageHeight / kBlock - 1);
  *c1 = Max(o->x1, 0) / kBlock;
  *c2 = Min(o->x2 / kBlock, s->imageWidth / kBlock - 1);
  return *r1 <= *r2 && *c1 <= *c2;
}

/* Absorbs the object's blocks into the short-term background at `fresh`;
 * with `check`, only blocks with a dwelling layer. */
static void CleanBlocks(AOConfig* s, const Object* o, const uint8_t* fresh, int check) {
  int r1, r2, c1, c2;
  if (!BlockRange(s, o, &r1, &r2, &c1, &c2)) {
    return;
  }
  const int width = s->imageWidth;
  const int w8 = width / kBlock;
  const int bits = s->bgConfig.bgBits;
  uint32_t* scaled = s->bgConfig.bgIntImage[kIntBGYPmt];
  for (int by = r1; by <= r2; ++by) {
    for (int bx = c1; bx <= c2; ++bx) {
      const size_t index = (size_t)by * (size_t)w8 + (size_t)bx;
      if (check && s->mb[0][index].dwell == 0 && s->mb[1][index].dwell == 0 &&
          s->mb[2][index].dwell == 0) {
        continue;
      }
      for (int k = 0; k < AO_LAYERS; ++k) {
        memset(&s->mb[k][index], 0, sizeof(MB));
      }
      for (int r = 0; r < kBlock; ++r) {
        const size_t base = (size_t)(by * kBlock + r) * (size_t)width + (size_t)(bx * kBlock);
        for (int k = 0; k < AO_LAYERS; ++k) {
          memset(s->imU8[IMAGE_MASKY0 + k] + base, 0, kBlock);
        }
        memset(s->imU8[IMAGE_DWELLMOTION] + base, 0, kBlock);
        memset(s->imU8[IMAGE_DWELLMOTION2] + base, 0, kBlock);
        for (int c = 0; c < kBlock; ++c) {
          s->imU8[IMAGE_BGY][base + (size_t)c] = fresh[base + (size_t)c];
          scaled[base + (size_t)c] = (uint32_t)fresh[base + (size_t)c] << bits;
        }
      }
    }
  }
}

/* The smoothed 16-bin histogram of the non-zero pixels of a rectangle. */
static void HistogramInAverage(const AOConfig* s, int x1, int x2, int y1, int y2,
                               const uint8_t* plane, int hist[16]) {
  int a[16] = {0};
  x1 = Max(x1, 0);
  y1 = Max(y1, 0);
  x2 = Min(x2, s->imageWidth - 1);
  y2 = Min(y2, s->imageHeight - 1);
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const uint8_t v = plane[(size_t)y * (size_t)s->imageWidth + (size_t)x];
      if (v != 0) {
        a[v >> 4] += 1;
      }
    }
  }
  hist[0] = a[0];
  hist[15] = a[15];
  for (int i = 1; i < 15; ++i) {
    hist[i] = (a[i - 1] + 2 * a[i] + a[i + 1]) >> 2;
  }
}

static int HistogramMinMaxRatio(const int a[16], const int b[16]) {
  int64_t low = 0, high = 0;
  for (int i = 0; i < 16; ++i) {
    low += Min(a[i], b[i]);
    high += Max(a[i], b[i]);
  }
  return (int)(low * 100 / (high + 1));
}

void AOSmallmoveLongterm(AOConfig* s) {
  Object* list = s->oLst;
  const int W = s->imageWidth;
  const int H = s->imageHeight;
  const size_t size = (size_t)s->imageSize;
  if (s->cLst.smallMoveMode == 1) {
    for (size_t p = 0; p < size; ++p) {
      s->imU8[IMAGE_YMASK][p] = s->imU8[IMAGE_DWELLMOTION][p] & s->imU8[IMAGE_DWELL][p];
      s->imU8[IMAGE_BMASK][p] = s->imU8[IMAGE_DWELLMOTION][p] & s->imU8[IMAGE_BGY][p];
    }
    for (int i = 1; i < AO_MAX_OBJECTS; ++i) {
      Object* o = &list[i];
      if (o->m <= 0) {
        continue;
      }
      const int w = o->x2 - o->x1;
      const int h = o->y2 - o->y1;
      const int hw = w / 2;
      const int hh = h / 2;
      const int x0 = o->xc - w > hw ? o->x1 - w : hw;
      const int x9 = o->x2 + w >= W - hw ? W - hw - 1 : o->x2 + w;
      const int y0 = Max(o->y1 - h, hh);
      const int y9 = o->y2 + h >= H - hh ? H - hh - 1 : o->y2 + h;
      int reference[16];
      HistogramInAverage(s, o->x1, o->x2, o->y1, o->y2, s->imU8[IMAGE_YMASK], reference);
      const int sx = w > 3 ? w >> 2 : 1;
      const int sy = h > 3 ? h >> 2 : 1;
      int found = 0;
      for (int cx = x0; cx <= x9 && !found; cx += sx) {
        for (int cy = y0; cy <= y9 && !found; cy += sy) {
          int window[16];
          HistogramInAverage(s, cx - hw, cx + hw, cy - hh, cy + hh, s->imU8[IMAGE_BMASK], window);
          found = HistogramMinMaxRatio(window, reference) > s->cLst.senstbl.histogramSimilarity;
        }
      }
      if (found) {
        CleanBlocks(s, o, s->imU8[IMAGE_DWELL], 0);
        o->m = 0;
      }
    }
  }
  for (int i = 1; i < AO_MAX_OBJECTS; ++i) {
    Object* o = &list[i];
    if (o->m <= 0 || o->status == STATUS_LONG) {
      continue;
    }
    if (o->xc == 0 && o->yc == 0) {
      o->m = 0;
      continue;
    }
    if (o->y1 >= o->y2) {
      continue;
    }
    int64_t a = 1, b = 1, c = 1;
    const int64_t n = 1 + (int64_t)(o->y2 - o->y1) * (o->x2 - o->x1);
    for (int y = Max(o->y1, 0); y < o->y2 && y < H; ++y) {
      for (int x = Max(o->x1, 0); x < o->x2 && x < W; ++x) {
        const size_t p = (size_t)y * (size_t)W + (size_t)x;
        const int dm = s->imU8[IMAGE_DWELLMOTION][p] != 0;
        const int lt = s->imU8[IMAGE_DWELLMOTION_LT][p] != 0;
        a += dm;
        b += lt;
        c += dm && lt;
      }
    }
    if (!(a * 100 / n > 10 && b * 100 / n > 10 && c * 100 / a > 40)) {
      o->m = 0;
    }
  }
}

void AOUpdateObjectFromMacroBlock(AOConfig* s) {
  Object* list = s->oLst;
  const int32_t t = (int32_t)s->timeStampSec;
  const int w8 = s->imageWidth / kBlock;
  const ParametersTbl* p = &s->cLst.senstbl;
  for (int j = 1; j < AO_MAX_OBJECTS; ++j) {
    Object* o = &list[j];
    if (o->m == 0) {
      continue;
    }
    int status = STATUS_NORM;
    int r1, r2, c1, c2;
    if (BlockRange(s, o, &r1, &r2, &c1, &c2)) {
      for (int by = r1; by <= r2; ++by) {
        for (int bx = c1; bx <= c2; ++bx) {
          for (int k = 0; k < AO_LAYERS; ++k) {
            MB* b = &s->mb[k][(size_t)by * (size_t)w8 + (size_t)bx];
            if (b->match == 0 || b->dwell == 0) {
              continue;
            }
            const int64_t el = (int64_t)t - b->dwell;
            if (o->m == -1) {
              if (el <= 2999) {
                b->dwell = (int32_t)((int64_t)b->dwell - 3000 < INT32_MIN ? INT32_MIN
                                                                          : b->dwell - 3000);
              } else if (el > (int64_t)p->lStay + 3000) {
                status = STATUS_LONG;
              }
              b->qualify = 0;
            } else if (o->m == -2) {
              if (el > 3000 && b->qualify == 0) {
                b->dwell = t;
              } else if (el >= p->stayTime) {
                status = STATUS_LONG;
              }
            } else {
              b->qualify = 1;
              if (el > p->preDetectionTime) {
                status = STATUS_LONG;
              }
            }
          }
        }
      }
    }
    if (o->m == -1) {
      for (int y = Max(o->y1, 0); y <= o->y2 && y < s->imageHeight; ++y) {
        const int x1 = Max(o->x1, 0);
        const int x2 = Min(o->x2, s->imageWidth - 1);
        if (x2 >= x1) {
          memset(s->imU8[IMAGE_BIGOBJ] + (size_t)y * (size_t)s->imageWidth + (size_t)x1, 255,
                 (size_t)(x2 - x1 + 1));
        }
      }
    }
    o->status = status;
    if (status != STATUS_LONG) {
      continue;
    }
    if (o->m > 0) {
      for (int y = Max(o->y1, 0); y <= o->y2 && y < s->imageHeight; ++y) {
        const int x1 = Max(o->x1, 0);
        const int x2 = Min(o->x2, s->imageWidth - 1);
        if (x2 >= x1) {
          const size_t at = (size_t)y * (size_t)s->imageWidth + (size_t)x1;
          memcpy(s->imU8[IMAGE_MERGE] + at, s->imU8[IMAGE_Y] + at, (size_t)(x2 - x1 + 1));
        }
      }
      MergeObjectList* held = &s->mergeList;
      if (held->numObjects < kMaxHeld) {
        MergeObjectType* h = &held->objects[held->numObjects++];
        memset(h, 0, sizeof(*h));
        h->object = *o;
        h->objectIdx = j;
        h->time[0] = (uint32_t)t;
      }
    }
    CleanBlocks(s, o, s->imU8[IMAGE_DWELL], 1);
  }
}

static void BoxCorrelation(const AOConfig* s, const uint8_t* a, const uint8_t* b, const Object* o,
                           int* mean, int* corr) {
  const int x1 = Max(o->x1, 0);
  const int y1 = Max(o->y1, 0);
  const int x2 = Min(o->x2, s->imageWidth - 1);
  const int y2 = Min(o->y2, s->imageHeight - 1);
  if (x2 < x1 || y2 < y1) {
    *mean = 0;
    *corr = 100;
    return;
  }
  AOMacroBlockCrossCorrelation(a, b, y1, x1, x2 - x1 + 1, y2 - y1 + 1, s->imageWidth, mean, corr);
}

static int64_t Overlap(const Object* a, const Object* b) {
  const int64_t w = (int64_t)Min(a->x2, b->x2) - Max(a->x1, b->x1) + 1;
  const int64_t h = (int64_t)Min(a->y2, b->y2) - Max(a->y1, b->y1) + 1;
  return w > 0 && h > 0 ? w * h : 0;
}

void AOUpdateMergeObjectFromImage(AOConfig* s) {
  MergeObjectList* held = &s->mergeList;
  const uint32_t t = s->timeStampSec;
  for (int i = 0; i < held->numObjects;) {
    MergeObjectType* h = &held->objects[i];
    int mean = 0, corr = 0;
    BoxCorrelation(s, s->imU8[IMAGE_Y], s->imU8[IMAGE_MERGE], &h->object, &mean, &corr);
    if (corr >= s->cLst.senstbl.corr || mean < 11) {
      h->time[0] = t;
      h->match = 1;
      ++i;
      continue;
    }
    h->match = 0;
    int mean2 = 0, corr2 = 0;
    BoxCorrelation(s, s->imU8[IMAGE_Y], s->imU8[IMAGE_LBGY], &h->object, &mean2, &corr2);
    int remove = 0;
    if (corr2 > s->cLst.senstbl.corr) {
      CleanBlocks(s, &h->object, s->imU8[IMAGE_LBGY], 0);
      remove = 1;
    } else if (t - h->time[0] >= kHeldTimeout) {
      remove = 1;
    }
    if (remove) {
      memmove(&held->objects[i], &held->objects[i + 1],
              sizeof(MergeObjectType) * (size_t)(held->numObjects - i - 1));
      held->numObjects -= 1;
    } else {
      ++i;
    }
  }
  for (int i = 0; i < held->numObjects; ++i) {
    MergeObjectType* h = &held->objects[i];
    if (h->match != 0) {
      continue;
    }
    for (int j = 1; j < AO_MAX_OBJECTS; ++j) {
      Object* o = &s->oLst[j];
      if (o->m <= 0) {
        continue;
      }
      const int64_t own = (int64_t)(o->x2 - o->x1 + 1) * (o->y2 - o->y1 + 1);
      if (own > 0 && Overlap(o, &h->object) * 100 / own > 70) {
        o->m = 0;
        h->match = 1;
        h->time[0] = t;
        break;
      }
    }
  }
}

static int NewIdentity(AOConfig* s) {
  s->exId = (s->exId + 1) % 29;
  if (s->exId == 0) {
    s->exId = 1;
  }
  return s->exId;
}

static void AddMetadataObject(AOConfig* s, int index, const Object* o) {
  MetadataObject* mo = &s->pAlgOutData->objects[index];
  const int W = s->imageWidth;
  const int H = s->imageHeight;
  mo->left = o->x1 * 10000 / W;
  mo->right = o->x2 * 10000 / W;
  mo->top = o->y1 * 10000 / H;
  mo->bottom = o->y2 * 10000 / H;
  mo->xc = (mo->left + mo->right) / 2;
  mo->yc = (mo->top + mo->bottom) / 2;
  mo->status = o->status;
  mo->mass = o->m;
  mo->id = o->id;
  mo->nColorPattern = 0;
}

static void AddMergeObjectToList(AOConfig* s, const Object* held) {
  const int64_t half = (int64_t)(held->x2 - held->x1 + 1) * (held->y2 - held->y1 + 1) / 2;
  for (int j = 1; j < AO_MAX_OBJECTS; ++j) {
    if (Overlap(&s->oLst[j], held) >= half) {
      return;
    }
  }
  for (int j = 1; j < AO_MAX_OBJECTS; ++j) {
    if (s->oLst[j].m == 0) {
      s->oLst[j] = *held;
      s->oLst[0].xc += 1;
      return;
    }
  }
}

void AOOutputSharedData(AOConfig* s) {
  OutData* out = s->pAlgOutData;
  if (out == NULL) {
    return;
  }
  int count = 0;
  const int W = s->imageWidth;
  const int H = s->imageHeight;
  if (s->oLst[0].xc > 0) {
    const int prev_count = Min(Max(s->prevNumMetadataObjs, 0), AO_MAX_OUT_OBJECTS);
    for (int p = 0; p < prev_count; ++p) {
      s->prevObjects[p].assigned = 0;
      s->prevObjects[p].area = 0;
    }
    for (int i = 1; i < AO_MAX_OBJECTS && count < AO_MAX_OUT_OBJECTS; ++i) {
      Object* o = &s->oLst[i];
      if (o->m <= 0) {
        continue;
      }
      const int left = o->x1 * 10000 / W, right = o->x2 * 10000 / W;
      const int top = o->y1 * 10000 / H, bottom = o->y2 * 10000 / H;
      int best = -1;
      int64_t best_area = 0;
      for (int p = 0; p < prev_count; ++p) {
        const MetadataObject* po = &s->prevObjects[p].object;
        const int64_t w = (int64_t)Min(right, po->right) - Max(left, po->left) + 1;
        const int64_t h = (int64_t)Min(bottom, po->bottom) - Max(top, po->top) + 1;
        if (w > 0 && h > 0 && w * h > best_area) {
          best_area = w * h;
          best = p;
        }
      }
      if (best < 0) {
        o->id = NewIdentity(s);
      } else {
        PrevMetadataObject* prev = &s->prevObjects[best];
        if (!prev->assigned) {
          prev->assigned = 1;
          prev->area = (int32_t)best_area;
          prev->objIndex = count;
          o->id = prev->object.id;
        } else if (prev->area >= best_area) {
          o->id = NewIdentity(s);
        } else {
          out->objects[prev->objIndex].id = NewIdentity(s);
          prev->area = (int32_t)best_area;
          prev->objIndex = count;
          o->id = prev->object.id;
        }
      }
      AddMetadataObject(s, count, o);
      ++count;
    }
  }
  MergeObjectList* held = &s->mergeList;
  for (int i = 0; i < held->numObjects; ++i) {
    MergeObjectType* h = &held->objects[i];
    if (h->objectIdx >= 1) {
      h->object.id = s->oLst[h->objectIdx].id;
      h->objectIdx = -1;
    } else if (h->match == 1 && count < AO_MAX_OUT_OBJECTS) {
      AddMetadataObject(s, count, &h->object);
      ++count;
      AddMergeObjectToList(s, &h->object);
    }
  }
  out->numMetadataObjs = count;
  out->preDetectionTime = s->cLst.senstbl.preDetectionTime;
  if (count > 0) {
    s->prevNumMetadataObjs = count;
    for (int i = 0; i < count; ++i) {
      memset(&s->prevObjects[i], 0, sizeof(s->prevObjects[i]));
      s->prevObjects[i].object = out->objects[i];
    }
  }
}
