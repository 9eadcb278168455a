#include "analytics/Background.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMotionSlices = 8;

void ClearImages(BackgroundConfig* config) {
  const size_t size = static_cast<size_t>(config->size);
  for (uint8_t* image : config->bgImage) {
    if (image != nullptr) {
      std::memset(image, 0, size);
    }
  }
  for (uint32_t* image : config->bgIntImage) {
    if (image != nullptr) {
      std::memset(image, 0, size * sizeof(uint32_t));
    }
  }
}

// The pixel range [begin, end) of a slice; the last slice takes the
// remainder, so that every pixel is updated.
void SliceRange(int size, int slices, int slice, int* begin, int* end) {
  const int length = size / slices;
  *begin = slice * length;
  *end = slice == slices - 1 ? size : *begin + length;
}

}  // namespace

int AlgBackgroundAllo(int width, int height, BackgroundConfig* config) {
  std::memset(config, 0, sizeof(*config));
  config->width = width < 1 ? 1 : width;
  config->height = height < 1 ? 1 : height;
  config->size = config->width * config->height;
  const size_t size = static_cast<size_t>(config->size);

  bool ok = true;
  for (uint8_t*& image : config->bgImage) {
    image = static_cast<uint8_t*>(std::calloc(size, 1));
    ok = ok && image != nullptr;
  }
  for (uint32_t*& image : config->bgIntImage) {
    image = static_cast<uint32_t*>(std::calloc(size, sizeof(uint32_t)));
    ok = ok && image != nullptr;
  }
  config->motionNumSlices = kMotionSlices;
  config->bgNumSlices = 4;
  config->sensitivity = 5;
  config->subperiod = 1;
  config->minSdist = 30;
  config->bgBits = 11;
  config->minVar = 5;
  config->learnTime = 20;
  if (!ok) {
    // Nothing half-allocated is left for the engine to use.
    AlgBackgroundDeallo(config);
    return 0;
  }
  return static_cast<int>(size * 41);
}

void AlgBackgroundDeallo(BackgroundConfig* config) {
  for (uint8_t*& image : config->bgImage) {
    std::free(image);
    image = nullptr;
  }
  for (uint32_t*& image : config->bgIntImage) {
    std::free(image);
    image = nullptr;
  }
}

void StartBackgroundBuilding(BackgroundConfig* config, int bgLearnTime, uint32_t currentTimeMsec,
                             int sensitivity, int minVar, int subperiod, int bgBits, int minSdist) {
  assert(subperiod > 0 && "subperiod > 0");
  config->sensitivity = sensitivity;
  config->minVar = minVar;
  config->subperiod = subperiod;
  config->bgBits = bgBits;
  config->minSdist = minSdist;
  config->motionNumSlices = kMotionSlices;
  config->bgNumSlices = 4;
  config->motionFrameNum = 0;
  config->motionSliceNum = 0;
  config->bgSliceNum = 0;
  config->buildFinished = 0;
  ClearImages(config);
  config->startTimeMsec = currentTimeMsec;
  config->learnTime = static_cast<uint32_t>(bgLearnTime) * 1000u;
}

int IsBackgroundReady(BackgroundConfig* config, const uint8_t* y, uint8_t* bgy,
                      uint32_t currentTimeMsec) {
  if (config->buildFinished) {
    return config->buildFinished;
  }
  if (currentTimeMsec - config->startTimeMsec < config->learnTime) {
    AlgGmmEstBackground(y, bgy, config);
    return 0;
  }
  assert(config->minVar < 128 && "config->minVar < 128");
  const int size = config->size;
  const int bits = config->bgBits;
  const uint8_t var = static_cast<uint8_t>(2 * config->minVar);
  std::memset(config->bgImage[kImageBGYVar], var, static_cast<size_t>(size));
  uint32_t* bgyS = config->bgIntImage[kIntBGYPmt];
  uint32_t* varS = config->bgIntImage[kIntBGYVarPmt];
  const uint32_t var_fixed = static_cast<uint32_t>(2 * config->minVar) << bits;
  for (int i = 0; i < size; ++i) {
    bgyS[i] = static_cast<uint32_t>(bgy[i]) << bits;
    varS[i] = var_fixed;
  }
  config->buildFinished = 1;
  return 1;
}

void GetMotionWithUpdate(const uint8_t* y, uint8_t* bgy, const uint8_t* roi, uint8_t* motion,
                         const uint8_t* bigObj, BackgroundConfig* config) {
  const int size = config->size;
  const int sens = config->sensitivity;
  uint8_t* var = config->bgImage[kImageBGYVar];
  config->motionFrameNum += 1;
  const bool step = config->motionFrameNum % config->subperiod == 0;
  if (step && config->motionFrameNum > config->subperiod) {
    int begin = 0, end = 0;
    SliceRange(size, config->motionNumSlices, config->motionSliceNum, &begin, &end);
    MotionFromBackground(y, bgy, var, roi, motion, begin, sens);
    MotionFromBackgroundUpdate(y + begin, bgy + begin, var + begin, roi + begin, motion + begin,
                               bigObj + begin, config->bgIntImage[kIntBGYPmt] + begin,
                               config->bgIntImage[kIntBGYVarPmt] + begin, end - begin, sens,
                               config->minVar, config->bgBits);
    MotionFromBackground(y + end, bgy + end, var + end, roi + end, motion + end, size - end, sens);
  } else {
    MotionFromBackground(y, bgy, var, roi, motion, size, sens);
  }
  if (step) {
    config->motionSliceNum = (config->motionSliceNum + 1) % kMotionSlices;
  }
}

void GetLongTermMotionWithUpdate(const uint8_t* y, uint8_t* lbgy, uint32_t* lbgyS, uint8_t* motion,
                                 const uint8_t* roi, int imgSize, int subperiod, int bgNumSlices,
                                 int sensitivity, int bgBits, int* sliceNum, int* frmNum) {
  assert(subperiod > 0 && "subperiod > 0");
  const int sens = sensitivity * 8;
  *frmNum += 1;
  const bool step = *frmNum % subperiod == 0;
  if (step && *frmNum > subperiod && bgNumSlices > 0) {
    int begin = 0, end = 0;
    SliceRange(imgSize, bgNumSlices, *sliceNum % bgNumSlices, &begin, &end);
    MotionFromBackgroundLongTerm(y, lbgy, roi, motion, begin, sens);
    MotionFromBackgroundUpdateLongTerm(y + begin, lbgy + begin, lbgyS + begin, roi + begin,
                                       motion + begin, end - begin, sens, bgBits);
    MotionFromBackgroundLongTerm(y + end, lbgy + end, roi + end, motion + end, imgSize - end, sens);
  } else {
    MotionFromBackgroundLongTerm(y, lbgy, roi, motion, imgSize, sens);
  }
  if (step) {
    *sliceNum = (*sliceNum + 1) % kMotionSlices;
  }
}
