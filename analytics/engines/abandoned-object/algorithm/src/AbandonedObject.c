/* The abandoned object detection core: entry points, working memory, frame
 * cycle, zone maps, background pass and block layers. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "abandonedobject/AbandonedObjectCore.h"

enum {
  kMaxConfiguredWidth = 1280,
  kMaxConfiguredHeight = 480,
  kHalvedAbove = 640,
  kBlock = 8,
  kBlockPixels = 64,
  kNoLayer = 3,
  kSlices = 8,
  kDefaultBgBits = 11,
  kCopyToDwellMotionLtTime = 5
};

static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

static int BlockCount(const AOConfig* s) {
  return (s->imageWidth / kBlock) * (s->imageHeight / kBlock);
}

static void FreePlanes(AOConfig* s) {
  for (int i = 0; i < IMAGE_INDEX_MAX; ++i) {
    free(s->imU8[i]);
    s->imU8[i] = NULL;
  }
  for (int i = 0; i < INT_IMAGE_INDEX_MAX; ++i) {
    free(s->imInt[i]);
    s->imInt[i] = NULL;
  }
  for (int i = 0; i < AO_LAYERS; ++i) {
    free(s->mb[i]);
    s->mb[i] = NULL;
  }
  AlgBackgroundDeallo(&s->bgConfig);
}

static int AllocatePlanes(AOConfig* s) {
  const size_t size = (size_t)s->imageSize;
  const size_t blocks = (size_t)BlockCount(s);
  int ok = 1;
  for (int i = 0; i < IMAGE_INDEX_MAX; ++i) {
    s->imU8[i] = (uint8_t*)malloc(size);
    ok = ok && s->imU8[i] != NULL;
  }
  for (int i = 0; i < INT_IMAGE_INDEX_MAX; ++i) {
    s->imInt[i] = (uint32_t*)malloc(size * 4);
    ok = ok && s->imInt[i] != NULL;
  }
  for (int i = 0; i < AO_LAYERS; ++i) {
    s->mb[i] = (MB*)malloc((blocks ? blocks : 1) * sizeof(MB));
    ok = ok && s->mb[i] != NULL;
  }
  const int bg_bytes = ok ? AlgBackgroundAllo(s->imageWidth, s->imageHeight, &s->bgConfig) : 0;
  if (!ok || bg_bytes == 0) {
    FreePlanes(s);
    return -1;
  }
  printf("Total memory allocated for algorithm:%d\n",
         43 * s->imageSize + 8 + 72 * BlockCount(s) + bg_bytes);
  return 0;
}

void AOAlgorithmInit(AOConfig* state) { memset(state, 0, sizeof(*state)); }

void AOInitAlgo(AOConfig* s) {
  const size_t size = (size_t)s->imageSize;
  for (int i = 0; i < IMAGE_INDEX_MAX; ++i) {
    memset(s->imU8[i], 0, size);
  }
  memset(s->imU8[IMAGE_ROI], 255, size);
  for (int i = 0; i < INT_IMAGE_INDEX_MAX; ++i) {
    memset(s->imInt[i], 0, size * 4);
  }
  for (int i = 0; i < AO_LAYERS; ++i) {
    memset(s->mb[i], 0, (size_t)BlockCount(s) * sizeof(MB));
  }
  memset(s->oLst, 0, sizeof(s->oLst));
}

AbandonedObjectHandle AbandonedObject_create(const AbandonedObjectStaticParameters* params) {
  AbandonedObjectHandle handle = (AbandonedObjectHandle)calloc(1, sizeof(*handle));
  if (handle == NULL) {
    return NULL;
  }
  handle->config = (AOConfig*)malloc(sizeof(AOConfig));
  if (handle->config == NULL) {
    free(handle);
    return NULL;
  }
  if (params != NULL) {
    handle->maxWidth = params->imageWidth;
    handle->maxHeight = params->imageHeight;
  }
  AOAlgorithmInit(handle->config);
  return handle;
}

int AbandonedObject_delete(AbandonedObjectHandle handle) {
  if (handle == NULL) {
    return 0;
  }
  if (handle->config != NULL) {
    FreePlanes(handle->config);
    free(handle->config);
  }
  free(handle);
  return 0;
}

static void ConfigItem(int number, const char* label, int value) {
  printf(" %2d %-11s: %6d %c", number, label, value, (number % 2) ? '\n' : '\t');
}

static void PointPair(const char* label, const Point* p) {
  printf("   %-15s(%3d, %3d) (%3d, %3d)\n", label, p[0].x, p[0].y, p[1].x, p[1].y);
}

void ShowAOConfig(const AOConfig* s) {
  const ConfigList* c = &s->cLst;
  const ParametersTbl* t = &c->senstbl;
  printf("abandoned object configuration:\n");
  const struct {
    const char* label;
    int value;
  } items[] = {{"width", s->imageWidth}, {"height", s->imageHeight}, {"fov", c->fov},
               {"maxS", c->maxS},        {"maxH", c->maxH},          {"minS", c->minS},
               {"frameRate", c->frameRate}, {"agc", t->agc},       {"bgLearn", t->bgLearn},
               {"bgBuild", t->bgBuild},  {"bgUB", t->bgUB},          {"blockMatch", t->blockMatch},
               {"colorSens", t->colorSens}, {"corr", t->corr},     {"lStay", t->lStay},
               {"minY", t->minY},        {"mergX", t->mergX},        {"mergY", t->mergY},
               {"minVar", t->minVar},    {"mPerc", t->mPerc},
               {"histSimi", t->histogramSimilarity}, {"sens", t->sens}, {"sad", t->sad}};
  for (int i = 0; i < (int)(sizeof items / sizeof items[0]); ++i) {
    ConfigItem(i, items[i].label, items[i].value);
  }
  const CALIBRATION_PARAMETERS* p = &c->caliParams;
  printf("\n\nCalibration Parameters\n");
  PointPair("minObjPoint", p->minObjPoint);
  PointPair("maxObjPoint", p->maxObjPoint);
  PointPair("nearWidthPoint", p->nearWidthPoint);
  PointPair("farWidthPoint", p->farWidthPoint);
  PointPair("obj1SizePoint", p->obj1SizePoint);
  PointPair("obj2SizePoint", p->obj2SizePoint);
  PointPair("obj3SizePoint", p->obj3SizePoint);
  printf(" \n");
}

static int SetConfig(AOConfig* s, const ConfigList* config) {
  if (config->imageWidth < 1 || config->imageWidth > kMaxConfiguredWidth ||
      config->imageHeight < 1 || config->imageHeight > kMaxConfiguredHeight) {
    return 0;
  }
  int width = config->imageWidth;
  const int scaled = width > kHalvedAbove;
  if (scaled) {
    width /= 2;
  }
  width &= ~7;
  /* Planes narrower than one block hold nothing to analyse. */
  if (width < kBlock) {
    return 0;
  }
  const int height = config->imageHeight;
  s->cLst = *config;
  s->gScaleDownX = scaled;
  s->gScaleDownY = 0;
  if (width != s->imageWidth || height != s->imageHeight || s->imU8[0] == NULL) {
    FreePlanes(s);
    s->imageWidth = width;
    s->imageHeight = height;
    s->imageSize = width * height;
    if (AllocatePlanes(s) != 0) {
      s->active = 0;
      s->imageWidth = 0;
      s->imageHeight = 0;
      s->imageSize = 0;
      return -1;
    }
  }
  AOInitAlgo(s);
  s->active = 1;
  s->cLst.frameRate = s->cLst.frameRate < 0 ? 0 : (s->cLst.frameRate / 1000) >> 1;
  const int bits = s->cLst.senstbl.bgUB - 5;
  if (bits < 1 || bits > 16) {
    /* A set without a usable bgUB would shift by a negative or overlong
     * count. */
    printf("AO bgUB %d gives no usable background precision, using %d bits\n",
           s->cLst.senstbl.bgUB, kDefaultBgBits);
    s->cLst.bgBits = kDefaultBgBits;
  } else {
    s->cLst.bgBits = bits;
  }
  ShowAOConfig(s);
  return 0;
}

int AbandonedObject_control(AbandonedObjectHandle handle, int request, void* params, int size) {
  if (handle == NULL || handle->config == NULL) {
    return -1;
  }
  AOConfig* s = handle->config;
  switch (request) {
    case PA_SET_CONFIG:
      if (size != (int)sizeof(ConfigList)) {
        return -1;
      }
      return params == NULL ? 0 : SetConfig(s, (const ConfigList*)params);
    case PA_GET_CONFIG:
      if (size != (int)sizeof(ConfigList)) {
        return -1;
      }
      if (params != NULL) {
        memcpy(params, &s->cLst, sizeof(ConfigList));
      }
      return 0;
    case PA_SET_ZONES:
      if (size != (int)sizeof(SharedROI) || params == NULL) {
        return -1;
      }
      if (!s->active) {
        memcpy(s->zone, ((const SharedROI*)params)->zone, sizeof(s->zone));
        return 0;
      }
      AOSetExcludeZones(s, ((const SharedROI*)params)->zone);
      return 0;
    case PA_GET_ZONES:
      return 0;
    case PA_SET_WINDOWBLANKING:
      /* From the window-blanking watcher's thread: only an atomic request. */
      __atomic_store_n(&s->rebuildRequest, 1, __ATOMIC_RELEASE);
      return 0;
    case PA_RESET_BACKGROUND:
      s->cLst.senstbl.bgBuild = 1;
      return 0;
    default:
      return 0;
  }
}

/* Rows of the working width; a halved width takes every second pixel and
 * every second Cb/Cr pair, so nothing is written past a plane. */
void AOAlgorithmPreProcess(AOConfig* s, const uint8_t* frame) {
  const int src_width = s->cLst.imageWidth;
  const int height = s->imageHeight;
  const int width = s->imageWidth;
  const uint8_t* chroma = frame + (size_t)src_width * (size_t)s->cLst.imageHeight;
  for (int r = 0; r < height; ++r) {
    const uint8_t* src = frame + (size_t)r * (size_t)src_width;
    uint8_t* dst = s->imU8[IMAGE_Y] + (size_t)r * (size_t)width;
    if (s->gScaleDownX) {
      for (int x = 0; x < width; ++x) {
        dst[x] = src[2 * x];
      }
    } else {
      memcpy(dst, src, (size_t)width);
    }
  }
  for (int r = 0; r < height / 2; ++r) {
    const uint8_t* src = chroma + (size_t)r * (size_t)src_width;
    uint8_t* dst = s->imU8[IMAGE_U] + (size_t)r * (size_t)width;
    if (s->gScaleDownX) {
      for (int p = 0; p < width / 2; ++p) {
        dst[2 * p] = src[4 * p];
        dst[2 * p + 1] = src[4 * p + 1];
      }
    } else {
      memcpy(dst, src, (size_t)width);
    }
  }
}

void AOPolygonToMask2(const Point* points, int count, int zoneIndex, uint32_t* mask, int width,
                      int height) {
  if (zoneIndex < 0 || zoneIndex >= 32) {
    return;
  }
  const uint32_t bit = 1u << zoneIndex;
  const size_t size = (size_t)width * (size_t)height;
  for (size_t p = 0; p < size; ++p) {
    mask[p] &= ~bit;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int inside = 0;
      for (int k = 0, p = count - 1; k < count; p = k++) {
        const int yk = points[k].y;
        const int yp = points[p].y;
        if ((yk < y && y <= yp) || (yp < y && y <= yk)) {
          const float cross = (float)points[k].x + ((float)y - (float)yk) /
                                                       ((float)yp - (float)yk) *
                                                       ((float)points[p].x - (float)points[k].x);
          if (cross < (float)x) {
            inside = !inside;
          }
        }
      }
      if (inside) {
        mask[(size_t)y * (size_t)width + (size_t)x] |= bit;
      }
    }
  }
}

static int Vertices(const ROI* z) { return Clamp(z->nvertices, 0, AO_MAX_VERTICES); }

void AOConvertZoneToMap(AOConfig* s) {
  const size_t size = (size_t)s->imageSize;
  uint8_t* roi = s->imU8[IMAGE_ROI];
  uint8_t* region = s->imU8[IMAGE_REGION];
  uint32_t* mask = s->imInt[IMAGE_REGIONMASK32];
  memset(roi, 255, size);
  memset(region, 0, size);
  memset(mask, 0, size * 4);
  for (int z = 0; z < AO_MAX_ZONES; ++z) {
    if (s->zone[z].enable && s->zone[z].boxMode == 0) {
      AOPolygonToMask2(s->zone[z].vertices, Vertices(&s->zone[z]), z, mask, s->imageWidth,
                       s->imageHeight);
      for (size_t p = 0; p < size; ++p) {
        region[p] = mask[p] != 0 ? 255 : 0;
      }
    }
  }
  for (int z = 0; z < AO_MAX_ZONES; ++z) {
    if (s->zone[z].enable && s->zone[z].boxMode == 1) {
      AOPolygonToMask2(s->zone[z].vertices, Vertices(&s->zone[z]), z, mask, s->imageWidth,
                       s->imageHeight);
      const uint32_t bit = 1u << z;
      for (size_t p = 0; p < size; ++p) {
        if (mask[p] & bit) {
          region[p] = 128;
          roi[p] = 0;
        }
      }
    }
  }
}

void ShowAOZones(const ROI* zones) {
  for (int i = 0; i < AO_MAX_ZONES; ++i) {
    const ROI* z = &zones[i];
    if (z->id < 0) {
      continue;
    }
    printf("--------------- Zone: # %d ------------------\n", i);
    printf("   id              = %d\n", z->id);
    printf("   enable          = %d\n", z->enable);
    printf("   boxMode         = %d\n", z->boxMode);
    printf("   alarm           = %d\n", z->alarm);
    printf("   violation       = %d\n", z->violation);
    printf("   violationFrames = %d\n", z->violationFrames);
    printf("   count           = %d\n", z->count);
    printf("   Rect Left=%d, Right=%d, Top=%d, Bottom=%d\n", z->rect.left, z->rect.right,
           z->rect.top, z->rect.bottom);
    printf("   dir             = %d\n", z->dir);
    printf("   line            = %d\n", z->line);
    printf("   minDistance     = %d\n", z->minDistance);
    printf("   dwellTime       = %d\n", z->dwelltime);
    printf("   dwellFrame      = %d\n", z->dwellframes);
    printf("   stay            = %d\n", z->stay);
    printf("   nvertices       = %d\n", z->nvertices);
    if (z->nvertices >= 1 && z->nvertices <= AO_MAX_VERTICES) {
      printf("      ");
      for (int v = 0; v < z->nvertices; ++v) {
        printf("(%d, %d) ", z->vertices[v].x, z->vertices[v].y);
      }
      printf("\n");
    }
  }
  printf("----------------------------------------\n");
}

void AOSetExcludeZones(AOConfig* s, const ROI* zones) {
  memcpy(s->zone, zones, sizeof(s->zone));
  AOConvertZoneToMap(s);
  ShowAOZones(s->zone);
}

void AOOutputEvent(AOConfig* s, int type) {
  if (type == ABANDONEDOBJECT_EVENT_RESETBACKGROUND) {
    printf("AO BUILD_BACKGROUND_BEGIN \n");
  } else if (type == ABANDONEDOBJECT_EVENT_RESETBACKGROUND_END) {
    printf("AO BUILD_BACKGROUND_END \n");
  }
  OutData* out = s->pAlgOutData;
  if (out == NULL || out->numMetadataEvents < 0 || out->numMetadataEvents >= AO_MAX_OUT_EVENTS) {
    return;
  }
  out->events[out->numMetadataEvents].eventType = type;
  out->numMetadataEvents += 1;
}

static void StartBuild(AOConfig* s) {
  const size_t size = (size_t)s->imageSize;
  s->cLst.senstbl.bgBuild = 0;
  s->bgBuilding = 1;
  s->bgStartTime = (int32_t)s->timeStampMsec;
  for (int i = INT_LBGYPMT; i < INT_IMAGE_INDEX_MAX; ++i) {
    memset(s->imInt[i], 0, size * 4);
  }
  for (int k = 0; k < AO_LAYERS; ++k) {
    memset(s->mb[k], 0, (size_t)BlockCount(s) * sizeof(MB));
  }
  memset(s->imU8[IMAGE_SMOTION], 0, size);
  memset(s->imU8[IMAGE_LMOTION], 0, size);
  memset(s->imU8[IMAGE_MERGE], 0, size);
  memset(s->imU8[IMAGE_LBGY], 0, size);
  memset(s->imU8[IMAGE_BGY], 0, size);
  /* The background model stops the process on a threshold outside 0..255 or
   * a deviation floor of 128 or more: a configuration never gets there. */
  StartBackgroundBuilding(&s->bgConfig, s->cLst.senstbl.bgLearn, s->timeStampMsec,
                          Clamp(s->cLst.sensitivity, 0, 255), Clamp(s->cLst.senstbl.minVar, 0, 127),
                          2, s->cLst.bgBits, 30);
  AOOutputEvent(s, ABANDONEDOBJECT_EVENT_RESETBACKGROUND);
  s->nFrame = 0;
}

static void FinishBuild(AOConfig* s) {
  const uint32_t elapsed = s->timeStampMsec - (uint32_t)s->bgStartTime;
  AlgGmmToBackgroundLongterm(s->imU8[IMAGE_BGY], s->imU8[IMAGE_LBGY], s->imInt[INT_LBGYPMT],
                             s->imageSize, s->bgConfig.bgBits);
  AOOutputEvent(s, ABANDONEDOBJECT_EVENT_RESETBACKGROUND_END);
  if (s->cLst.frameRate == 0) {
    const float denominator = (float)((int64_t)s->cLst.skipFrame + 1) * (float)elapsed;
    float q = denominator > 0.0f ? (float)(s->nFrame + 1) * 1000.0f / denominator : 0.0f;
    if (q > 100000.0f || q < 0.0f) {
      q = q < 0.0f ? 0.0f : 100000.0f;
    }
    s->cLst.frameRate = (int)floorf(q + 0.5f);
    printf("AO framerate from alg calculation= %d %.2f\n", s->cLst.frameRate, (double)q);
  }
  s->bgBuilding = 0;
}

static void StayCounting(AOConfig* s) {
  const int size = s->imageSize;
  const int slice = size / kSlices;
  const int begin = s->bgUpdateMotionNum * slice;
  const int end = s->bgUpdateMotionNum == kSlices - 1 ? size : begin + slice;
  const uint8_t* y = s->imU8[IMAGE_Y];
  uint8_t* fgy = s->imU8[IMAGE_FGY];
  uint8_t* lbgy = s->imU8[IMAGE_LBGY];
  uint8_t* lmotion = s->imU8[IMAGE_LMOTION];
  uint32_t* lbgys = s->imInt[INT_LBGYPMT];
  uint32_t* count = s->imInt[INT_MCOUNT];
  const int64_t limit = (int64_t)s->cLst.frameRate * (int64_t)s->cLst.senstbl.lStay;
  const int bits = s->cLst.bgBits;
  for (int p = begin; p < end; ++p) {
    if (lmotion[p] != 0 && abs((int)y[p] - (int)fgy[p]) <= 10) {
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
  s->bgUpdateMotionNum = (s->bgUpdateMotionNum + 1) % kSlices;
}

int AOBackgroundMotionSegmentation(AOConfig* s) {
  if (__atomic_exchange_n(&s->rebuildRequest, 0, __ATOMIC_ACQ_REL) != 0) {
    s->cLst.senstbl.bgBuild = 1;
  }
  if (s->cLst.senstbl.bgBuild == 1) {
    StartBuild(s);
  }
  if (s->bgBuilding == 1) {
    if (IsBackgroundReady(&s->bgConfig, s->imU8[IMAGE_Y], s->imU8[IMAGE_BGY], s->timeStampMsec)) {
      FinishBuild(s);
    }
    return 0;
  }
  GetMotionWithUpdate(s->imU8[IMAGE_Y], s->imU8[IMAGE_BGY], s->imU8[IMAGE_ROI],
                      s->imU8[IMAGE_SMOTION], s->imU8[IMAGE_BIGOBJ], &s->bgConfig);
  GetLongTermMotionWithUpdate(s->imU8[IMAGE_Y], s->imU8[IMAGE_LBGY], s->imInt[INT_LBGYPMT],
                              s->imU8[IMAGE_LMOTION], s->imU8[IMAGE_ROI], s->imageSize, 2, kSlices,
                              Clamp(s->cLst.sensitivity, 0, 255), s->bgConfig.bgBits,
                              &s->bgMotionSegNum, &s->imgBuildBgCIFLongTermNum);
  StayCounting(s);
  return 1;
}

void AOResetDwellImage(AOConfig* s) {
  const size_t size = (size_t)s->imageSize;
  memcpy(s->imU8[IMAGE_DWELL], s->imU8[IMAGE_BGY], size);
  memset(s->imU8[IMAGE_DWELLMOTION], 0, size);
  memset(s->imU8[IMAGE_BIGOBJ], 0, size);
  memset(s->imU8[IMAGE_DWELLMOTION_LT], 0, size);
}

int AbandonedObject_process(AbandonedObjectHandle handle, const ImageBuffer* image, OutData* out,
                            AlgDataBuffer* quad) {
  if (handle == NULL || handle->config == NULL || image == NULL || out == NULL || quad == NULL ||
      image->physAddr == 0) {
    return -1;
  }
  AOConfig* s = handle->config;
  if (!s->active) {
    return -1;
  }
  int64_t period = (int64_t)s->cLst.skipFrame + 1;
  if (period < 2) {
    period = 2;
  }
  quad->usedSize = 0;
  out->numMetadataEvents = 0;
  const int64_t r = (int64_t)(s->nFrame % (uint64_t)period);
  if (r == 0) {
    s->pAlgOutData = out;
    s->timeStampSec = image->tv_sec;
    s->timeStampMsec = image->tv_sec * 1000u + image->tv_usec / 1000u;
    AOAlgorithmPreProcess(s, (const uint8_t*)image->physAddr);
    s->bValidBackground = AOBackgroundMotionSegmentation(s);
    AOResetDwellImage(s);
  } else if (r == 1) {
    s->pAlgOutData = out;
    if (s->bValidBackground == 1) {
      AOMacroblockProcess(s);
      AOExtractObjectFromImage(s);
      AOObjectMergeBlobs(s);
      AOObjectRemoveBlobs(s);
      AOSmallmoveLongterm(s);
      AOUpdateObjectFromMacroBlock(s);
      AOUpdateMergeObjectFromImage(s);
      const int events = out->numMetadataEvents;
      MetadataEvent kept[AO_MAX_OUT_EVENTS];
      memcpy(kept, out->events, sizeof kept);
      memset(out, 0, sizeof(*out));
      out->numMetadataEvents = events;
      memcpy(out->events, kept, sizeof kept);
      AOOutputSharedData(s);
    }
    if (s->cLst.generateQuadImage != 0 && quad->phyAddr != 0 &&
        (uint32_t)s->imageSize <= quad->bufSize) {
      AOAlgorithmPostProcess(s, (uint8_t*)quad->phyAddr, quad->bufSize);
      quad->usedSize = (uint32_t)s->imageSize;
    }
  }
  s->nFrame += 1;
  return 0;
}
