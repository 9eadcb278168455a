/* The abandoned object core's diagnostic quad image: the frame with object
 * boxes and zones, short-term motion, dwell motion with every box and
 * long-term dwell motion, each at half size. */

#include <string.h>

#include "abandonedobject/AbandonedObjectCore.h"
#include "analytics/engines/Draw.h"

void AODrawLineC(int x0, int y0, int x1, int y1, uint8_t* planeU, uint8_t* planeV, int color,
                 int width, int size) {
  if (planeU != NULL && planeV != NULL) {
    const int index = color >= 0 && color < MAX_COLOR ? color : 0;
    DrawLine(x0, y0, x1, y1, planeU, uv[index].u, width, size);
    DrawLine(x0, y0, x1, y1, planeV, uv[index].v, width, size);
  } else if (planeU != NULL) {
    DrawLine(x0, y0, x1, y1, planeU, (uint8_t)color, width, size);
  }
}

void AODrawObject(const Object* list, uint8_t* planeU, uint8_t* planeV, int all, int width,
                  int size) {
  for (int i = 1; i < AO_MAX_OBJECTS; ++i) {
    const Object* o = &list[i];
    if (o->m == 0 || (!all && (o->m == -1 || o->m == -2))) {
      continue;
    }
    const int x1 = o->x1 - 2, y1 = o->y1 - 2, x2 = o->x2 + 2, y2 = o->y2 + 2;
    AODrawLineC(x1, y1, x2, y1, planeU, planeV, 255, width, size);
    AODrawLineC(x2, y1, x2, y2, planeU, planeV, 255, width, size);
    AODrawLineC(x2, y2, x1, y2, planeU, planeV, 255, width, size);
    AODrawLineC(x1, y2, x1, y1, planeU, planeV, 255, width, size);
  }
}

void AODrawZone(const ROI* zones, uint8_t* planeU, uint8_t* planeV, int width, int size) {
  for (int i = 0; i < AO_MAX_ZONES; ++i) {
    const ROI* z = &zones[i];
    const int n = z->nvertices > AO_MAX_VERTICES ? AO_MAX_VERTICES : z->nvertices;
    if (!z->enable || n < 1) {
      continue;
    }
    const int color = z->boxMode == 1 ? YELLOW : (z->alarm ? RED : BLUE);
    for (int v = 0; v + 1 < n; ++v) {
      AODrawLineC(z->vertices[v].x, z->vertices[v].y, z->vertices[v + 1].x, z->vertices[v + 1].y,
                  planeU, planeV, color, width, size);
    }
    AODrawLineC(z->vertices[n - 1].x, z->vertices[n - 1].y, z->vertices[0].x, z->vertices[0].y,
                planeU, planeV, color, width, size);
  }
}

void AOAlgorithmPostProcess(AOConfig* s, uint8_t* buffer, uint32_t bufferSize) {
  const int W = s->imageWidth;
  const int H = s->imageHeight;
  const int size = s->imageSize;
  const size_t whole = (size_t)8 * (size_t)size;
  memset(buffer, 128, whole < bufferSize ? whole : bufferSize);
  DrawNumber(s->imU8[IMAGE_Y], W, H, (int)(s->nFrame & 0x7fffffff));
  AODrawObject(s->oLst, s->imU8[IMAGE_Y], NULL, 0, W, size);
  AODrawObject(s->oLst, s->imU8[IMAGE_DWELLMOTION], NULL, 1, W, size);
  AODrawZone(s->zone, s->imU8[IMAGE_Y], NULL, W, size);
  ImagePutQuad(buffer, 0, s->imU8[IMAGE_Y], W, H);
  ImagePutQuad(buffer, 1, s->imU8[IMAGE_SMOTION], W, H);
  ImagePutQuad(buffer, 3, s->imU8[IMAGE_DWELLMOTION_LT], W, H);
  ImagePutQuad(buffer, 2, s->imU8[IMAGE_DWELLMOTION], W, H);
}
