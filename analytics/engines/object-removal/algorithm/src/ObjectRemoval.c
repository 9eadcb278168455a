/* The object removal detection core: configuration, zones, the frame pair
 * cycle, background build and qualification, violations, alarms, output. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "analytics/ImageUtils.h"
#include "objectremoval/ObjectRemovalCore.h"

static size_t PlaneBytes(int size) { return ((size_t)size + 15u) / 16u * 16u; }
static size_t IntPlaneBytes(int size) { return ((size_t)size + 15u) / 16u * 64u; }

ObjectRemovalHandle ObjectRemoval_create(const ObjectRemovalStaticParameters* parameters) {
  if (parameters == NULL) {
    return NULL;
  }
  if (parameters->imageWidth > OR_MAX_WIDTH || parameters->imageHeight > OR_MAX_HEIGHT) {
    printf("Failed to create Object Removal engine: image size is too big.\n");
    return NULL;
  }
  return (ObjectRemovalHandle)calloc(1, sizeof(ObjectRemovalAlg));
}

static void FreePlanes(ObjectRemovalAlg* a) {
  for (int i = 0; i < bImageMax; ++i) {
    free(a->imU8[i]);
    a->imU8[i] = NULL;
  }
  for (int i = 0; i < bIntMax; ++i) {
    free(a->imInt[i]);
    a->imInt[i] = NULL;
  }
  free(a->erosionThreshold);
  a->erosionThreshold = NULL;
  AlgBackgroundDeallo(&a->bgConfig);
  a->configured = 0;
}

int ObjectRemoval_delete(ObjectRemovalHandle handle) {
  if (handle != NULL) {
    FreePlanes(handle);
    free(handle);
  }
  return 0;
}

static void ShowConfig(const ConfigList* c) {
  printf("========== Configure List =============\n");
  printf("Image Width  = %d\n", c->imageWidth);
  printf("Image Height = %d\n", c->imageHeight);
  printf("Frame Rate   = %d\n", c->frameRate);
  printf("Sensitivity  = %d\n", c->sensitivity);
  printf("----------- Sens table -------------\n");
  printf("edgesens\t\t\t= %d\n", c->senstbl.edgesens);
  printf("eerosion\t\t\t= %d\n", c->senstbl.eerosion);
  printf("triggerPerc\t\t\t= %d\n", c->senstbl.triggerPerc);
  printf("stablePerc\t\t\t= %d\n", c->senstbl.stablePerc);
  printf("detectPerc\t\t\t= %d\n", c->senstbl.detectPerc);
  printf("--------- onst Table -------\n");
  printf("quadsImage   = %d\n", c->constbl.generateQuadsImage);
  printf("bgBuild      = %d\n", c->constbl.bgBuild);
  printf("bglearn      = %d\n", c->constbl.bglearn);
  printf("minS         = %d\n", c->constbl.minS);
  printf("smallObject  = %d\n", c->constbl.smallObject);
  printf("mergX        = %d\n", c->constbl.mergX);
  printf("mergY        = %d\n", c->constbl.mergY);
  printf("========= Configure List End ==========\n");
}

static void InitAlgo(ObjectRemovalAlg* a) {
  a->frameCounter = 0;
  for (int i = 0; i < bImageMax; ++i) {
    memset(a->imU8[i], 0, PlaneBytes(a->size));
  }
  for (int i = 0; i < bIntMax; ++i) {
    memset(a->imInt[i], 0, IntPlaneBytes(a->size));
  }
  memset(a->objectList, 0, sizeof(a->objectList));
  /* No previous output yet: a zeroed entry would read as object 0 at (0, 0). */
  memset(a->outObjBak, 0, sizeof(a->outObjBak));
  for (int i = 0; i < OR_MAX_OBJECTS; ++i) {
    a->outObjBak[i].id = -1;
  }
  memset(a->zone, 0, sizeof(a->zone));
  memset(a->zoneStatus, 0, sizeof(a->zoneStatus));
  for (int y = 0; y < a->height; ++y) {
    a->erosionThreshold[y] = 1021;
  }
  a->configList.constbl.bgBuild = 1;
  a->bgStart = 0;
}

static int SetConfig(ObjectRemovalAlg* a, const ConfigList* c) {
  if (c->imageWidth > OR_MAX_WIDTH || c->imageHeight > OR_MAX_HEIGHT) {
    printf("SetConfig, image size exceed the limit %d %d\n\n", c->imageWidth, c->imageHeight);
    return -1;
  }
  const int width = c->imageWidth / 8 * 8;
  const int height = c->imageHeight;
  if (width < 8 || height < 2) {
    printf("SetConfig, image size too small %d %d\n\n", c->imageWidth, c->imageHeight);
    return -1;
  }
  ShowConfig(c);
  FreePlanes(a);
  a->startFlag = 0;
  a->configList = *c;
  a->width = width;
  a->height = height;
  a->size = width * height;
  a->vf.w = width;
  a->vf.h = height;
  a->vf.s = a->size;
  int ok = 1;
  for (int i = 0; i < bImageMax; ++i) {
    a->imU8[i] = (uint8_t*)malloc(PlaneBytes(a->size));
    ok = ok && a->imU8[i] != NULL;
  }
  for (int i = 0; i < bIntMax; ++i) {
    a->imInt[i] = (uint32_t*)malloc(IntPlaneBytes(a->size));
    ok = ok && a->imInt[i] != NULL;
  }
  a->erosionThreshold = (int*)malloc(sizeof(int) * (size_t)height);
  ok = ok && a->erosionThreshold != NULL;
  ok = ok && AlgBackgroundAllo(width, height, &a->bgConfig) != 0;
  if (!ok) {
    FreePlanes(a);
    printf("SetConfig, out of memory\n");
    return -1;
  }
  a->configured = 1;
  InitAlgo(a);
  return 0;
}

static void RoiBoundingBox(ObjectRemovalAlg* a, int z) {
  const ROI* r = &a->zone[z];
  ROIstatus* st = &a->zoneStatus[z];
  st->x1 = st->x2 = r->vertices[0].x;
  st->y1 = st->y2 = r->vertices[0].y;
  for (int k = 1; k < r->nvertices && k < OR_MAX_VERTICES; ++k) {
    const Point p = r->vertices[k];
    st->x1 = p.x < st->x1 ? p.x : st->x1;
    st->x2 = p.x > st->x2 ? p.x : st->x2;
    st->y1 = p.y < st->y1 ? p.y : st->y1;
    st->y2 = p.y > st->y2 ? p.y : st->y2;
  }
}

void ResetZone(ObjectRemovalAlg* a) {
  uint32_t* map = a->imInt[bIntRoiBitMap];
  memset(map, 0, sizeof(uint32_t) * (size_t)a->size);
  for (int z = 0; z < a->numOfZones; ++z) {
    PolygonToMask(a->zone[z].vertices, a->zone[z].nvertices, z, map, a->width, a->height);
  }
  for (int i = 0; i < a->size; ++i) {
    a->imU8[bImageRoiDisplay][i] = map[i] != 0 ? 255 : 0;
  }
  for (int z = 0; z < a->numOfZones; ++z) {
    RoiBoundingBox(a, z);
    printf("zone info= %dx%d %dx%d\n", a->zoneStatus[z].x1, a->zoneStatus[z].y1,
           a->zoneStatus[z].x2, a->zoneStatus[z].y2);
  }
}

static int SetZones(ObjectRemovalAlg* a, const SharedROI* zones) {
  if (!a->configured) {
    return -1;
  }
  int count = 0;
  while (count < OR_MAX_ZONES && zones->zone[count].nvertices >= 3 &&
         zones->zone[count].nvertices <= OR_MAX_VERTICES &&
         zones->zone[count].triggeroffdelay != 0) {
    ++count;
  }
  if (count == 0) {
    return -1;
  }
  a->numOfZones = count;
  memcpy(a->zone, zones->zone, sizeof(a->zone));
  ResetZone(a);
  a->startFlag = 1;
  return 0;
}

int ObjectRemoval_control(ObjectRemovalHandle handle, int cmd, const void* parameters,
                          uint32_t size) {
  if (handle == NULL) {
    return -1;
  }
  switch (cmd) {
    case PA_SET_CONFIG:
      if (size != sizeof(ConfigList) || parameters == NULL) {
        return -1;
      }
      return SetConfig(handle, (const ConfigList*)parameters);
    case PA_SET_ZONES:
      if (size != sizeof(SharedROI) || parameters == NULL) {
        return -1;
      }
      return SetZones(handle, (const SharedROI*)parameters);
    case PA_RESET_BACKGROUND:
      if (handle->configured) {
        ResetZone(handle);
        handle->configList.constbl.bgBuild = 1;
        handle->bgStart = 0;
      }
      return 0;
    default:
      printf("_control, unsupported Data Type %d\n", cmd);
      return -1;
  }
}

/* Gradient of src, then per zone the adaptive threshold and the edge-length
 * filter into dst. */
static void ZoneEdges(ObjectRemovalAlg* a, const uint8_t* src, uint8_t* dst) {
  EdgeGradient(src, a->imU8[bImageGradient], a->width, a->height, a->size);
  for (int z = 0; z < a->numOfZones; ++z) {
    RoiAdaptiveEdge(a, a->imU8[bImageGradient], a->imU8[bImageTe], z);
    RoiEdgeLengthFilter(a, a->imU8[bImageTe], dst, z);
  }
}

/* Runs f(a, z, x, y, p) over the zone's pixels of its box. */
#define FOR_ZONE_PIXELS(a, z, X2LIMIT, BODY)                                      \
  do {                                                                            \
    const ROIstatus* st_ = &(a)->zoneStatus[z];                                   \
    const uint32_t bit_ = 1u << (z);                                              \
    const int bx1_ = st_->x1 < 0 ? 0 : st_->x1;                                   \
    const int by1_ = st_->y1 < 0 ? 0 : st_->y1;                                   \
    const int bx2_ = st_->x2 >= (a)->width ? (a)->width - 1 : (X2LIMIT);          \
    const int by2_ = st_->y2 >= (a)->height ? (a)->height - 1 : st_->y2;          \
    for (int y = by1_; y <= by2_; ++y) {                                          \
      for (int x = bx1_; x <= bx2_; ++x) {                                        \
        const size_t p = (size_t)y * (size_t)(a)->width + (size_t)x;              \
        if (((a)->imInt[bIntRoiBitMap][p] & bit_) == 0) {                         \
          continue;                                                               \
        }                                                                         \
        BODY                                                                      \
      }                                                                           \
    }                                                                             \
  } while (0)

static int RoiFeatureCheck(ObjectRemovalAlg* a, int z) {
  ROIstatus* st = &a->zoneStatus[z];
  int64_t edges = 0;
  int64_t pixels = 0;
  const uint8_t* be = a->imU8[bImageBgEdgeY];
  FOR_ZONE_PIXELS(a, z, st_->x2, {
    ++pixels;
    if (be[p] != 0) {
      ++edges;
    }
  });
  const int64_t density = pixels == 0 ? 0 : edges * 1000 / pixels;
  if (a->configList.senstbl.edgesens > density) {
    st->status = ROI_ERROR;
    return 0;
  }
  if (st->y1 > st->y2) {
    st->bgQualifiedFrameCounter = 0;
    st->status = ROI_ERROR;
    return 0;
  }
  int64_t te = 0, me = 0, ee = 0;
  uint8_t* u = a->imU8[bImageUnstableEdge];
  const uint8_t* fe = a->imU8[bImageEdgeY];
  FOR_ZONE_PIXELS(a, z, st_->x2, {
    if (be[p] != 0 && fe[p] != 0) {
      ++te;
      if (u[p] < 255) ++u[p];
    } else if (be[p] != 0) {
      ++te;
      ++me;
      if (u[p] > 100) --u[p];
    } else if (fe[p] != 0) {
      ++ee;
      if (u[p] > 100) --u[p];
    } else if (u[p] < 255) {
      ++u[p];
    }
  });
  if (te * (100 - (int64_t)a->configList.senstbl.stablePerc) > (me + ee) * 100) {
    st->bgQualifiedFrameCounter += 1;
    if (st->bgQualifiedFrameCounter > 10) {
      st->status = ROI_OK;
      return 1;
    }
    return 0;
  }
  st->bgQualifiedFrameCounter = 0;
  st->status = ROI_ERROR;
  return 0;
}

static void InitBg(ObjectRemovalAlg* a) {
  if (a->bgStart == 0) {
    printf("Background resetting ....\n");
    a->bgStart = 1;
    a->qualifyRounds = 0;
    a->out->algEvent = BUILD_BACKGROUND_BEGIN;
    a->out->numMetadataEvents = 1;
    for (int i = 0; i < bIntMax; ++i) {
      memset(a->imInt[i], 0, IntPlaneBytes(a->size));
    }
    memset(a->objectList, 0, sizeof(a->objectList));
    memset(a->imU8[bImageTb], 0, (size_t)a->size);
    memset(a->imU8[bImageLMotion], 0, (size_t)a->size);
    memset(a->imU8[bImageEMotion], 0, (size_t)a->size);
    memset(a->imU8[bImageBgEdgeY], 0, (size_t)a->size);
    memcpy(a->imU8[bImageBGY], a->imU8[bImageY], (size_t)a->size);
    ResetZone(a);
    for (int z = 0; z < OR_MAX_ZONES; ++z) {
      a->zoneStatus[z].violationTick = 0;
      a->zoneStatus[z].alarmTick = 0;
      a->zoneStatus[z].alarmType = 0;
      a->zoneStatus[z].bgQualifiedFrameCounter = 0;
    }
    StartBackgroundBuilding(&a->bgConfig, a->configList.constbl.bglearn, a->timeStampMsec, 5, 2,
                            1, 4, 10);
    memset(a->imU8[bImageUnstableEdge], 100, (size_t)a->size);
    return;
  }
  if (!IsBackgroundReady(&a->bgConfig, a->imU8[bImageY], a->imU8[bImageBGY], a->timeStampMsec)) {
    return;
  }
  a->qualifyRounds += 1;
  memset(a->imU8[bImageBgEdgeY], 0, (size_t)a->size);
  memset(a->imU8[bImageEdgeY], 0, (size_t)a->size);
  ZoneEdges(a, a->imU8[bImageBGY], a->imU8[bImageBgEdgeY]);
  ZoneEdges(a, a->imU8[bImageY], a->imU8[bImageEdgeY]);
  int qualified = 0;
  for (int z = 0; z < a->numOfZones; ++z) {
    qualified += RoiFeatureCheck(a, z);
  }
  if (qualified == a->numOfZones) {
    printf("All ROIs are Passed!\n");
  } else if (a->qualifyRounds >= 20) {
    printf("Some ROIs are not qualified!\n");
  } else {
    return;
  }
  BuildUnstableMap(a);
  a->bgStart = 0;
  a->configList.constbl.bgBuild = 0;
  a->out->algEvent = BUILD_BACKGROUND_END;
  a->out->numMetadataEvents = 1;
}

static void CheckPartialMove(ObjectRemovalAlg* a, int z, int* flag) {
  const uint8_t* lm = a->imU8[bImageLMotion];
  const uint8_t* be = a->imU8[bImageBgEdgeY];
  const uint8_t* em = a->imU8[bImageEMotion];
  const uint32_t bit = 1u << z;
  for (int k = 1; k < OR_MAX_OBJECTS; ++k) {
    Object* o = &a->objectList[k];
    if (o->m == 0) {
      continue;
    }
    const int x1 = o->x1 < 0 ? 0 : o->x1;
    const int y1 = o->y1 < 0 ? 0 : o->y1;
    const int x2 = o->x2 >= a->width ? a->width - 1 : o->x2;
    const int y2 = o->y2 >= a->height ? a->height - 1 : o->y2;
    int64_t total = 0, outside = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const size_t p = (size_t)y * (size_t)a->width + (size_t)x;
        if (lm[p] != 0) {
          ++total;
          if ((a->imInt[bIntRoiBitMap][p] & bit) == 0) ++outside;
        }
      }
    }
    if (outside >= total / 4) {
      continue;
    }
    int64_t te = 0, me = 0;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const size_t p = (size_t)y * (size_t)a->width + (size_t)x;
        if ((a->imInt[bIntRoiBitMap][p] & bit) != 0 && be[p] != 0) {
          ++te;
          if (em[p] == EDGE_MISSING) ++me;
        }
      }
    }
    if (te > 20 && me > te / 2) {
      o->violation = z + 1;
      *flag = 1;
    }
  }
}

void CheckZoneViolation(ObjectRemovalAlg* a) {
  const SensTbl* s = &a->configList.senstbl;
  for (int z = 0; z < a->numOfZones; ++z) {
    ROIstatus* st = &a->zoneStatus[z];
    const uint8_t* em = a->imU8[bImageEMotion];
    uint8_t* pm = a->imU8[bImageEEMotion];
    int64_t te = 0, me = 0, ee = 0;
    FOR_ZONE_PIXELS(a, z, st_->x2, {
      if (em[p] == EDGE_OK || em[p] == EDGE_MISSING) ++te;
      if (em[p] == EDGE_MISSING) ++me;
      if (em[p] == EDGE_EXTRA) ++ee;
    });
    int edgeDiff = ee > te / 2 ? 1 : (me * 100 >= (int64_t)s->triggerPerc * te ? 1 : 0);
    te = me = ee = 0;
    FOR_ZONE_PIXELS(a, z, st_->x2 - 1, {
      if (pm[p] != 0) {
        ++te;
        if (em[p] == 0) ++me;
      } else if (em[p] != 0) {
        ++ee;
      }
      pm[p] = em[p];
    });
    const int stable = (me + ee) * 100 <= (int64_t)s->stablePerc * te;
    int flag = 0;
    CheckPartialMove(a, z, &flag);
    if ((a->configList.constbl.smallObject != 0 && flag) || (edgeDiff && stable)) {
      if (st->violationTick == 0) {
        st->violationTick = (int32_t)a->timeStampSec;
      }
      st->alarmType = ALARM;
    } else {
      st->violationTick = 0;
    }
  }
}

void ProcessAlarm(ObjectRemovalAlg* a) {
  a->forbidUpdateBg = 0;
  int reset = 0;
  for (int z = 0; z < a->numOfZones; ++z) {
    ROIstatus* st = &a->zoneStatus[z];
    const uint32_t on = a->zone[z].triggerondelay;
    const uint32_t off = a->zone[z].triggeroffdelay;
    if (st->status != ROI_OK) {
      st->violationTick = st->alarmTick = st->alarmType = 0;
    } else if (st->alarmTick != 0) {
      if (a->timeStampSec - (uint32_t)st->alarmTick < off) {
        a->forbidUpdateBg = 1;
      } else {
        reset = 1;
      }
    } else if (st->violationTick != 0) {
      a->forbidUpdateBg = 1;
      if (a->timeStampSec - (uint32_t)st->violationTick > on) {
        st->alarmTick = (int32_t)a->timeStampSec;
      }
    } else {
      st->alarmType = 0;
    }
  }
  if (reset && !a->forbidUpdateBg) {
    for (int z = 0; z < OR_MAX_ZONES; ++z) {
      a->zoneStatus[z].violationTick = a->zoneStatus[z].alarmTick = a->zoneStatus[z].alarmType = 0;
    }
    a->configList.constbl.bgBuild = 1;
  }
}

int ToCastrelCoordinate(int pixel, int maximum) {
  if (pixel >= maximum) return 10000;
  if (pixel < 0) return 0;
  return (int)((int64_t)pixel * 10000 / maximum);
}

/* v + by without leaving the int range (zone vertices are the caller's). */
static int32_t Shrink(int32_t v, int by) {
  const int64_t r = (int64_t)v + by;
  return r > INT32_MAX ? INT32_MAX : (r < INT32_MIN ? INT32_MIN : (int32_t)r);
}

static int Overlap(const Rect* r, int x1, int x2, int y1, int y2) {
  return r->x1 <= x2 && x1 <= r->x2 && r->y1 <= y2 && y1 <= r->y2;
}

static int FindPrevious(const OutObj* bak, int x1, int x2, int y1, int y2) {
  for (int i = 0; i < OR_MAX_OBJECTS && bak[i].id != -1; ++i) {
    if (Overlap(&bak[i].box, x1, x2, y1, y2)) {
      return i;
    }
  }
  return -1;
}

void OutputData(ObjectRemovalAlg* a, OutData* out) {
  OutObj now[OR_MAX_OBJECTS];
  memset(out, 0, sizeof(*out));
  memset(now, 0, sizeof(now));
  for (int z = 0; z < OR_MAX_ZONES; ++z) {
    for (int t = 0; t < 4; ++t) out->zoneTriggeredObjects[z][t] = -1;
  }
  int n = 0;
  for (int z = 0; z < a->numOfZones; ++z) {
    const ROIstatus* st = &a->zoneStatus[z];
    if (st->status != ROI_OK) {
      out->zoneStatus[z] = INTERNAL_ERROR;
      continue;
    }
    if (st->alarmTick == 0) {
      out->zoneStatus[z] = 0;
      continue;
    }
    out->zoneStatus[z] = ZONE_TRIGGERED;
    int t = 0;
    for (int k = 1; k < OR_MAX_OBJECTS; ++k) {
      const Object* o = &a->objectList[k];
      if (o->m == 0 || o->violation != z + 1) continue;
      const int prev = FindPrevious(a->outObjBak, o->x1, o->x2, o->y1, o->y2);
      now[n].box = (Rect){o->x1, o->x2, o->y1, o->y2};
      now[n].id = prev >= 0 ? a->outObjBak[prev].id : a->objIdCounter++;
      if (t < 4) out->zoneTriggeredObjects[z][t] = n;
      ++t;
      if (n < OR_MAX_OBJECTS - 1) ++n;
    }
    if (t == 0) {
      const int prev = FindPrevious(a->outObjBak, st->x1, st->x2, st->y1, st->y2);
      if (prev >= 0) {
        now[n] = a->outObjBak[prev];
      } else {
        now[n].box = (Rect){Shrink(st->x1, 2), Shrink(st->x2, -2), Shrink(st->y1, 2),
                            Shrink(st->y2, -2)};
        now[n].id = a->objIdCounter++;
      }
      out->zoneTriggeredObjects[z][0] = n;
      if (n < OR_MAX_OBJECTS - 1) ++n;
    }
  }
  for (int i = 0; i < OR_MAX_OBJECTS; ++i) {
    if (i >= n) {
      now[i].id = -1;
      out->outObj[i].id = -1;
      continue;
    }
    out->outObj[i].id = now[i].id;
    out->outObj[i].box.x1 = ToCastrelCoordinate(now[i].box.x1, a->width);
    out->outObj[i].box.x2 = ToCastrelCoordinate(now[i].box.x2, a->width);
    out->outObj[i].box.y1 = ToCastrelCoordinate(now[i].box.y1, a->height);
    out->outObj[i].box.y2 = ToCastrelCoordinate(now[i].box.y2, a->height);
  }
  out->numMetadataObjs = n;
  memcpy(a->outObjBak, now, sizeof(now));
}

static void Fun(ObjectRemovalAlg* a, int firstPass) {
  if (firstPass) {
    if (a->configList.constbl.bgBuild == 1) {
      InitBg(a);
      a->validBackground = 0;
      return;
    }
    a->validBackground = 1;
    GetMotionWithUpdate(a->imU8[bImageY], a->imU8[bImageBGY], a->imU8[bImageRoiDisplay],
                        a->imU8[bImageTb], a->imU8[bImageSens], &a->bgConfig);
    ImageErosion(a->imU8[bImageTb], a->imU8[bImageLMotion], a->erosionThreshold, a->width,
                 a->height, 255);
    memset(a->imU8[bImageBgEdgeY], 0, (size_t)a->size);
    ZoneEdges(a, a->imU8[bImageBGY], a->imU8[bImageBgEdgeY]);
    return;
  }
  if (a->validBackground != 1) {
    return;
  }
  memset(a->imU8[bImageEdgeY], 0, (size_t)a->size);
  ZoneEdges(a, a->imU8[bImageY], a->imU8[bImageEdgeY]);
  for (int z = 0; z < a->numOfZones; ++z) {
    RoiEdgeDiff(a->imInt[bIntRoiBitMap], a->imU8[bImageEdgeY], a->imU8[bImageBgEdgeY],
                a->imU8[bImageEMotion], &a->zoneStatus[z], 1u << z, &a->vf);
  }
  ImObjExtract(a->imU8, a->objectList, &a->configList, &a->vf);
  CheckZoneViolation(a);
  ProcessAlarm(a);
  OutputData(a, a->out);
}

int ObjectRemoval_process(ObjectRemovalHandle handle, const ImageBuffer* imgBuffer,
                          OutData* outdata, AlgDataBuffer* quadImgBuffer) {
  if (handle == NULL || imgBuffer == NULL || outdata == NULL || handle->startFlag != 1 ||
      !handle->configured) {
    return -1;
  }
  ObjectRemovalAlg* a = handle;
  /* The frame must have the configured size and hold its luma. */
  if (imgBuffer->width != a->configList.imageWidth ||
      imgBuffer->height != a->configList.imageHeight || imgBuffer->physAddr == 0 ||
      (uint64_t)imgBuffer->bufSize <
          (uint64_t)imgBuffer->width * (uint64_t)imgBuffer->height) {
    return -1;
  }
  a->out = outdata;
  outdata->numMetadataEvents = 0;
  outdata->algEvent = 0;
  if (quadImgBuffer != NULL) {
    quadImgBuffer->usedSize = 0;
  }
  if (a->frameCounter % 2 == 0) {
    a->timeStampSec = imgBuffer->tv_sec;
    a->timeStampMsec = imgBuffer->tv_usec / 1000u + 1000u * imgBuffer->tv_sec;
    const uint8_t* src = (const uint8_t*)imgBuffer->physAddr;
    for (int y = 0; y < a->height; ++y) {
      memcpy(a->imU8[bImageY] + (size_t)y * (size_t)a->width,
             src + (size_t)y * (size_t)imgBuffer->width, (size_t)a->width);
    }
    Fun(a, 1);
  } else {
    Fun(a, 0);
    const uint32_t need = (uint32_t)a->size;
    if (quadImgBuffer != NULL && quadImgBuffer->phyAddr != 0 &&
        a->configList.constbl.generateQuadsImage != 0 && need <= quadImgBuffer->bufSize) {
      memset((void*)quadImgBuffer->phyAddr, 128, quadImgBuffer->bufSize);
      DDisplay((uint8_t*)quadImgBuffer->phyAddr, a, a->width, a->height);
      quadImgBuffer->usedSize = need;
    }
  }
  a->frameCounter++;
  return 0;
}
