#include "analytics/engines/Draw.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

const Color uv[MAX_COLOR] = {
    {76, 85, 230},  {149, 44, 30},   {30, 230, 108},  {178, 171, 30},
    {225, 30, 148}, {105, 212, 234}, {234, 120, 140}, {230, 200, 100},
};

const uint8_t cMask_SA[10][14] = {
    {0x7e, 0xff, 0xff, 0xe7, 0xe7, 0xe7, 0xe7, 0xe7, 0xe7, 0xe7, 0xe7, 0xff, 0xff, 0x7e},
    {0x1c, 0x3c, 0x7c, 0xfc, 0xdc, 0x1c, 0x1c, 0x1c, 0x1c, 0x1c, 0x1c, 0x1c, 0x1c, 0x7e},
    {0x7e, 0xfe, 0xff, 0xe7, 0x07, 0x0e, 0x0e, 0x1e, 0x1c, 0x38, 0x70, 0xe0, 0xff, 0xff},
    {0x7e, 0xff, 0xff, 0xe7, 0x07, 0x3e, 0x3c, 0x3e, 0x07, 0x07, 0xe7, 0xff, 0xff, 0x7e},
    {0x1e, 0x1e, 0x3e, 0x3e, 0x3e, 0x7e, 0x7e, 0xee, 0xee, 0xff, 0xff, 0x0e, 0x0e, 0x0e},
    {0xfe, 0xfe, 0xfe, 0xe0, 0xe0, 0xe0, 0xfe, 0xff, 0x07, 0x07, 0xe7, 0xff, 0xfe, 0x78},
    {0x7e, 0xff, 0xff, 0xe0, 0xe0, 0xe0, 0xfe, 0xff, 0xe7, 0xe7, 0xe7, 0xff, 0x7e, 0x3c},
    {0xff, 0xff, 0xff, 0x0e, 0x06, 0x0e, 0x0c, 0x1c, 0x1c, 0x18, 0x38, 0x38, 0x30, 0x70},
    {0x7e, 0xff, 0xff, 0xe7, 0xe7, 0x7e, 0x6c, 0x7e, 0xe7, 0xe7, 0xe7, 0xff, 0x7e, 0x3c},
    {0x38, 0x7e, 0x7e, 0xe7, 0xe7, 0xe7, 0xff, 0x7f, 0x37, 0x07, 0xe7, 0x7e, 0x7e, 0x3c},
};

static void Put(uint8_t* plane, int x, int y, uint8_t value, int width, int size) {
  if (x < 0 || x >= width || y < 0) {
    return;
  }
  const long p = (long)y * width + x;
  if (p < size) {
    plane[p] = value;
  }
}

/* Clips the segment to [0, xmax] x [0, ymax] (Liang-Barsky); 0 when it
 * misses the rectangle. */
static int ClipLine(int* x0, int* y0, int* x1, int* y1, int xmax, int ymax) {
  const double dx = (double)*x1 - *x0;
  const double dy = (double)*y1 - *y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {(double)*x0, (double)xmax - *x0, (double)*y0, (double)ymax - *y0};
  double t0 = 0.0, t1 = 1.0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) {
        return 0;
      }
    } else {
      const double t = q[i] / p[i];
      if (p[i] < 0.0) {
        t0 = t > t0 ? t : t0;
      } else {
        t1 = t < t1 ? t : t1;
      }
    }
  }
  if (t0 > t1) {
    return 0;
  }
  const double ox = *x0, oy = *y0;
  *x0 = (int)lround(ox + t0 * dx);
  *y0 = (int)lround(oy + t0 * dy);
  *x1 = (int)lround(ox + t1 * dx);
  *y1 = (int)lround(oy + t1 * dy);
  return 1;
}

void DrawLine(int x0, int y0, int x1, int y1, uint8_t* plane, uint8_t value, int width, int size) {
  if (plane == NULL || width <= 0 || size <= 0) {
    return;
  }
  /* A line with an end off the plane is clipped to it first, so any
   * coordinates stay cheap and within range. */
  const int rows = (size + width - 1) / width;
  const int inside = x0 >= 0 && x0 < width && x1 >= 0 && x1 < width && y0 >= 0 && y0 < rows &&
                     y1 >= 0 && y1 < rows;
  const int start_x = x0, start_y = y0;
  if (!inside && !ClipLine(&x0, &y0, &x1, &y1, width - 1, rows - 1)) {
    return;
  }
  /* A clipped start is a further pixel of the whole line. */
  const int start_moved = x0 != start_x || y0 != start_y;
  const int dx = abs(x1 - x0);
  const int dy = -abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0;
  int y = y0;
  Put(plane, x, y, value, width, size);
  if (start_moved) {
    if (x + 1 < width) {
      Put(plane, x + 1, y, value, width, size);
    }
    Put(plane, x, y + 1, value, width, size);
  }
  while (x != x1 || y != y1) {
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
    Put(plane, x, y, value, width, size);
    if (x + 1 < width) {
      Put(plane, x + 1, y, value, width, size);
    }
    Put(plane, x, y + 1, value, width, size);
  }
}

void DrawLineC(int x0, int y0, int x1, int y1, uint8_t* planeU, uint8_t* planeV, int color,
               int width, int size) {
  if (planeU != NULL && planeV != NULL) {
    if (color < 0 || color >= MAX_COLOR) {
      return;
    }
    DrawLine(x0, y0, x1, y1, planeU, uv[color].u, width, size);
    DrawLine(x0, y0, x1, y1, planeV, uv[color].v, width, size);
  } else {
    DrawLine(x0, y0, x1, y1, planeU != NULL ? planeU : planeV, 255, width, size);
  }
}

void ImagePutQuad(uint8_t* buffer, int quadrant, const uint8_t* plane, int width, int height) {
  if (height / 2 < 1 || width / 2 < 1 || quadrant < 0 || quadrant > 3) {
    return;
  }
  const int x_offset = (quadrant % 2) * (width / 2);
  const int y_offset = (quadrant / 2) * (height / 2);
  for (int r = 0; r < height / 2; ++r) {
    const uint8_t* src = plane + (size_t)(2 * r) * (size_t)width;
    uint8_t* dst = buffer + (size_t)(y_offset + r) * (size_t)width + (size_t)x_offset;
    for (int c = 0; c < width / 2; ++c) {
      dst[c] = src[2 * c];
    }
  }
}

void WriteDigit(uint8_t* plane, int width, int height, int x, int y, int number) {
  if (plane == NULL || number < 0 || width <= 0 || height <= 0) {
    return;
  }
  int xx = x > width ? width : x;
  xx = xx < 20 ? 20 : xx;
  int yy = y > height ? height : y;
  yy = yy < 20 ? 20 : yy;
  int column = xx - 18;
  const int row = yy - 14;
  const int size = width * height;
  do {
    const uint8_t* glyph = cMask_SA[number % 10];
    for (int r = 0; r < 14; ++r) {
      for (int b = 0; b < 8; ++b) {
        if (glyph[r] & (0x80 >> b)) {
          Put(plane, column + b, row + r, 255, width, size);
        }
      }
    }
    number /= 10;
    column -= 9;
  } while (number > 0);
}

void DrawNumber(uint8_t* plane, int width, int height, int number) {
  if (number < 0) {
    return;
  }
  int digits[12];
  int n = 0;
  do {
    digits[n++] = number % 10;
    number /= 10;
  } while (number > 0);
  for (int i = 0; i < n; ++i) {
    WriteDigit(plane, width, height, 15 * (i + 1), 30, digits[n - 1 - i]);
  }
}

void PutImage(uint8_t* destination, const uint8_t* source, int stride, int width, int height) {
  for (int r = 0; r < height; ++r) {
    memcpy(destination + (size_t)r * (size_t)stride, source + (size_t)r * (size_t)width,
           (size_t)width);
  }
}
