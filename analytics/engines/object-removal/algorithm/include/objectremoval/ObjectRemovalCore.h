#ifndef OBJECTREMOVAL_OBJECTREMOVALCORE_H
#define OBJECTREMOVAL_OBJECTREMOVALCORE_H

/* The object removal detection core: four entry points over a working state
 * of byte and word planes, and the steps they are made of (exposed for the
 * engine's tests). One caller at a time: the core holds no lock. */

#include <stddef.h>
#include <stdint.h>

#include "analytics/Background.h"
#include "analytics/engines/AlgorithmCore.h"
#include "objectremoval/ObjectRemovalMasks.h"
#include "objectremoval/ObjectRemovalTypes.h"

#ifdef __cplusplus
namespace objectremoval {
extern "C" {
#endif

typedef struct tagObjectRemovalStaticParameters {
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t imageFormat;
  int32_t frameRate;
} ObjectRemovalStaticParameters;

enum { OR_MAX_WIDTH = 640, OR_MAX_HEIGHT = 480, OR_MAX_OBJECTS = 128 };

typedef struct tag_tvformat {
  int32_t w;
  int32_t h;
  int32_t s;
} VFormat;

typedef enum tagImageIndex {
  bImageY = 0,
  bImageBGY,
  bImageTb,
  bImageTe,
  bImageLMotion,
  bImageEdgeY,
  bImageBgEdgeY,
  bImageUnstableEdge,
  bImageGradient,
  bImageEMotion,
  bImageEEMotion,
  bImageLabel,
  bImageRoiDisplay,
  bImageSens,
  bImageMax
} ImageIndex;

typedef enum IntImageIndexType { bIntRoiBitMap = 0, bIntQx, bIntQy, bIntMax } IntImageIndex;

typedef enum tag_edgeStatus {
  EDGE_NONE = 0,
  EDGE_OK = 30,
  EDGE_EXTRA = 100,
  EDGE_MISSING = 255
} EdgeStatus;

typedef enum tagRoiStatus { ROI_OK = 0, ROI_ERROR = 1 } RoiStatus;
typedef enum tagViolationType { NONE = 0, WARNING = 1, ALARM = 2 } ViolationType;

typedef enum tagAlgorithmEvent {
  ALGORITHM_NO_EVENT = 0,
  BUILD_BACKGROUND_BEGIN = 1,
  BUILD_BACKGROUND_END = 2,
  VIDEO_QUALITY_LOW = 3,
  INTERNAL_ERROR = 4,
  ALGORITHM_STARTED = 5,
  ALGORITHM_STOPPED = 6,
  ALGORITHM_PAUSED = 7,
  ALGORITHM_EVENT = 8,
  ZONE_TRIGGERED = 9,
  ALGORITHM_MAX_EVENT = 255
} AlgorithmEvent;

typedef struct tagROIstatus {
  int32_t violationTick;
  int32_t alarmTick;
  int32_t alarmType;
  int32_t x1;
  int32_t x2;
  int32_t y1;
  int32_t y2;
  int32_t edgesens;
  int32_t status;
  uint32_t bgQualifiedFrameCounter;
} ROIstatus;

typedef struct tagObject {
  int32_t xc;
  int32_t yc;
  int32_t x1;
  int32_t x2;
  int32_t y1;
  int32_t y2;
  int32_t m;
  int32_t violation;
} Object;

typedef struct tagRect {
  int32_t x1;
  int32_t x2;
  int32_t y1;
  int32_t y2;
} Rect;

typedef struct tagOutObj {
  int32_t id;
  Rect box;
} OutObj;

typedef struct tagOutData {
  int32_t algEvent;
  int32_t zoneStatus[OR_MAX_ZONES];
  int32_t zoneTriggeredObjects[OR_MAX_ZONES][4];
  OutObj outObj[OR_MAX_OBJECTS];
  int32_t numMetadataObjs;
  int32_t numMetadataEvents;
} OutData;

typedef struct tagObjremAlg {
  ConfigList configList;
  Object objectList[OR_MAX_OBJECTS];
  OutObj outObjBak[OR_MAX_OBJECTS];
  ROI zone[OR_MAX_ZONES];
  ROIstatus zoneStatus[OR_MAX_ZONES];
  uint8_t* imU8[bImageMax];
  uint32_t* imInt[bIntMax];
  int* erosionThreshold;
  int32_t numOfZones;
  uint32_t frameCounter;
  int32_t width;
  int32_t height;
  int32_t size;
  uint32_t timeStampSec;
  uint32_t timeStampMsec;
  int32_t validBackground;
  VFormat vf;
  int32_t bgStart;
  int32_t forbidUpdateBg;
  int32_t startFlag;
  int32_t objIdCounter;
  /* Qualification rounds of the build in progress, this core's own. */
  int32_t qualifyRounds;
  /* 1 while the planes of the last configuration are allocated. */
  int32_t configured;
  OutData* out;
  BackgroundConfig bgConfig;
} ObjectRemovalAlg;

typedef ObjectRemovalAlg* ObjectRemovalHandle;

#ifdef __cplusplus
#define OR_STATIC_ASSERT static_assert
#else
#define OR_STATIC_ASSERT _Static_assert
#endif
OR_STATIC_ASSERT(sizeof(OutData) == 3212, "output record layout");
OR_STATIC_ASSERT(offsetof(OutData, zoneStatus) == 4, "output record layout");
OR_STATIC_ASSERT(offsetof(OutData, zoneTriggeredObjects) == 132, "output record layout");
OR_STATIC_ASSERT(offsetof(OutData, outObj) == 644, "output record layout");
OR_STATIC_ASSERT(offsetof(OutData, numMetadataObjs) == 3204, "output record layout");
OR_STATIC_ASSERT(offsetof(OutData, numMetadataEvents) == 3208, "output record layout");
#undef OR_STATIC_ASSERT

ObjectRemovalHandle ObjectRemoval_create(const ObjectRemovalStaticParameters* parameters);
int ObjectRemoval_delete(ObjectRemovalHandle handle);
int ObjectRemoval_control(ObjectRemovalHandle handle, int cmd, const void* parameters,
                          uint32_t size);
int ObjectRemoval_process(ObjectRemovalHandle handle, const ImageBuffer* imgBuffer,
                          OutData* outdata, AlgDataBuffer* quadImgBuffer);

/* Steps. */
void ResetZone(ObjectRemovalAlg* a);
void CheckZoneViolation(ObjectRemovalAlg* a);
void ProcessAlarm(ObjectRemovalAlg* a);
void OutputData(ObjectRemovalAlg* a, OutData* out);
int ToCastrelCoordinate(int pixel, int maximum);

/* Image operations. */
void RoiAdaptiveEdge(ObjectRemovalAlg* a, const uint8_t* imIn, uint8_t* imOut, int z);
void RoiEdgeLengthFilter(ObjectRemovalAlg* a, uint8_t* imIn, uint8_t* imOut, int z);
void RoiEdgeDiff(const uint32_t* mask, const uint8_t* pE, const uint8_t* pBE, uint8_t* pEM,
                 const ROIstatus* zone, uint32_t bit, const VFormat* vf);
void BuildUnstableMap(ObjectRemovalAlg* a);
void ImObjExtract(uint8_t* const* im, Object* olist, const ConfigList* clist, const VFormat* vf);
void ORDrawZone(int numOfZones, const ROI* zones, const ROIstatus* states, uint8_t* plane,
              int drawColor, int w, int h);
void DDisplay(uint8_t* dst, ObjectRemovalAlg* a, int width, int height);

#ifdef __cplusplus
}  // extern "C"
}  // namespace objectremoval
#endif

#endif /* OBJECTREMOVAL_OBJECTREMOVALCORE_H */
