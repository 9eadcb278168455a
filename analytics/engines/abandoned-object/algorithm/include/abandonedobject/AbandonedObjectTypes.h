#ifndef ABANDONEDOBJECT_ABANDONEDOBJECTTYPES_H
#define ABANDONEDOBJECT_ABANDONEDOBJECTTYPES_H

/* The records the abandoned object engine's configuration layer hands to
 * its detection core, and the core's output record. Plain C structures;
 * every field is a signed 32-bit integer unless said otherwise. The output
 * record is the engine's metadata payload: its layout (little-endian,
 * natural alignment) is fixed. C++ sees them in namespace abandonedobject,
 * so they never meet the other engines' records of the same names. */

#include <stddef.h>
#include <stdint.h>

#include "analytics/engines/AlgorithmCore.h"

#ifdef __cplusplus
namespace abandonedobject {
extern "C" {
#endif

typedef struct tagPoint {
  int32_t x;
  int32_t y;
} Point;

typedef struct tagRect {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
} Rect;

/* One tuning set of the engine's parameter table. */
typedef struct tagParametersTbl {
  int32_t agc;
  int32_t bgLearn;    /* seconds of background learning */
  int32_t bgBuild;    /* 1: rebuild the background */
  int32_t bgUB;       /* background precision bgBits = bgUB - 5 */
  int32_t blockMatch; /* grey levels per pixel of a block match */
  int32_t colorSens;
  int32_t corr;  /* percent */
  int32_t lStay; /* seconds */
  int32_t mPerc; /* percent of moving pixels of a motion block, 1..100 */
  int32_t minY;  /* filled from the calibration */
  int32_t minVar;
  int32_t mergX; /* 8-pixel units */
  int32_t mergY;
  int32_t sad;  /* grey levels per pixel */
  int32_t sens; /* filled from the scene */
  int32_t delayTime;
  int32_t preDetectionTime; /* seconds */
  int32_t stayTime;         /* seconds */
  int32_t histogramSimilarity; /* percent */
} ParametersTbl;

typedef struct tagCalibrationParameters {
  Point minObjPoint[2];
  Point maxObjPoint[2];
  Point nearWidthPoint[2];
  Point farWidthPoint[2];
  Point obj1SizePoint[2];
  Point obj2SizePoint[2];
  Point obj3SizePoint[2];
  int32_t objPhysicalHeight;
} CALIBRATION_PARAMETERS;

typedef struct tagConfig {
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t frameRate;
  int32_t scene;
  int32_t maxS;
  int32_t maxH;
  int32_t minS;
  int32_t fov;
  int32_t sensitivity; /* 1..10 */
  int32_t minY;
  int32_t generateQuadImage;
  int32_t skipFrame;
  int32_t smallMoveMode;
  ParametersTbl senstbl;
  CALIBRATION_PARAMETERS caliParams;
  int32_t sceneMode;
  int32_t backgroundType;
  int32_t tuningLevel;
  int32_t colorClusterThreshold;
  int32_t colorClusterIntensity;
  int32_t bgBits;
} ConfigList;

enum { AO_MAX_ZONES = 32, AO_MAX_VERTICES = 6 };

typedef struct tagRoI {
  int32_t id;
  int32_t enable;
  int32_t boxMode; /* 1: exclusion zone */
  int32_t alarm;
  int32_t violation;
  int32_t violationFrames;
  int32_t count;
  Rect rect;
  int32_t nvertices;
  Point vertices[AO_MAX_VERTICES];
  int32_t dir;
  int32_t line;
  int32_t minDistance;
  int32_t dwelltime;
  int32_t dwellframes;
  int32_t stay;
} ROI;

typedef struct tagSharedRoI {
  int32_t flag;
  ROI zone[AO_MAX_ZONES];
} SharedROI;
typedef SharedROI shared_RoI;

typedef enum tagSceneTypeSettings {
  kSceneTypeIndoor = 0,
  kSceneTypeOutdoor = 1,
  kSceneTypeMovingClouds = 2
} SceneTypeSettings;

typedef enum tagBackgroundTypeSettings {
  kBackgroundTypeStill = 0,
  kBackgroundTypeNoisy = 1
} BackgroundTypeSettings;

typedef enum tagTuningLevelSettings {
  kTuningConservative = 0,
  kTuningNormal = 1,
  kTuningAggresive = 2
} TuningLevelSettings;

typedef enum tagParameterTypeList {
  kIndoorStillConservative = 0,
  kIndoorStillNormal = 1,
  kIndoorStillAggresive = 2,
  kIndoorNoisyConservative = 3,
  kIndoorNoisyNormal = 4,
  kIndoorNoisyAggresive = 5,
  kOutdoorStillConservative = 6,
  kOutdoorStillNormal = 7,
  kOutdoorStillAggresive = 8,
  kOutdoorNoisyConservative = 9,
  kOutdoorNoisyNormal = 10,
  kOutdoorNoisyAggresive = 11,
  kMovingCloudNormal = 12
} ParameterTypeList;

typedef enum tagSTATUS {
  STATUS_NORM = 0,
  STATUS_VIOLATION = 1,
  STATUS_LONG = 2,
  STATUS_LONGTERM_BK = 3
} STATUS;

typedef enum tagAlgorithmEvent {
  ABANDONEDOBJECT_EVENT_NOTHING = 0,
  ABANDONEDOBJECT_EVENT_RESETBACKGROUND = 1,
  ABANDONEDOBJECT_EVENT_RESETBACKGROUND_END = 2,
  ABANDONEDOBJECT_EVENT_FAILSAFE_VIDEOQUALITY = 3,
  ABANDONEDOBJECT_EVENT_INTERNAL_ERROR = 4,
  ABANDONEDOBJECT_EVENT_CONFIGCHANGE = 5,
  ABANDONEDOBJECT_EVENT_ZONECHANGE = 6,
  ABANDONEDOBJECT_EVENT_ENTERSCENE = 7,
  ABANDONEDOBJECT_EVENT_LEAVESCENE = 8,
  ABANDONEDOBJECT_EVENT_ALGORITHM_MAX_EVENT = 255
} AlgorithmEvent;

typedef struct tagColorPattern {
  uint8_t Y[6];
  uint8_t Cb[3];
  uint8_t Cr[3];
  int32_t mode;
} ColorPattern;

typedef struct tagColorCluster {
  uint8_t XYZ[3];
  uint8_t reserved;
  float Weight;
  float var[6];
} ColorCluster;

enum { AO_MAX_OUT_OBJECTS = 100, AO_MAX_OUT_EVENTS = 4 };

/* One reported object; box in ten-thousandths of the working size. */
typedef struct tagMetadataObject {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
  int32_t xc;
  int32_t yc;
  int32_t status;
  int32_t mass;
  int32_t time;
  int32_t id;
  int32_t nColorPattern;
  ColorPattern colorPattern[7];
  int32_t nColorCluster;
  ColorCluster colorCluster[8];
} MetadataObject;

typedef struct tagEvent {
  int32_t objId;
  int32_t eventType;
} MetadataEvent;

typedef struct tagOutData {
  int32_t width;
  int32_t height;
  int32_t frameid;
  int32_t preDetectionTime;
  uint32_t time[2];
  int32_t numMetadataObjs;
  MetadataObject objects[AO_MAX_OUT_OBJECTS];
  int32_t numMetadataEvents;
  MetadataEvent events[AO_MAX_OUT_EVENTS];
} OutData;

#ifdef __cplusplus
#define AO_STATIC_ASSERT static_assert
#else
#define AO_STATIC_ASSERT _Static_assert
#endif
AO_STATIC_ASSERT(sizeof(ParametersTbl) == 76, "parameter set layout");
AO_STATIC_ASSERT(sizeof(ConfigList) == 268, "configuration record layout");
AO_STATIC_ASSERT(sizeof(ROI) == 120, "zone layout");
AO_STATIC_ASSERT(sizeof(SharedROI) == 3844, "zone list layout");
AO_STATIC_ASSERT(sizeof(MetadataObject) == 416, "object layout");
AO_STATIC_ASSERT(sizeof(OutData) == 41664, "output record layout");
AO_STATIC_ASSERT(offsetof(OutData, preDetectionTime) == 12, "output record layout");
AO_STATIC_ASSERT(offsetof(OutData, time) == 16, "output record layout");
AO_STATIC_ASSERT(offsetof(OutData, numMetadataObjs) == 24, "output record layout");
AO_STATIC_ASSERT(offsetof(OutData, objects) == 28, "output record layout");
AO_STATIC_ASSERT(offsetof(OutData, numMetadataEvents) == 41628, "output record layout");
AO_STATIC_ASSERT(offsetof(OutData, events) == 41632, "output record layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, status) == 24, "object layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, time) == 32, "object layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, id) == 36, "object layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, nColorPattern) == 40, "object layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, colorPattern) == 44, "object layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, nColorCluster) == 156, "object layout");
AO_STATIC_ASSERT(offsetof(MetadataObject, colorCluster) == 160, "object layout");
AO_STATIC_ASSERT(offsetof(ColorCluster, Weight) == 4, "colour cluster layout");
AO_STATIC_ASSERT(offsetof(MetadataEvent, eventType) == 4, "event layout");
#undef AO_STATIC_ASSERT

#ifdef __cplusplus
}  // extern "C"
}  // namespace abandonedobject
#endif

#endif /* ABANDONEDOBJECT_ABANDONEDOBJECTTYPES_H */
