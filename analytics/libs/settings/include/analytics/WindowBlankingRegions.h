#pragma once

#include <stdint.h>

// The window blanking record handed to the engine cores through their control
// entry. A memory layout shared with the cores: native byte order, 388 bytes.

// One region's fill colour in YUV (ITU-R BT.601, integer arithmetic).
typedef struct tagWindowBlankingColor {
  int32_t y;
  int32_t u;
  int32_t v;
} WindowBlankingColor;

typedef struct tagWindowBlankingRegions {
  // Regions in use, at most 31.
  uint32_t numberOfRegions;
  // Colours of the regions in use in region-number order; entries past
  // numberOfRegions are 0.
  WindowBlankingColor color[32];
} WindowBlankingRegions;

// A colour as the imaging settings hold it.
typedef struct rgba_t {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
} rgba_t;

#ifdef __cplusplus
static_assert(sizeof(WindowBlankingColor) == 12, "engine cores read this layout");
static_assert(sizeof(WindowBlankingRegions) == 388, "engine cores read this layout");
#endif
