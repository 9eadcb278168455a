#ifndef STOPPEDVEHICLE_STOPPEDVEHICLETYPES_H
#define STOPPEDVEHICLE_STOPPEDVEHICLETYPES_H

/* The records the stopped vehicle engine's configuration layer hands to its
 * detection core, and the core's output record. Plain C structures shared
 * between the C core and the C++ plug-in; every field is a signed 32-bit
 * integer unless said otherwise. The output record is the engine's metadata
 * payload: its layout (little-endian, natural alignment) is fixed. */

#include <stddef.h>
#include <stdint.h>

#include "analytics/engines/AlgorithmCore.h"

#ifdef __cplusplus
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

/* One row of the engine's sensitivity table. */
typedef struct tagParametersTbl {
  int32_t agc;
  int32_t bgLearn;    /* seconds of background learning */
  int32_t bgBuild;    /* 1: rebuild the background at the next background step */
  int32_t bgUB;       /* update subperiod 2^(bgUB - 7) from 8 on, else 1 */
  int32_t blockMatch; /* grey levels per pixel of a block match */
  int32_t colorSens;
  int32_t corr;       /* percent: highest correlation of a motion block */
  int32_t lStay;      /* seconds before steady long-term change joins the background */
  int32_t mPerc;      /* percent of moving pixels per block, least box fill */
  int32_t minVar;
  int32_t mergX;      /* 8-pixel steps */
  int32_t mergY;
  int32_t sad;        /* grey levels per pixel */
  int32_t delayTime;  /* seconds before a stop is reported */
  int32_t stayTime;   /* seconds a report stays before absorption */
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
  int32_t maxS;
  int32_t maxH;
  int32_t minS;
  int32_t fov;
  int32_t sensitivity;
  int32_t minY;
  int32_t generateQuadImage;
  int32_t skipFrame;
  ParametersTbl senstbl;
  CALIBRATION_PARAMETERS caliParams;
  int32_t sceneMode;
  int32_t backgroundType;
  int32_t tuningLevel;
  int32_t colorClusterThreshold;
  int32_t colorClusterIntensity;
  int32_t bgBits;
} ConfigList;

enum { SV_MAX_ZONES = 32, SV_MAX_VERTICES = 6 };

typedef struct tagRoI {
  int32_t id;
  int32_t enable;
  int32_t boxMode; /* 1: the zone excludes its area from detection */
  int32_t alarm;
  int32_t violation;
  int32_t violationFrames;
  int32_t count;
  Rect rect;
  int32_t nvertices;
  Point vertices[SV_MAX_VERTICES];
  int32_t dir;
  int32_t line;
  int32_t maxsad;
  int32_t minDistance;
  int32_t dwelltime; /* seconds */
  int32_t dwellframes;
  int32_t stay;
} ROI;

typedef struct tagSharedRoI {
  ROI zone[SV_MAX_ZONES];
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
  STOPPEDVEHICLE_EVENT_NOTHING = 0,
  STOPPEDVEHICLE_EVENT_RESETBACKGROUND = 1,
  STOPPEDVEHICLE_EVENT_RESETBACKGROUND_END = 2,
  STOPPEDVEHICLE_EVENT_FAILSAFE_VIDEOQUALITY = 3,
  STOPPEDVEHICLE_EVENT_INTERNAL_ERROR = 4,
  STOPPEDVEHICLE_EVENT_CONFIGCHANGE = 5,
  STOPPEDVEHICLE_EVENT_ZONECHANGE = 6,
  STOPPEDVEHICLE_EVENT_ENTERSCENE = 7,
  STOPPEDVEHICLE_EVENT_LEAVESCENE = 8,
  STOPPEDVEHICLE_EVENT_ALGORITHM_MAX_EVENT = 255
} AlgorithmEvent;

typedef enum tagSVColorPatterns {
  kSVColorPatternWhole = 0
} SVColorPatterns;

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

enum { SV_MAX_OUT_OBJECTS = 100, SV_MAX_OUT_EVENTS = 4 };

/* One reported object; coordinates on a 0..10000 scale of the working
 * image's width and height. */
typedef struct tagUnattObj {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
  int32_t xc;
  int32_t yc;
  int32_t status; /* STATUS */
  int32_t mass;
  int32_t id;     /* 1..1023 */
  int32_t nColorPattern;
  ColorPattern colorPattern[7];
  int32_t nColorCluster;
  ColorCluster colorCluster[8];
} MetadataObject;

typedef struct tagEvent {
  int32_t objId;
  int32_t eventType; /* AlgorithmEvent */
} MetadataEvent;

typedef struct tagOutData {
  int32_t width;
  int32_t height;
  int32_t frameid;
  int32_t stayDetectionTime;
  uint32_t time[2];
  int32_t numMetadataObjs;
  MetadataObject objects[SV_MAX_OUT_OBJECTS];
  int32_t numMetadataEvents;
  MetadataEvent events[SV_MAX_OUT_EVENTS];
} OutData;

#ifdef __cplusplus
#define SV_STATIC_ASSERT static_assert
#else
#define SV_STATIC_ASSERT _Static_assert
#endif
SV_STATIC_ASSERT(sizeof(ColorPattern) == 16, "colour pattern layout");
SV_STATIC_ASSERT(sizeof(ColorCluster) == 32, "colour cluster layout");
SV_STATIC_ASSERT(sizeof(MetadataObject) == 412, "object layout");
SV_STATIC_ASSERT(sizeof(MetadataEvent) == 8, "event layout");
SV_STATIC_ASSERT(sizeof(OutData) == 41264, "output record layout");
SV_STATIC_ASSERT(offsetof(OutData, stayDetectionTime) == 12, "output record layout");
SV_STATIC_ASSERT(offsetof(OutData, time) == 16, "output record layout");
SV_STATIC_ASSERT(offsetof(OutData, numMetadataObjs) == 24, "output record layout");
SV_STATIC_ASSERT(offsetof(OutData, objects) == 28, "output record layout");
SV_STATIC_ASSERT(offsetof(OutData, numMetadataEvents) == 41228, "output record layout");
SV_STATIC_ASSERT(offsetof(OutData, events) == 41232, "output record layout");
SV_STATIC_ASSERT(offsetof(MetadataObject, status) == 24, "object layout");
SV_STATIC_ASSERT(offsetof(MetadataObject, id) == 32, "object layout");
SV_STATIC_ASSERT(offsetof(MetadataObject, colorPattern) == 40, "object layout");
SV_STATIC_ASSERT(offsetof(MetadataObject, nColorCluster) == 152, "object layout");
SV_STATIC_ASSERT(offsetof(MetadataObject, colorCluster) == 156, "object layout");
SV_STATIC_ASSERT(offsetof(ColorPattern, Cb) == 6, "colour pattern layout");
SV_STATIC_ASSERT(offsetof(ColorPattern, Cr) == 9, "colour pattern layout");
SV_STATIC_ASSERT(offsetof(ColorPattern, mode) == 12, "colour pattern layout");
SV_STATIC_ASSERT(offsetof(ColorCluster, Weight) == 4, "colour cluster layout");
SV_STATIC_ASSERT(offsetof(ColorCluster, var) == 8, "colour cluster layout");
SV_STATIC_ASSERT(offsetof(MetadataEvent, eventType) == 4, "event layout");
#undef SV_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* STOPPEDVEHICLE_STOPPEDVEHICLETYPES_H */
