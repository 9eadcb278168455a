/* Pixel operations of the object removal core: zone edges, edge comparison,
 * the unstable-edge map, motion objects and the quad image. */

#include <string.h>

#include "analytics/ImageUtils.h"
#include "analytics/engines/Draw.h"
#include "objectremoval/ObjectRemovalCore.h"

static int InZone(const ObjectRemovalAlg* a, int x, int y, uint32_t bit) {
  return (a->imInt[bIntRoiBitMap][(size_t)y * (size_t)a->width + (size_t)x] & bit) != 0;
}

/* The zone's box limited to the plane; 0 when nothing of it is left. */
static int Box(const ObjectRemovalAlg* a, int z, int* x1, int* x2, int* y1, int* y2) {
  const ROIstatus* st = &a->zoneStatus[z];
  *x1 = st->x1 < 0 ? 0 : st->x1;
  *y1 = st->y1 < 0 ? 0 : st->y1;
  *x2 = st->x2 >= a->width ? a->width - 1 : st->x2;
  *y2 = st->y2 >= a->height ? a->height - 1 : st->y2;
  return *x1 <= *x2 && *y1 <= *y2;
}

void RoiAdaptiveEdge(ObjectRemovalAlg* a, const uint8_t* imIn, uint8_t* imOut, int z) {
  int x1, x2, y1, y2;
  if (!Box(a, z, &x1, &x2, &y1, &y2)) {
    return;
  }
  const uint32_t bit = 1u << z;
  uint32_t hist[256] = {0};
  uint32_t total = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const uint8_t g = imIn[(size_t)y * (size_t)a->width + (size_t)x];
      if (InZone(a, x, y, bit) && g > 5) {
        ++hist[g];
        ++total;
      }
    }
  }
  int threshold = 0;
  uint64_t sum = 0;
  for (int t = 255; t >= 1; --t) {
    sum += hist[t];
    if ((int64_t)sum * 100 > (int64_t)a->configList.senstbl.detectPerc * (int64_t)total) {
      threshold = t;
      break;
    }
  }
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const size_t p = (size_t)y * (size_t)a->width + (size_t)x;
      if (InZone(a, x, y, bit)) {
        imOut[p] = imIn[p] >= threshold ? 255 : 0;
      }
    }
  }
}

static const int kNeighbours[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1},
                                      {-1, 0}, {-1, 1}, {0, 1},  {1, 1}};

void RoiEdgeLengthFilter(ObjectRemovalAlg* a, uint8_t* imIn, uint8_t* imOut, int z) {
  const ROIstatus* st = &a->zoneStatus[z];
  int64_t d = a->configList.senstbl.eerosion;
  if (4 * d > (int64_t)st->y2 - st->y1) {
    d = ((int64_t)st->y2 - st->y1) / 4;
  }
  if (4 * d > (int64_t)st->x2 - st->x1) {
    d = ((int64_t)st->x2 - st->x1) / 4;
  }
  int x1, x2, y1, y2;
  if (!Box(a, z, &x1, &x2, &y1, &y2)) {
    return;
  }
  const uint32_t bit = 1u << z;
  const size_t w = (size_t)a->width;
  uint32_t* qx = a->imInt[bIntQx];
  uint32_t* qy = a->imInt[bIntQy];
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const size_t p = (size_t)y * w + (size_t)x;
      if (imIn[p] == 255 && InZone(a, x, y, bit)) {
        imIn[p] = 1;
        imOut[p] = 255;
        size_t head = 0;
        size_t tail = 0;
        qx[tail] = (uint32_t)x;
        qy[tail] = (uint32_t)y;
        ++tail;
        while (head < tail) {
          const int cx = (int)qx[head];
          const int cy = (int)qy[head];
          ++head;
          for (int k = 0; k < 8; ++k) {
            const int nx = cx + kNeighbours[k][0];
            const int ny = cy + kNeighbours[k][1];
            if (nx < x1 || nx > x2 || ny < y1 || ny > y2) {
              continue;
            }
            const size_t q = (size_t)ny * w + (size_t)nx;
            if (imIn[q] == 255) {
              imIn[q] = 1;
              imOut[q] = 255;
              qx[tail] = (uint32_t)nx;
              qy[tail] = (uint32_t)ny;
              ++tail;
            }
          }
        }
        if ((int64_t)tail < d) {
          for (size_t i = 0; i < tail; ++i) {
            imOut[(size_t)qy[i] * w + qx[i]] = 0;
          }
        }
      } else {
        imOut[p] = (uint8_t)((unsigned)imOut[p] * (unsigned)imIn[p]);
      }
    }
  }
}

void RoiEdgeDiff(const uint32_t* mask, const uint8_t* pE, const uint8_t* pBE, uint8_t* pEM,
                 const ROIstatus* zone, uint32_t bit, const VFormat* vf) {
  const int x1 = zone->x1 < 0 ? 0 : zone->x1;
  const int y1 = zone->y1 < 0 ? 0 : zone->y1;
  const int x2 = zone->x2 >= vf->w ? vf->w - 1 : zone->x2;
  const int y2 = zone->y2 >= vf->h ? vf->h - 1 : zone->y2;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      const size_t p = (size_t)y * (size_t)vf->w + (size_t)x;
      if ((mask[p] & bit) == 0) {
        continue;
      }
      if (pBE[p] != 0) {
        pEM[p] = pE[p] != 0 ? EDGE_OK : EDGE_MISSING;
      } else {
        pEM[p] = pE[p] != 0 ? EDGE_EXTRA : EDGE_NONE;
      }
    }
  }
}

void BuildUnstableMap(ObjectRemovalAlg* a) {
  uint8_t* u = a->imU8[bImageUnstableEdge];
  for (int z = 0; z < a->numOfZones; ++z) {
    int x1, x2, y1, y2;
    if (!Box(a, z, &x1, &x2, &y1, &y2)) {
      continue;
    }
    const uint32_t bit = 1u << z;
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) {
        const size_t p = (size_t)y * (size_t)a->width + (size_t)x;
        if (!InZone(a, x, y, bit)) {
          continue;
        }
        if (u[p] >= 1 && u[p] <= 100) {
          u[p] = 255;
          a->imInt[bIntRoiBitMap][p] = 0;
        } else {
          u[p] = 0;
        }
      }
    }
  }
}

static void Absorb(Object* into, Object* from) {
  into->m += from->m;
  into->xc += from->xc;
  into->yc += from->yc;
  into->x1 = from->x1 < into->x1 ? from->x1 : into->x1;
  into->y1 = from->y1 < into->y1 ? from->y1 : into->y1;
  into->x2 = from->x2 > into->x2 ? from->x2 : into->x2;
  into->y2 = from->y2 > into->y2 ? from->y2 : into->y2;
  from->m = 0;
}

/* Labels the half-resolution mask; the highest label, or -1 on overflow. */
static int ImLabel(const uint8_t* half, uint8_t* label, Object* olist, int W2, int H2) {
  int highest = 0;
  for (int y = 1; y < H2; ++y) {
    for (int x = 1; x < W2; ++x) {
      const size_t p = (size_t)y * (size_t)W2 + (size_t)x;
      if (half[p] == 0) {
        continue;
      }
      const int UL = label[p - (size_t)W2 - 1];
      const int U = label[p - (size_t)W2];
      const int L = label[p - 1];
      int k;
      if (UL != 0) {
        k = UL;
        olist[k].y2 = y;
        olist[k].x2 = x > olist[k].x2 ? x : olist[k].x2;
      } else if (U == 0 && L == 0) {
        for (k = 1; k < OR_MAX_OBJECTS && olist[k].m != 0; ++k) {
        }
        if (k >= OR_MAX_OBJECTS) {
          memset(olist, 0, sizeof(Object) * OR_MAX_OBJECTS);
          return -1;
        }
        Object* o = &olist[k];
        o->x1 = o->x2 = x;
        o->y1 = o->y2 = y;
        o->xc = o->yc = 0;
        o->m = 0;
        o->violation = 0;
        highest = k > highest ? k : highest;
      } else if (L != 0 && U == 0) {
        k = L;
        olist[k].x2 = x > olist[k].x2 ? x : olist[k].x2;
      } else if (L == 0) {
        k = U;
        olist[k].y2 = y;
      } else if (L == U) {
        k = L;
      } else {
        k = U;
        Object* l = &olist[L];
        const int bx1 = l->x1, bx2 = l->x2, by1 = l->y1, by2 = l->y2;
        Absorb(&olist[U], l);
        for (int yy = by1; yy <= by2; ++yy) {
          for (int xx = bx1; xx <= bx2; ++xx) {
            uint8_t* q = &label[(size_t)yy * (size_t)W2 + (size_t)xx];
            if (*q == L) {
              *q = (uint8_t)U;
            }
          }
        }
      }
      olist[k].m += 1;
      olist[k].xc += x;
      olist[k].yc += y;
      label[p] = (uint8_t)k;
    }
  }
  return highest;
}

void ImObjExtract(uint8_t* const* im, Object* olist, const ConfigList* clist, const VFormat* vf) {
  const int w = vf->w;
  const int h = vf->h;
  const int s = vf->s;
  uint8_t* half = im[bImageTb];
  uint8_t* label = im[bImageTb] + s / 4;
  memset(half, 0, (size_t)(s / 4));
  memset(label, 0, (size_t)(s / 4));
  ImageSubSampleHalf(im[bImageLMotion], half, w, h);
  const int W2 = w / 2;
  const int H2 = h / 2;
  memset(olist, 0, sizeof(Object) * OR_MAX_OBJECTS);
  int n = 0;
  if (h >= 4) {
    n = ImLabel(half, label, olist, W2, H2);
    if (n < 0) {
      n = 0;
      memset(label, 0, (size_t)(s / 4));
    }
    olist[0].xc = n;
    const int sx = w / W2;
    const int sy = h / H2;
    for (int k = 1; k <= n; ++k) {
      Object* o = &olist[k];
      if (o->m == 0) {
        continue;
      }
      o->xc = (o->xc / o->m) * sx;
      o->yc = (o->yc / o->m) * sy;
      o->x1 *= sx;
      o->x2 *= sx;
      o->y1 *= sy;
      o->y2 *= sy;
      o->m *= sx * sy;
    }
  }
  ImageUpSampleDouble(label, im[bImageLabel], w, h);
  const int64_t mx = (int64_t)clist->constbl.mergX + 1;
  const int64_t my = (int64_t)clist->constbl.mergY + 1;
  if (n > 1) {
    int merged = 1;
    while (merged) {
      merged = 0;
      for (int i = 1; i < n; ++i) {
        if (olist[i].m == 0) {
          continue;
        }
        for (int j = i + 1; j <= n; ++j) {
          Object* oi = &olist[i];
          Object* oj = &olist[j];
          if (oj->m == 0) {
            continue;
          }
          const int apart = (int64_t)oj->x1 > (int64_t)oi->x2 + mx ||
                            (int64_t)oi->x1 > (int64_t)oj->x2 + mx ||
                            (int64_t)oj->y1 > (int64_t)oi->y2 + my ||
                            (int64_t)oi->y1 > (int64_t)oj->y2 + my;
          if (!apart) {
            const int64_t m = (int64_t)oi->m + oj->m;
            oj->xc = (int)(((int64_t)oi->xc * oi->m + (int64_t)oj->xc * oj->m) / m);
            oj->yc = (int)(((int64_t)oi->yc * oi->m + (int64_t)oj->yc * oj->m) / m);
            const int m32 = (int)m;
            const int xc = oj->xc, yc = oj->yc;
            oi->xc = 0;
            oi->yc = 0;
            oj->xc = 0;
            oj->yc = 0;
            Absorb(oj, oi);
            oj->m = m32;
            oj->xc = xc;
            oj->yc = yc;
            merged = 1;
            break;
          }
        }
      }
    }
  }
  for (int k = 1; k <= n; ++k) {
    Object* o = &olist[k];
    if (o->m == 0) {
      continue;
    }
    if (o->x2 + 1 - o->x1 < clist->constbl.minS || o->y2 + 1 - o->y1 < clist->constbl.minS) {
      for (int y = o->y1 < 0 ? 0 : o->y1; y <= o->y2 && y < h; ++y) {
        for (int x = o->x1 < 0 ? 0 : o->x1; x <= o->x2 && x < w; ++x) {
          const size_t p = (size_t)y * (size_t)w + (size_t)x;
          if (im[bImageLabel][p] == k) {
            im[bImageLMotion][p] = 128;
          }
        }
      }
      o->m = 0;
    }
  }
}

void ORDrawZone(int numOfZones, const ROI* zones, const ROIstatus* states, uint8_t* plane,
              int drawColor, int w, int h) {
  const int size = w * h;
  for (int z = 0; z < numOfZones; ++z) {
    const ROI* r = &zones[z];
    const int n = r->nvertices > OR_MAX_VERTICES ? OR_MAX_VERTICES : r->nvertices;
    if (n < 2) {
      continue;
    }
    uint8_t value = (uint8_t)drawColor;
    if (states[z].status != ROI_OK) {
      value = 128;
    } else if (states[z].alarmTick != 0) {
      value = (uint8_t)(255 - drawColor);
    }
    for (int k = 0; k < n; ++k) {
      const Point p = r->vertices[k];
      const Point q = r->vertices[(k + 1) % n];
      DrawLine(p.x, p.y, q.x, q.y, plane, value, w, size);
    }
  }
}

void DDisplay(uint8_t* dst, ObjectRemovalAlg* a, int width, int height) {
  const int size = width * height;
  uint8_t* y = a->imU8[bImageY];
  for (int k = 1; k < OR_MAX_OBJECTS; ++k) {
    const Object* o = &a->objectList[k];
    if (o->m == 0) {
      continue;
    }
    DrawLine(o->x1, o->y1, o->x2, o->y1, y, 255, width, size);
    DrawLine(o->x1, o->y2, o->x2, o->y2, y, 255, width, size);
    DrawLine(o->x1, o->y1, o->x1, o->y2, y, 255, width, size);
    DrawLine(o->x2, o->y1, o->x2, o->y2, y, 255, width, size);
  }
  ORDrawZone(a->numOfZones, a->zone, a->zoneStatus, y, 0, width, height);
  ORDrawZone(a->numOfZones, a->zone, a->zoneStatus, a->imU8[bImageBgEdgeY], 255, width, height);
  ImagePutQuad(dst, 0, y, width, height);
  ImagePutQuad(dst, 1, a->imU8[bImageEdgeY], width, height);
  ImagePutQuad(dst, 2, a->imU8[bImageBgEdgeY], width, height);
  ImagePutQuad(dst, 3, a->imU8[bImageUnstableEdge], width, height);
}
