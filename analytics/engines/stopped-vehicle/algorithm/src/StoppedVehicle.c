/* The stopped vehicle detection core: entry points, working memory, frame
 * cycle, exclude-zone masks, output record and diagnostics. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "stoppedvehicle/StoppedVehicleCore.h"

enum { kMaxConfiguredWidth = 1280, kMaxConfiguredHeight = 480, kHalvedAbove = 640 };

static void FreePlanes(SVConfig* s) {
  for (int i = 0; i < IMAGE_INDEX_MAX; ++i) {
    free(s->imU8[i]);
    s->imU8[i] = NULL;
  }
  for (int i = 0; i < INT_IMAGE_INDEX_MAX; ++i) {
    free(s->imInt[i]);
    s->imInt[i] = NULL;
  }
  for (int i = 0; i < SV_LAYERS; ++i) {
    free(s->mb[i]);
    s->mb[i] = NULL;
  }
  AlgBackgroundDeallo(&s->bgConfig);
}

static int BlockCount(const SVConfig* s) { return (s->imageWidth / 8) * (s->imageHeight / 8); }

/* 0 when every plane is there, else -1 with nothing left allocated. */
static int AllocatePlanes(SVConfig* s) {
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
  for (int i = 0; i < SV_LAYERS; ++i) {
    s->mb[i] = (MB*)malloc((blocks ? blocks : 1) * sizeof(MB));
    ok = ok && s->mb[i] != NULL;
  }
  const int bg_bytes = ok ? AlgBackgroundAllo(s->imageWidth, s->imageHeight, &s->bgConfig) : 0;
  if (!ok || bg_bytes == 0) {
    FreePlanes(s);
    return -1;
  }
  printf("Total memory allocated for algorithm:%d\n",
         58 * s->imageSize + 8 + 72 * BlockCount(s) + bg_bytes);
  return 0;
}

void AlgorithmInit(SVConfig* state) { memset(state, 0, sizeof(*state)); }

int InitSVMemory(SVConfig* s) {
  const size_t size = (size_t)s->imageSize;
  for (int i = 0; i < IMAGE_INDEX_MAX; ++i) {
    memset(s->imU8[i], 0, size);
  }
  memset(s->imU8[IMAGE_ROI], 255, size);
  for (int i = 0; i < INT_IMAGE_INDEX_MAX; ++i) {
    memset(s->imInt[i], 0, size * 4);
  }
  for (int i = 0; i < SV_LAYERS; ++i) {
    memset(s->mb[i], 0, (size_t)BlockCount(s) * sizeof(MB));
  }
  memset(s->oLst, 0, sizeof(s->oLst));
  GenerateColorClusterQuantizationTables(s);
  return 0;
}

void FreeMemory(SVConfig* state) { FreePlanes(state); }

StoppedVehicleHandle StoppedVehicle_create(const StoppedVehicleStaticParameters* params) {
  StoppedVehicleHandle handle = (StoppedVehicleHandle)calloc(1, sizeof(*handle));
  if (handle == NULL) {
    return NULL;
  }
  handle->config = (SVConfig*)malloc(sizeof(SVConfig));
  if (handle->config == NULL) {
    free(handle);
    return NULL;
  }
  if (params != NULL) {
    handle->maxWidth = params->imageWidth;
    handle->maxHeight = params->imageHeight;
  }
  AlgorithmInit(handle->config);
  return handle;
}

int StoppedVehicle_delete(StoppedVehicleHandle handle) {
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

static void SetMergeGaps(ConfigList* c) {
  static const int kX[] = {0, 0, 0, 1, 1, 2, 2, 3};
  static const int kY[] = {0, 0, 1, 1, 1, 1, 2, 3};
  const int s = c->sensitivity;
  if (s >= 0 && s <= 7) {
    c->senstbl.mergX = kX[s];
    c->senstbl.mergY = kY[s];
  } else {
    c->senstbl.mergX = 4;
    c->senstbl.mergY = 5;
  }
}

static int SetConfig(SVConfig* s, const ConfigList* config) {
  if (config->imageWidth < 1 || config->imageWidth > kMaxConfiguredWidth ||
      config->imageHeight > kMaxConfiguredHeight || config->imageHeight < 1) {
    return 0;
  }
  int width = config->imageWidth;
  int scaled = 0;
  if (width > kHalvedAbove) {
    width >>= 1;
    scaled = 1;
  }
  width &= ~7;
  /* Planes narrower than one block hold nothing to analyse. */
  if (width < 8) {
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
  InitSVMemory(s);
  s->active = 1;
  /* An unknown (negative) rate is measured at the background build. */
  s->cLst.frameRate = s->cLst.frameRate < 0 ? 0 : (s->cLst.frameRate / 1000) >> 1;
  SetMergeGaps(&s->cLst);
  ShowSVConfig(&s->cLst);
  s->cLst.bgBits = 11;
  return 0;
}

int StoppedVehicle_control(StoppedVehicleHandle handle, int request, void* params, int size) {
  if (handle == NULL || handle->config == NULL) {
    return -1;
  }
  SVConfig* s = handle->config;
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
        /* No masks to draw into yet; the zones are kept for the record. */
        memcpy(s->zone, ((const SharedROI*)params)->zone, sizeof(s->zone));
        return 0;
      }
      return SetExcludeZones(s, (const SharedROI*)params);
    case PA_GET_ZONES:
      return 0;
    case PA_SET_WINDOWBLANKING:
      /* May come from the window-blanking watcher's thread, outside the
       * caller's lock: only an atomic request that the next background
       * step takes. */
      __atomic_store_n(&s->rebuildRequest, 1, __ATOMIC_RELEASE);
      return 0;
    case PA_RESET_BACKGROUND:
      s->cLst.senstbl.bgBuild = 1;
      return 0;
    default:
      return 0;
  }
}

/* Copies the working part of the frame: each row gives the working width of
 * luma and of Cb/Cr pairs; a halved width takes every second pixel and every
 * second pair, so positions stay right and nothing is written past a plane. */
void AlgorithmPreProcess(SVConfig* s, const uint8_t* frame) {
  const int src_width = s->cLst.imageWidth;
  const int height = s->imageHeight;
  const int width = s->imageWidth;
  const uint8_t* chroma = frame + (size_t)src_width * (size_t)s->cLst.imageHeight;
  uint8_t* y = s->imU8[IMAGE_Y];
  uint8_t* uv = s->imU8[IMAGE_U];
  for (int r = 0; r < height; ++r) {
    const uint8_t* src = frame + (size_t)r * (size_t)src_width;
    uint8_t* dst = y + (size_t)r * (size_t)width;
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
    uint8_t* dst = uv + (size_t)r * (size_t)width;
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

void AlgorithmProcess(SVConfig* s, int first) {
  if (first) {
    s->bgReady = BackgroundMotionSegmentation(s);
    ResetDwellImage(s->imU8, s->imInt, &s->cLst, s->imageSize);
    return;
  }
  if (!s->bgReady) {
    return;
  }
  const uint32_t now = s->timeStampSec;
  ProcessMacroBlock(s->imU8, s->imInt, &s->cLst, now, s->mb, s);
  ExtractObjectFromImage(s->imU8, s->oLst, &s->cLst, s->imageWidth, s->imageHeight,
                         s->imageSize);
  ObjectMergeBlobs(s->oLst, &s->cLst, s->imU8[IMAGE_LABEL], s->imageWidth);
  ObjectRemoveBlobs(s->oLst, &s->cLst, s->imageHeight);
  UpdateObjectFromMacroBlock(s->oLst, &s->cLst, s->imU8, s->imInt, s->mb, now, s->imageWidth, s,
                             s->bgConfig.bgIntImage[kIntBGYPmt]);
  if (s->pAlgOutData != NULL) {
    memset(s->pAlgOutData, 0, sizeof(OutData));
    SVOutputSharedData(s);
  }
}

void AlgorithmPostProcess(SVConfig* s, uint8_t* buffer, int width, int height, int size) {
  memset(buffer, 128, (size_t)8 * (size_t)width * (size_t)height);
  SVDDisplay(buffer, s->oLst, s->zone, s->imU8, width, height, size, 1);
}

int StoppedVehicle_process(StoppedVehicleHandle handle, const ImageBuffer* image, OutData* out,
                           AlgDataBuffer* quad) {
  if (handle == NULL || handle->config == NULL || image == NULL || out == NULL || quad == NULL ||
      image->physAddr == 0) {
    return -1;
  }
  SVConfig* s = handle->config;
  if (!s->active) {
    return -1;
  }
  int64_t cycle = (int64_t)s->cLst.skipFrame + 1;
  if (cycle < 2) {
    cycle = 2;
  }
  quad->usedSize = 0;
  s->pAlgOutData = out;
  out->numMetadataEvents = 0;
  const int64_t phase = (int64_t)((uint32_t)s->nFrame % (uint64_t)cycle);
  if (phase == 0) {
    s->timeStampSec = image->tv_sec;
    s->timeStampMsec = image->tv_sec * 1000u + image->tv_usec / 1000u;
    AlgorithmPreProcess(s, (const uint8_t*)image->physAddr);
    AlgorithmProcess(s, 1);
  } else if (phase == 1) {
    AlgorithmProcess(s, 0);
    if (s->cLst.generateQuadImage != 0 && quad->phyAddr != 0 &&
        8u * (uint32_t)s->imageSize <= quad->bufSize) {
      AlgorithmPostProcess(s, (uint8_t*)quad->phyAddr, s->imageWidth, s->imageHeight,
                           s->imageSize);
      quad->usedSize = (uint32_t)s->imageSize;
    }
  }
  s->nFrame += 1;
  return 0;
}

void PolygonToMask2(const Point* points, int count, int zoneIndex, uint32_t* mask, int width,
                    int height) {
  if (zoneIndex < 0 || zoneIndex >= 32) {
    return;
  }
  const uint32_t bit = 1u << zoneIndex;
  const size_t size = (size_t)width * (size_t)height;
  for (size_t p = 0; p < size; ++p) {
    mask[p] &= ~bit;
  }
  if (count < 1) {
    return;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int inside = 0;
      for (int i = 0, j = count - 1; i < count; j = i++) {
        const int yi = points[i].y;
        const int yj = points[j].y;
        if ((yi >= y) != (yj >= y)) {
          const float cross = (float)points[i].x + ((float)y - (float)yi) /
                                                       ((float)yj - (float)yi) *
                                                       ((float)points[j].x - (float)points[i].x);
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

int SetExcludeZones(SVConfig* s, const SharedROI* zones) {
  memcpy(s->zone, zones->zone, sizeof(s->zone));
  const size_t size = (size_t)s->imageSize;
  uint32_t* mask = s->imInt[IMAGE_REGIONMASK32];
  uint8_t* roi = s->imU8[IMAGE_ROI];
  memset(roi, 255, size);
  memset(mask, 0, size * 4);
  for (int i = 0; i < SV_MAX_ZONES; ++i) {
    const ROI* z = &s->zone[i];
    if (z->enable && z->boxMode == 0) {
      const int n = z->nvertices < 0 ? 0 : (z->nvertices > 6 ? 6 : z->nvertices);
      PolygonToMask2(z->vertices, n, i, mask, s->imageWidth, s->imageHeight);
    }
  }
  for (int i = 0; i < SV_MAX_ZONES; ++i) {
    const ROI* z = &s->zone[i];
    if (z->enable && z->boxMode == 1) {
      const int n = z->nvertices < 0 ? 0 : (z->nvertices > 6 ? 6 : z->nvertices);
      PolygonToMask2(z->vertices, n, i, mask, s->imageWidth, s->imageHeight);
      const uint32_t bit = 1u << i;
      for (size_t p = 0; p < size; ++p) {
        if (mask[p] & bit) {
          roi[p] = 0;
        }
      }
    }
  }
  int smallest = 0;
  int largest = 0;
  for (int i = 0; i < SV_MAX_ZONES; ++i) {
    const int d = s->zone[i].dwelltime;
    if (d != 0 && (smallest == 0 || d < smallest)) {
      smallest = d;
    }
    if (d > largest) {
      largest = d;
    }
  }
  s->minDwelltime = smallest == 0 ? 5 : (smallest < 4 ? 4 : smallest);
  const int64_t stay = 20 * (int64_t)largest;
  s->cLst.senstbl.lStay = stay < 900 ? 900 : (stay > INT32_MAX ? INT32_MAX : (int32_t)stay);
  ShowSVZones(s->zone);
  return 0;
}

static int NewIdentity(SVConfig* s) {
  s->exId = (s->exId + 1) % 1024;
  if (s->exId == 0) {
    s->exId = 1;
  }
  return s->exId;
}

static int Min(int a, int b) { return a < b ? a : b; }
static int Max(int a, int b) { return a > b ? a : b; }

void SVOutputSharedData(SVConfig* s) {
  OutData* out = s->pAlgOutData;
  if (out == NULL) {
    return;
  }
  int n = 0;
  if (s->oLst[0].xc >= 1) {
    const int prev_count = Min(Max(s->prevNumMetadataObjs, 0), SV_MAX_OUT_OBJECTS);
    for (int p = 0; p < prev_count; ++p) {
      s->prevObjects[p].assigned = 0;
      s->prevObjects[p].area = 0;
    }
    const int w = s->imageWidth;
    const int h = s->imageHeight;
    for (int i = 1; i < SV_MAX_OBJECTS && n < SV_MAX_OUT_OBJECTS; ++i) {
      const Object* o = &s->oLst[i];
      if (o->m < 1) {
        continue;
      }
      MetadataObject* mo = &out->objects[n];
      memset(mo, 0, sizeof(*mo));
      mo->left = o->x1 * 10000 / w;
      mo->right = o->x2 * 10000 / w;
      mo->top = o->y1 * 10000 / h;
      mo->bottom = o->y2 * 10000 / h;
      mo->xc = (mo->left + mo->right) / 2;
      mo->yc = (mo->top + mo->bottom) / 2;
      int best = -1;
      int best_area = 0;
      for (int p = 0; p < prev_count; ++p) {
        const MetadataObject* po = &s->prevObjects[p].object;
        const int ow = Min(mo->right, po->right) + 1 - Max(mo->left, po->left);
        const int oh = Min(mo->bottom, po->bottom) + 1 - Max(mo->top, po->top);
        if (ow > 0 && oh > 0 && ow * oh > best_area) {
          best_area = ow * oh;
          best = p;
        }
      }
      if (best < 0 || s->prevObjects[best].object.id == -1) {
        mo->id = NewIdentity(s);
      } else {
        PrevMetadataObject* prev = &s->prevObjects[best];
        if (!prev->assigned) {
          mo->id = prev->object.id;
          prev->assigned = 1;
          prev->area = best_area;
          prev->objIndex = n;
        } else if (prev->area >= best_area) {
          mo->id = NewIdentity(s);
        } else {
          out->objects[prev->objIndex].id = NewIdentity(s);
          mo->id = prev->object.id;
          prev->area = best_area;
          prev->objIndex = n;
        }
      }
      mo->status = o->status;
      mo->mass = o->m;
      mo->nColorPattern = 1;
      StoppedVehicleGetColorPattern(o, &mo->colorPattern[0], kSVColorPatternWhole, s);
      int clusters = 0;
      StoppedVehicleGetColorClusters(o, mo->colorCluster, &clusters, s);
      mo->nColorCluster = clusters;
      ++n;
    }
    out->numMetadataObjs = n;
  }
  if (n > 0) {
    s->prevNumMetadataObjs = n;
    for (int i = 0; i < n; ++i) {
      memset(&s->prevObjects[i], 0, sizeof(s->prevObjects[i]));
      s->prevObjects[i].object = out->objects[i];
    }
  }
  out->stayDetectionTime = s->cLst.senstbl.delayTime;
}

static void ConfigItem(int number, const char* label, int value) {
  printf(" %2d %-11s: %6d %c", number, label, value, (number % 2) ? '\n' : '\t');
}

void ShowSVConfig(const ConfigList* c) {
  const ParametersTbl* t = &c->senstbl;
  printf("ShowSVConfig\n");
  ConfigItem(1, "fov", c->fov);
  ConfigItem(2, "maxS", c->maxS);
  ConfigItem(3, "maxH", c->maxH);
  ConfigItem(4, "minS", c->minS);
  ConfigItem(5, "frameRate", c->frameRate);
  printf(" %2d generateQuadImage : %6d %c", 6, c->generateQuadImage, '\t');
  ConfigItem(7, "agc", t->agc);
  ConfigItem(8, "bgLearn", t->bgLearn);
  ConfigItem(9, "bgBuild", t->bgBuild);
  ConfigItem(10, "bgUB", t->bgUB);
  ConfigItem(11, "blockMatch", t->blockMatch);
  ConfigItem(12, "colorSens", t->colorSens);
  ConfigItem(13, "corr", t->corr);
  ConfigItem(14, "lStay", t->lStay);
  ConfigItem(15, "minY", c->minY);
  ConfigItem(16, "mergX", t->mergX);
  ConfigItem(17, "mergY", t->mergY);
  ConfigItem(18, "minVar", t->minVar);
  ConfigItem(19, "mPerc", t->mPerc);
  ConfigItem(20, "sens", c->sensitivity);
  ConfigItem(21, "sad", t->sad);
  const CALIBRATION_PARAMETERS* p = &c->caliParams;
  printf("\n\nCalibration Parameters\n");
  printf("minObjPoint1 (%3d, %3d)\n", p->minObjPoint[0].x, p->minObjPoint[0].y);
  printf("minObjPoint2 (%3d, %3d)\n", p->minObjPoint[1].x, p->minObjPoint[1].y);
  printf("maxObjPoint1 (%3d, %3d)\n", p->maxObjPoint[0].x, p->maxObjPoint[0].y);
  printf("maxObjPoint2 (%3d, %3d)\n", p->maxObjPoint[1].x, p->maxObjPoint[1].y);
  printf("nearWidthPoint1 (%3d, %3d)\n", p->nearWidthPoint[0].x, p->nearWidthPoint[0].y);
  printf("nearWidthPoint2 (%3d, %3d)\n", p->nearWidthPoint[1].x, p->nearWidthPoint[1].y);
  printf("farWidthPoint1  (%3d, %3d)\n", p->farWidthPoint[0].x, p->farWidthPoint[0].y);
  printf("farWidthPoint2  (%3d, %3d)\n", p->farWidthPoint[1].x, p->farWidthPoint[1].y);
  printf("obj1SizePoint1  (%3d, %3d)\n", p->obj1SizePoint[0].x, p->obj1SizePoint[0].y);
  printf("obj1SizePoint2  (%3d, %3d)\n", p->obj1SizePoint[1].x, p->obj1SizePoint[1].y);
  printf("obj2SizePoint1  (%3d, %3d)\n", p->obj2SizePoint[0].x, p->obj2SizePoint[0].y);
  printf("obj2SizePoint2  (%3d, %3d)\n", p->obj2SizePoint[1].x, p->obj2SizePoint[1].y);
  printf("obj3SizePoint1  (%3d, %3d)\n", p->obj3SizePoint[0].x, p->obj3SizePoint[0].y);
  printf("obj3SizePoint2  (%3d, %3d)\n", p->obj3SizePoint[1].x, p->obj3SizePoint[1].y);
  printf(" \n");
}

void ShowSVZones(const ROI* zones) {
  for (int i = 0; i < SV_MAX_ZONES; ++i) {
    const ROI* z = &zones[i];
    if (!z->enable) {
      continue;
    }
    printf("------ Zone: # %d (only enabled zones) ----\n", i);
    printf("id             = %d\n", z->id);
    printf("enable         = %d\n", z->enable);
    printf("boxMode        = %d\n", z->boxMode);
    printf("alarm          = %d\n", z->alarm);
    printf("violation      = %d\n", z->violation);
    printf("violationFrames= %d\n", z->violationFrames);
    printf("count          = %d\n", z->count);
    printf("Rect Left=%d, Right=%d, Top=%d, Bottom=%d\n", z->rect.left, z->rect.right,
           z->rect.top, z->rect.bottom);
    printf("dir            = %d\n", z->dir);
    printf("line           = %d\n", z->line);
    printf("maxsad         = %d\n", z->maxsad);
    printf("minDistance    = %d\n", z->minDistance);
    printf("dwellTime      = %d\n", z->dwelltime);
    printf("dwellFrames    = %d\n", z->dwellframes);
    printf("stay           = %d\n", z->stay);
    printf("nvertices      = %d\n", z->nvertices);
    if (z->nvertices >= 1 && z->nvertices <= 5) {
      for (int v = 0; v < z->nvertices; ++v) {
        printf("\t(%d,%d)\n", z->vertices[v].x, z->vertices[v].y);
      }
    }
  }
  printf("-------------------------------------------\n");
}

void PrintObjectList(const SVConfig* s, const Object* list, const char* name) {
  if (list[0].xc < 1) {
    return;
  }
  printf("name= %s frm= %d numobjs= %d\n", name, s->nFrame, list[0].xc);
  for (int i = 1; i < SV_MAX_OBJECTS; ++i) {
    const Object* o = &list[i];
    if (o->m == 0) {
      continue;
    }
    printf("%s frm= %d i= %d m= %d size= %d coor= %dx%d %dx%d status= %d id= %d\n", name,
           s->nFrame, i, o->m, o->szBB, o->x1, o->y1, o->x2, o->y2, o->status, o->id);
  }
}
