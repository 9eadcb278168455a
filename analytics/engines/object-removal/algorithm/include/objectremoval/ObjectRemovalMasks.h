#ifndef OBJECTREMOVAL_OBJECTREMOVALMASKS_H
#define OBJECTREMOVAL_OBJECTREMOVALMASKS_H

/* Zone masks of the object removal core: one bit per zone in a word per
 * pixel. No state; callable from any thread on masks the caller owns. */

#include <stdint.h>

#include "objectremoval/ObjectRemovalTypes.h"

#ifdef __cplusplus
namespace objectremoval {
extern "C" {
#endif

/* Draws zone `zoneid` (bit 1 << zoneid) into a width x height word mask, its
 * boundary included: the bit is first cleared everywhere, then set on the
 * polygon's edges and the rows' insides. 1, or 0 for a null mask or fewer
 * than 3 points (the bit is then clear everywhere). A zone id outside 0..31
 * touches no bit. Nothing is written outside the plane. */
int PolygonToMask(const Point* points, int npoints, int zoneid, uint32_t* mask, int width,
                  int height);

#ifdef __cplusplus
}  // extern "C"
}  // namespace objectremoval
#endif

#endif /* OBJECTREMOVAL_OBJECTREMOVALMASKS_H */
