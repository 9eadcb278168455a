#ifndef ABANDONEDOBJECT_ABANDONEDOBJECTCORE_H
#define ABANDONEDOBJECT_ABANDONEDOBJECTCORE_H

/* The abandoned object detection core: four entry points over a working
 * state of planes, block layers and objects, and the steps they are made of
 * (exposed for the engine's tests).
 *
 * One caller at a time: the core holds no lock. The only call that may come
 * from another thread is the window-blanking notification
 * (PA_SET_WINDOWBLANKING), which only raises an atomic rebuild request that
 * the next background pass takes. */

#include <stdint.h>

#include "abandonedobject/AbandonedObjectTypes.h"
#include "analytics/Background.h"

#ifdef __cplusplus
namespace abandonedobject {
extern "C" {
#endif

typedef struct tagAbandonedObjectStaticParameters {
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t imageFormat;
  int32_t frameRate;
} AbandonedObjectStaticParameters;

/* An object of the object stage. Entry 0 of the list is its head. */
typedef struct tagObject {
  int32_t xc;
  int32_t yc;
  int32_t x1;
  int32_t x2;
  int32_t y1;
  int32_t y2;
  int32_t id;
  int32_t m; /* mass; 0 free, -1 too big, -2 too small */
  int32_t mean;
  int32_t var;
  int32_t ratio;
  int32_t violationFrames;
  int32_t status;
  int32_t hist[16];
  int32_t zone_no;
  int32_t szBB;
} Object;

enum { AO_MAX_OBJECTS = 100, AO_LAYERS = 3 };

typedef struct tag_merge_object_type {
  uint32_t time[2];
  Object object;
  int32_t match;
  int32_t objectIdx;
} MergeObjectType;

typedef struct tar_merge_object_list {
  int32_t numObjects;
  MergeObjectType objects[AO_MAX_OBJECTS];
} MergeObjectList;

typedef struct tagPrevMetadataObject {
  MetadataObject object;
  int32_t assigned;
  int32_t objIndex;
  int32_t area;
} PrevMetadataObject;

/* One 8 x 8 block in one appearance layer. */
typedef struct motionblock {
  int32_t start;
  int32_t match; /* 0: free */
  int32_t find;
  int32_t dwell; /* second the dwell started; 0 while none */
  int32_t alarmset;
  int32_t qualify;
} MB;

typedef enum tagImageIndex {
  IMAGE_Y = 0,
  IMAGE_U,
  IMAGE_V,
  IMAGE_FGY,
  IMAGE_BGY,
  IMAGE_LBGY,
  IMAGE_TMP,
  IMAGE_SMOTION,
  IMAGE_LMOTION,
  IMAGE_DWELLMOTION,
  IMAGE_DWELLMOTION_LT,
  IMAGE_DWELLMOTION2,
  IMAGE_BIGOBJ,
  IMAGE_LABEL,
  IMAGE_ROI,
  IMAGE_DWELL,
  IMAGE_MASKY0,
  IMAGE_MASKY1,
  IMAGE_MASKY2,
  IMAGE_REGION,
  IMAGE_YMASK,
  IMAGE_BMASK,
  IMAGE_MERGE,
  IMAGE_INDEX_MAX
} ImageIndex;

typedef enum IntImageIndexType {
  IMAGE_REGIONMASK32 = 0,
  INT_LBGYPMT,
  INT_BGYVARPMT,
  INT_MCOUNT,
  INT_COUNTER,
  INT_IMAGE_INDEX_MAX
} IntImageIndex;

typedef struct tag_abobj_data {
  int32_t active;
  int32_t status;
  OutData* pAlgOutData;
  MetadataEvent* pAlgEvent;
  ConfigList cLst;
  Object oLst[AO_MAX_OBJECTS];
  ROI zone[AO_MAX_ZONES];
  uint8_t* imU8[IMAGE_INDEX_MAX];
  uint32_t* imInt[INT_IMAGE_INDEX_MAX];
  MB* mb[AO_LAYERS];
  MergeObjectList mergeList;
  uint32_t nFrame;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t imageSize;
  int32_t minDwelltime;
  int32_t bgBuilding;
  int32_t bgStartTime;
  int32_t bgMotionSegNum;
  int32_t bValidBackground;
  int32_t prevNumMetadataObjs;
  PrevMetadataObject prevObjects[AO_MAX_OUT_OBJECTS];
  int32_t exId;
  int32_t bgUpdateMotionNum;
  int32_t imgBuildBgCIFNum;
  int32_t bgBuildSliceNum;
  int32_t imgBuildBgCIFLongTermNum;
  uint32_t timeStampSec;
  uint32_t timeStampMsec;
  int32_t gScaleDownX;
  int32_t gScaleDownY;
  BackgroundConfig bgConfig;
  /* A rebuild asked for from another thread (window blanking): written and
   * taken only with atomic operations. */
  int32_t rebuildRequest;
} AOConfig;
typedef AOConfig* AOConfigHandle;

typedef struct tagAbandonedObjectAlgObject {
  int32_t maxWidth;
  int32_t maxHeight;
  AOConfig* config;
} AbandonedObjectAlgObject;
typedef AbandonedObjectAlgObject* AbandonedObjectAlgHandle;
typedef AbandonedObjectAlgObject* AbandonedObjectHandle;

AbandonedObjectHandle AbandonedObject_create(const AbandonedObjectStaticParameters* params);
int AbandonedObject_delete(AbandonedObjectHandle handle);
int AbandonedObject_control(AbandonedObjectHandle handle, int request, void* params, int size);
int AbandonedObject_process(AbandonedObjectHandle handle, const ImageBuffer* image, OutData* out,
                            AlgDataBuffer* quad);

void AOAlgorithmInit(AOConfig* state);
void AOInitAlgo(AOConfig* state);
void AOAlgorithmPreProcess(AOConfig* state, const uint8_t* frame);
void AOSetExcludeZones(AOConfig* state, const ROI* zones);
void AOConvertZoneToMap(AOConfig* state);
void AOPolygonToMask2(const Point* points, int count, int zoneIndex, uint32_t* mask, int width,
                      int height);
void ShowAOConfig(const AOConfig* state);
void ShowAOZones(const ROI* zones);
void AOOutputEvent(AOConfig* state, int type);
int AOBackgroundMotionSegmentation(AOConfig* state);
void AOResetDwellImage(AOConfig* state);
void AOLongTermDwellMotionImage(AOConfig* state);
/* Mean absolute difference per pixel and correlation in percent of a
 * rectangle of two planes. */
void AOMacroBlockCrossCorrelation(const uint8_t* a, const uint8_t* b, int top, int left, int width,
                                  int height, int stride, int* meanDifference, int* correlation);
int AOIsMotionMacroBlock(AOConfig* state, int row, int col);
void AOMacroblockProcess(AOConfig* state);

/* Object stage, in its order. */
void AOExtractObjectFromImage(AOConfig* state);
void AOObjectMergeBlobs(AOConfig* state);
void AOObjectRemoveBlobs(AOConfig* state);
void AOSmallmoveLongterm(AOConfig* state);
void AOUpdateObjectFromMacroBlock(AOConfig* state);
void AOUpdateMergeObjectFromImage(AOConfig* state);
void AOOutputSharedData(AOConfig* state);

/* Diagnostic quad image into a buffer of at least imageSize bytes. */
void AODrawLineC(int x0, int y0, int x1, int y1, uint8_t* planeU, uint8_t* planeV, int color,
                 int width, int size);
void AODrawObject(const Object* list, uint8_t* planeU, uint8_t* planeV, int all, int width,
                  int size);
void AODrawZone(const ROI* zones, uint8_t* planeU, uint8_t* planeV, int width, int size);
void AOAlgorithmPostProcess(AOConfig* state, uint8_t* buffer, uint32_t bufferSize);

#ifdef __cplusplus
}  // extern "C"
}  // namespace abandonedobject
#endif

#endif /* ABANDONEDOBJECT_ABANDONEDOBJECTCORE_H */
