/* The stopped vehicle core's diagnostic quad image: object boxes and zones
 * drawn into planes, and four planes composed at half size. */

#include <string.h>

#include "analytics/engines/Draw.h"
#include "stoppedvehicle/StoppedVehicleCore.h"

void DrawObject(const Object* list, uint8_t* planeU, uint8_t* planeV, int withLarge, int width,
                int size) {
  for (int i = 1; i < SV_MAX_OBJECTS; ++i) {
    const Object* o = &list[i];
    if (o->m == 0 || o->m == -2 || (o->m == -1 && !withLarge)) {
      continue;
    }
    const int color = o->status == STATUS_VIOLATION ? RED : BLUE;
    const int x1 = o->x1 - 4, y1 = o->y1 - 4, x2 = o->x2 + 4, y2 = o->y2 + 4;
    DrawLineC(x1, y1, x2, y1, planeU, planeV, color, width, size);
    DrawLineC(x2, y1, x2, y2, planeU, planeV, color, width, size);
    DrawLineC(x2, y2, x1, y2, planeU, planeV, color, width, size);
    DrawLineC(x1, y2, x1, y1, planeU, planeV, color, width, size);
  }
}

void DrawZone(const ROI* zones, uint8_t* planeU, uint8_t* planeV, int withExclude, int width,
              int size, int displayAlarm) {
  for (int i = 0; i < SV_MAX_ZONES; ++i) {
    const ROI* z = &zones[i];
    if (!z->enable || (z->alarm && !displayAlarm) || (z->boxMode == 1 && !withExclude)) {
      continue;
    }
    const int color = z->boxMode == 1 ? YELLOW : (z->alarm ? RED : BLUE);
    const int n = z->nvertices > SV_MAX_VERTICES ? SV_MAX_VERTICES : z->nvertices;
    for (int v = 0; v < n; ++v) {
      const Point* a = &z->vertices[v];
      const Point* b = &z->vertices[(v + 1) % n];
      DrawLineC(a->x, a->y, b->x, b->y, planeU, planeV, color, width, size);
    }
  }
}

int IsDisplayZone(const SVConfig* state) {
  for (int i = 0; i < SV_MAX_ZONES; ++i) {
    if (state->zone[i].alarm) {
      return (state->nFrame >> 1) & 1;
    }
  }
  return 1;
}

void SVDDisplay(uint8_t* buffer, const Object* list, const ROI* zones, uint8_t** planes, int width,
                int height, int size, int display) {
  (void)zones;
  (void)display;
  DrawObject(list, planes[IMAGE_DWELLMOTION], NULL, 0, width, size);
  ImagePutQuad(buffer, 0, planes[IMAGE_SMOTION], width, height);
  ImagePutQuad(buffer, 1, planes[IMAGE_LMOTION], width, height);
  ImagePutQuad(buffer, 2, planes[IMAGE_BGY], width, height);
  ImagePutQuad(buffer, 3, planes[IMAGE_DWELLMOTION], width, height);
}
