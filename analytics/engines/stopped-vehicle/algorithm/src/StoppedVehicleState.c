/* Working memory of a stopped vehicle core state. */

#include <stdlib.h>
#include <string.h>

#include "stoppedvehicle/StoppedVehicleState.h"

int SvStateAllocate(SVConfigHandle s, int width, int height) {
  const size_t n = (size_t)width * (size_t)height;
  const size_t blocks = (size_t)(width / 8) * (size_t)(height / 8);
  int ok = 1;
  for (int i = 0; i < IMAGE_MAX; ++i) {
    s->imU8[i] = (uint8_t*)calloc(n ? n : 1, 1);
    ok = ok && s->imU8[i] != NULL;
  }
  for (int i = 0; i < INT_IMAGE_MAX; ++i) {
    s->imInt[i] = (uint32_t*)calloc(n ? n : 1, sizeof(uint32_t));
    ok = ok && s->imInt[i] != NULL;
  }
  for (int k = 0; k < SV_LAYERS; ++k) {
    s->mb[k] = (MB*)calloc(blocks ? blocks : 1, sizeof(MB));
    ok = ok && s->mb[k] != NULL;
  }
  /* The background model's planes; the short-term background in fixed
   * point is the one the macroblock analysis reads and writes. */
  s->bgConfig.width = width;
  s->bgConfig.height = height;
  s->bgConfig.size = width * height;
  for (int i = 0; i < kIntBGIndexMax; ++i) {
    s->bgConfig.bgIntImage[i] = (uint32_t*)calloc(n ? n : 1, sizeof(uint32_t));
    ok = ok && s->bgConfig.bgIntImage[i] != NULL;
  }
  s->bgConfig.bgImage[kImageBGYVar] = (uint8_t*)calloc(n ? n : 1, 1);
  ok = ok && s->bgConfig.bgImage[kImageBGYVar] != NULL;
  s->imageWidth = width;
  s->imageHeight = height;
  s->imageSize = width * height;
  if (!ok) {
    SvStateFree(s);
    return -1;
  }
  return 0;
}

void SvStateFree(SVConfigHandle s) {
  for (int i = 0; i < IMAGE_MAX; ++i) {
    free(s->imU8[i]);
    s->imU8[i] = NULL;
  }
  for (int i = 0; i < INT_IMAGE_MAX; ++i) {
    free(s->imInt[i]);
    s->imInt[i] = NULL;
  }
  for (int k = 0; k < SV_LAYERS; ++k) {
    free(s->mb[k]);
    s->mb[k] = NULL;
  }
  for (int i = 0; i < kIntBGIndexMax; ++i) {
    free(s->bgConfig.bgIntImage[i]);
    s->bgConfig.bgIntImage[i] = NULL;
  }
  free(s->bgConfig.bgImage[kImageBGYVar]);
  s->bgConfig.bgImage[kImageBGYVar] = NULL;
}
