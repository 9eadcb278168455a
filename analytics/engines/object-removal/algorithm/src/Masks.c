/* Zone masks of the object removal core. */

#include <stddef.h>

#include "objectremoval/ObjectRemovalMasks.h"

__extension__ typedef __int128 Wide;

typedef struct {
  uint32_t* mask;
  uint32_t bit;
  int width;
  int height;
} Plane;

/* Pixels off the plane are never touched: a turning point's right
 * neighbour at the last column would otherwise land in the next row. */
static int Inside(const Plane* p, int x, int y) {
  return x >= 0 && x < p->width && y >= 0 && y < p->height;
}

static void Set(const Plane* p, int x, int y) {
  if (Inside(p, x, y)) {
    p->mask[(size_t)y * (size_t)p->width + (size_t)x] |= p->bit;
  }
}

static void Clear(const Plane* p, int x, int y) {
  if (Inside(p, x, y)) {
    p->mask[(size_t)y * (size_t)p->width + (size_t)x] &= ~p->bit;
  }
}

static int IsSet(const Plane* p, int x, int y) {
  return Inside(p, x, y) && (p->mask[(size_t)y * (size_t)p->width + (size_t)x] & p->bit) != 0;
}

int PolygonToMask(const Point* points, int npoints, int zoneid, uint32_t* mask, int width,
                  int height) {
  if (mask == NULL) {
    return 0;
  }
  const Plane plane = {mask, zoneid >= 0 && zoneid < 32 ? 1u << zoneid : 0u, width, height};
  const size_t size = width > 0 && height > 0 ? (size_t)width * (size_t)height : 0;
  for (size_t i = 0; i < size; ++i) {
    mask[i] &= ~plane.bit;
  }
  if (npoints < 3 || points == NULL || plane.bit == 0) {
    return 0;
  }
  int xmin = points[0].x;
  int ymin = points[0].y;
  int ymax = points[0].y;
  for (int k = 0; k < npoints; ++k) {
    const Point p1 = points[k];
    const Point p2 = points[(k + 1) % npoints];
    const Point p3 = points[(k + 2) % npoints];
    if (p1.y == p2.y) {
      Clear(&plane, p1.x, p1.y);
      continue;
    }
    xmin = p1.x < xmin ? p1.x : xmin;
    ymin = p1.y < ymin ? p1.y : ymin;
    ymax = p1.y > ymax ? p1.y : ymax;
    const int turning = (p1.y > p2.y && p3.y > p2.y) || (p1.y < p2.y && p3.y < p2.y);
    const int step = p2.y > p1.y ? 1 : -1;
    /* Rows off the plane set nothing: skip them (vertices may be far off). */
    int64_t first = (int64_t)p1.y + step;
    if (step > 0 && first < -1) {
      first = -1;
    } else if (step < 0 && first > height) {
      first = height;
    }
    for (int64_t r = first; step > 0 ? r < p2.y : r > p2.y; r += step) {
      if ((step > 0 && r > height) || (step < 0 && r < -1)) {
        break;
      }
      /* Far-off vertices: the product needs more than 64 bits. */
      const int64_t x64 =
          (int64_t)(p1.x + (Wide)((int64_t)p2.x - p1.x) * (r - p1.y) / ((int64_t)p2.y - p1.y));
      int x = x64 < -1 ? -1 : (x64 > width ? width : (int)x64);
      if (turning && IsSet(&plane, x, (int)r)) {
        x += 1;
      }
      Set(&plane, x, (int)r);
    }
    if (turning) {
      if (p2.x < width) {
        Set(&plane, p2.x + 1, p2.y);
      }
    }
    Set(&plane, p2.x, p2.y);
    Set(&plane, p1.x, p1.y);
  }
  const int first_row = ymin < 0 ? 0 : ymin;
  const int last_row = ymax >= height ? height - 1 : ymax;
  const int first_col = xmin < 0 ? 0 : xmin;
  for (int y = first_row; y <= last_row; ++y) {
    int xend = 0;
    for (int x = width - 1; x >= 1; --x) {
      if (IsSet(&plane, x, y)) {
        xend = x;
        break;
      }
    }
    int count = 0;
    for (int x = first_col; x <= xend; ++x) {
      if (IsSet(&plane, x, y)) {
        ++count;
      } else if (count % 2 == 1) {
        Set(&plane, x, y);
      }
    }
  }
  for (int k = 0; k + 1 < npoints; ++k) {
    if (points[k].y == points[k + 1].y) {
      const int a = points[k].x < points[k + 1].x ? points[k].x : points[k + 1].x;
      const int b = points[k].x < points[k + 1].x ? points[k + 1].x : points[k].x;
      for (int x = a < 0 ? 0 : a; x <= b && x < width; ++x) {
        Set(&plane, x, points[k].y);
      }
    }
  }
  return 1;
}
