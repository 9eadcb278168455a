#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The background model the engines share: a three-component intensity
// mixture learned per pixel, then a short-term background with its
// deviation, updated one slice per step, against which motion is segmented;
// plus a long-term background kept by the engines themselves.
//
// Images are row-major 8-bit planes without gaps (stride = width); size is
// width x height. Region-of-interest images and masks hold 0 outside and a
// non-zero byte (255 in the engines) inside. No locks and no shared state:
// each engine owns its record and buffers. Violated preconditions stop the
// process (assert).

enum tagBgImageIndex { kImageBGYVar = 0, kImageBGIndexMax = 1 };

enum tagBgInImageIndex {
  kIntBGYPmt = 0,     // short-term background x 2^bgBits
  kIntBGYVarPmt = 1,  // its deviation x 2^bgBits
  kIntGmmY1 = 2,      // means of the mixture components x 16
  kIntGmmY2 = 3,
  kIntGmmY3 = 4,
  kIntGmmCount1 = 5,  // their counts
  kIntGmmCount2 = 6,
  kIntGmmCount3 = 7,
  kIntCounter = 8,  // for the engines
  kIntMcount = 9,   // for the engines
  kIntBGIndexMax = 10,
};

// Embedded in the engines' state, which read bgBits and the images directly:
// the field order and widths are fixed.
typedef struct tagBackgroundConfig {
  int32_t width;
  int32_t height;
  int32_t size;
  // Per-pixel deviation of the short-term background, grey levels.
  uint8_t* bgImage[kImageBGIndexMax];
  uint32_t* bgIntImage[kIntBGIndexMax];
  int32_t motionFrameNum;   // frames seen by GetMotionWithUpdate
  int32_t motionSliceNum;   // 0 to 7
  int32_t motionNumSlices;  // 8
  int32_t bgSliceNum;       // slice of the learning step
  int32_t bgNumSlices;      // 4
  int32_t sensitivity;      // motion threshold in deviations
  int32_t subperiod;        // frames per update step
  int32_t minSdist;         // grey levels that start a new mixture component
  int32_t bgBits;           // fraction bits of the integer images
  int32_t minVar;           // lowest deviation, grey levels, below 128
  uint32_t startTimeMsec;
  uint32_t learnTime;     // milliseconds
  int32_t buildFinished;  // 1 once the background is ready
} BackgroundConfig;

// Clears the record, allocates its images (zero) for width x height (each at
// least 1) and sets the defaults; returns the bytes allocated, size x 41.
// When memory runs out every image pointer is null and the result is 0.
int AlgBackgroundAllo(int width, int height, BackgroundConfig* config);
// Frees the images and nulls their pointers; safe on null pointers.
void AlgBackgroundDeallo(BackgroundConfig* config);
// (Re)starts learning at currentTimeMsec for bgLearnTime seconds; clears the
// images. Precondition subperiod > 0.
void StartBackgroundBuilding(BackgroundConfig* config, int bgLearnTime, uint32_t currentTimeMsec,
                             int sensitivity, int minVar, int subperiod, int bgBits, int minSdist);
// While learning: refines the estimate on one slice, writing bgy, and
// returns 0. Exactly learnTime ms after the start (an unsigned difference):
// switches to the learned background bgy and returns 1, and 1 from then on.
int IsBackgroundReady(BackgroundConfig* config, const uint8_t* y, uint8_t* bgy,
                      uint32_t currentTimeMsec);
// Short-term motion mask of the whole frame and the background update of one
// slice (one step every subperiod frames, eight slices). Pixels under a
// non-zero bigObj keep the motion value already in the buffer where updated.
void GetMotionWithUpdate(const uint8_t* y, uint8_t* bgy, const uint8_t* roi, uint8_t* motion,
                         const uint8_t* bigObj, BackgroundConfig* config);
// The same for the caller's long-term background (threshold sensitivity x 8;
// eight slices); the counters live with the caller.
void GetLongTermMotionWithUpdate(const uint8_t* y, uint8_t* lbgy, uint32_t* lbgyS, uint8_t* motion,
                                 const uint8_t* roi, int imgSize, int subperiod, int bgNumSlices,
                                 int sensitivity, int bgBits, int* sliceNum, int* frmNum);
// Copies the background into the long-term one and its fixed-point image.
void AlgGmmToBackgroundLongterm(const uint8_t* imBY, uint8_t* imLBY, uint32_t* lbgyS, int size,
                                int bgBits);

// The steps of the functions above.
void AlgGmmEstBackground(const uint8_t* imY, uint8_t* imBY, BackgroundConfig* config);
// motion = roi where |y - bgy| > bgyvar x sens, else 0. 0 <= sens <= 255.
void MotionFromBackground(const uint8_t* y, const uint8_t* bgy, const uint8_t* bgyvar,
                          const uint8_t* roi, uint8_t* motion, int size, int sens);
// The same, and where no big object lies and nothing moves, the background
// and deviation follow the frame with weight 2^-bgBits.
void MotionFromBackgroundUpdate(const uint8_t* y, uint8_t* bgy, uint8_t* bgyvar, const uint8_t* roi,
                                uint8_t* motion, const uint8_t* yBigObj, uint32_t* bgyS,
                                uint32_t* bgyvarS, int size, int sens, int minVar, int bgBits);
// motion = roi where |y - lbgy| > sens, else 0. 0 <= sens <= 32768.
void MotionFromBackgroundLongTerm(const uint8_t* y, const uint8_t* lbgy, const uint8_t* roi,
                                  uint8_t* motion, int size, int sens);
void MotionFromBackgroundUpdateLongTerm(const uint8_t* y, uint8_t* lbgy, uint32_t* lbgyS,
                                        const uint8_t* roi, uint8_t* motion, int size, int sens,
                                        int bgBits);

#ifdef __cplusplus
}
#endif
