#ifndef OBJECTREMOVAL_OBJECTREMOVALTYPES_H
#define OBJECTREMOVAL_OBJECTREMOVALTYPES_H

/* The records the object removal engine's configuration layer hands to its
 * detection core. Plain C structures of 32-bit fields; C++ sees them in
 * namespace objectremoval. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace objectremoval {
extern "C" {
#endif

/* One tuning set, per sensitivity level. */
typedef struct tagSensTbl {
  int32_t edgesens;    /* per mille of a region's pixels */
  int32_t eerosion;    /* least pixels of a kept edge chain */
  int32_t triggerPerc; /* percent of background edges gone */
  int32_t stablePerc;  /* percent tolerance of the stability tests */
  int32_t detectPerc;  /* percent of gradients kept as edges */
} SensTbl;

/* The engine-wide constants. */
typedef struct tagConsTbl {
  int32_t generateQuadsImage;
  int32_t bgBuild;
  int32_t bglearn; /* seconds */
  int32_t minS;    /* pixels */
  int32_t smallObject;
  int32_t mergX; /* pixels */
  int32_t mergY;
} ConsTbl;

typedef struct tagConfig {
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t frameRate;
  int32_t sensitivity;
  SensTbl senstbl;
  ConsTbl constbl;
} ConfigList;

enum { OR_MAX_ZONES = 32, OR_MAX_VERTICES = 6 };

typedef struct tagPoint {
  int32_t x;
  int32_t y;
} Point;

typedef struct tagRoI {
  uint32_t triggeroffdelay; /* seconds an alarm stays raised */
  uint32_t triggerondelay;  /* seconds a violation lasts before the alarm */
  int32_t nvertices;        /* 3 to 6 for a usable zone */
  Point vertices[OR_MAX_VERTICES];
} ROI;

typedef struct tagSharedROI {
  ROI zone[OR_MAX_ZONES];
} SharedROI;

#ifdef __cplusplus
#define OR_STATIC_ASSERT static_assert
#else
#define OR_STATIC_ASSERT _Static_assert
#endif
OR_STATIC_ASSERT(sizeof(ConfigList) == 64, "configuration record layout");
OR_STATIC_ASSERT(offsetof(ConfigList, senstbl) == 16, "configuration record layout");
OR_STATIC_ASSERT(offsetof(ConfigList, constbl) == 36, "configuration record layout");
OR_STATIC_ASSERT(sizeof(ROI) == 60, "zone layout");
OR_STATIC_ASSERT(sizeof(SharedROI) == 1920, "zone list layout");
#undef OR_STATIC_ASSERT

#ifdef __cplusplus
}  // extern "C"
}  // namespace objectremoval
#endif

#endif /* OBJECTREMOVAL_OBJECTREMOVALTYPES_H */
