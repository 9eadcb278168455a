#ifndef STOPPEDVEHICLE_STOPPEDVEHICLESTATE_H
#define STOPPEDVEHICLE_STOPPEDVEHICLESTATE_H

/* The stopped vehicle core's records and working state. C-compatible: the
 * core is written in C. */

#include <stdint.h>

#include "analytics/Background.h"
#include "analytics/engines/AlgorithmCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the engine's tuning table (its sensitivity row). */
typedef struct tagParametersTbl {
  int32_t agc, bgLearn, bgBuild, bgUB, blockMatch, colorSens, corr, lStay, mPerc, minVar, mergX,
      mergY, sad, delayTime, stayTime;
} ParametersTbl;

typedef struct tagSvPoint {
  int32_t x, y;
} SvPoint;

typedef struct tagCalibrationParametersSv {
  SvPoint minObjPoint[2], maxObjPoint[2], nearWidthPoint[2], farWidthPoint[2], obj1SizePoint[2],
      obj2SizePoint[2], obj3SizePoint[2];
  int32_t objPhysicalHeight;
} CALIBRATION_PARAMETERS;

/* The configuration record of PA_SET_CONFIG. */
typedef struct tagConfig {
  int32_t imageWidth, imageHeight, frameRate, maxS, maxH, minS, fov, sensitivity, minY,
      generateQuadImage, skipFrame;
  ParametersTbl senstbl;
  CALIBRATION_PARAMETERS caliParams;
  int32_t sceneMode, backgroundType, tuningLevel, colorClusterThreshold, colorClusterIntensity,
      bgBits;
} ConfigList;

typedef enum tagSTATUS {
  STATUS_NORM = 0,
  STATUS_VIOLATION = 1,
  STATUS_LONG = 2,
  STATUS_LONGTERM_BK = 3
} SvStatus;

/* An object candidate; m: mass, -1 a too-large object, -2 one to absorb, 0
 * an empty slot. */
typedef struct tagObject {
  int32_t xc, yc, x1, x2, y1, y2, id, m, status, szBB;
} Object;

/* One 8 x 8 macroblock in one appearance layer. */
typedef struct motionblock {
  int32_t start;    /* second the layer took its appearance */
  int32_t match;    /* match score; 0: empty */
  int32_t find;     /* 1 when matched or created at the last motion update */
  int32_t dwell;    /* second the block began to dwell; 0: not dwelling */
  int32_t alarmset; /* 1 once a violation was raised */
  int32_t qualify;  /* 0 after a big-object push-back */
} MB;

typedef enum tagImageIndex {
  IMAGE_Y = 0,
  IMAGE_U,
  IMAGE_V,
  IMAGE_FGY,
  IMAGE_BGY,
  IMAGE_LBGY,
  IMAGE_BGYVAR,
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
  IMAGE_DIF,
  IMAGE_SMALLIM,
  IMAGE_YQ,
  IMAGE_UQ,
  IMAGE_VQ,
  IMAGE_TMOTION,
  IMAGE_MAX
} tagImageIndex;

typedef enum IntImageIndexType {
  IMAGE_REGIONMASK32 = 0,
  INT_LBGYPMT,
  INT_GMMC1,
  INT_GMMC2,
  INT_GMMC3,
  INT_MCOUNT,
  INT_COUNTER,
  INT_HIST,
  INT_IMAGE_MAX
} IntImageIndexType;

#define SV_MAX_OBJECTS 100
#define SV_LAYERS 3

/* The working state of one core (the fields the macroblock analysis uses,
 * with the core's names). Confined to the thread that drives the core. */
typedef struct tag_svobj_data {
  int32_t active;
  int32_t status;
  ConfigList cLst;
  Object oLst[SV_MAX_OBJECTS];
  uint8_t* imU8[IMAGE_MAX];
  uint32_t* imInt[INT_IMAGE_MAX];
  MB* mb[SV_LAYERS];
  uint32_t nFrame;
  uint32_t timeStampSec;
  uint32_t timeStampMsec;
  int32_t gScaleDownX, gScaleDownY;
  int32_t imageWidth, imageHeight, imageSize;
  int32_t minDwelltime;
  BackgroundConfig bgConfig;
} SVConfig;
typedef SVConfig* SVConfigHandle;

/* Allocates (zeroed) the planes, layers and background of a working size;
 * 0 on success, -1 when memory runs out (everything released again). */
int SvStateAllocate(SVConfigHandle state, int width, int height);
void SvStateFree(SVConfigHandle state);

#ifdef __cplusplus
}
#endif

#endif /* STOPPEDVEHICLE_STOPPEDVEHICLESTATE_H */
