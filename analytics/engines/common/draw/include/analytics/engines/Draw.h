#ifndef ANALYTICS_ENGINES_DRAW_H
#define ANALYTICS_ENGINES_DRAW_H

/* Drawing into 8-bit planes for the engines' diagnostic quad images: lines,
 * quadrants, decimal numbers. Planes are row-major with stride = width and
 * `size` bytes; nothing is ever written outside them. No state; callable
 * from any thread on planes the caller owns. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tagDrawColor {
  RED = 0,
  GREEN = 1,
  BLUE = 2,
  CYAN = 3,
  YELLOW = 4,
  MAGENTA = 5,
  WHITE = 6,
  BLACK = 7,
  MAX_COLOR = 8
} DrawColor;

typedef struct tagColor {
  uint8_t y;
  uint8_t u;
  uint8_t v;
} Color;

/* One colour per DrawColor, in enumeration order. */
extern const Color uv[MAX_COLOR];
/* Glyphs "0" to "9": 14 rows of 8 pixels, most significant bit leftmost. */
extern const uint8_t cMask_SA[10][14];

/* Bresenham's line from (x0, y0) to (x1, y1): the start pixel, then every
 * further pixel with its right neighbour (inside the row) and the pixel
 * below it (inside the plane). A line with an end off the plane is clipped
 * to the plane first. */
void DrawLine(int x0, int y0, int x1, int y1, uint8_t* plane, uint8_t value, int width, int size);
/* The line in a colour: into planeU with the colour's u and into planeV with
 * its v; with one plane missing, into the other with 255. */
void DrawLineC(int x0, int y0, int x1, int y1, uint8_t* planeU, uint8_t* planeV, int color,
               int width, int size);
/* Every second pixel of every second row of a width x height plane into
 * quadrant 0 (top left), 1 (top right), 2 (bottom left) or 3 (bottom right)
 * of a width x height buffer. */
void ImagePutQuad(uint8_t* buffer, int quadrant, const uint8_t* plane, int width, int height);
/* The decimal digits of a non-negative number, right to left, as 255 pixels:
 * the rightmost glyph's top-left pixel at column (x limited to 20..width)
 * - 18 and row (y limited to 20..height) - 14, each
 * further digit 9 pixels to the left. Nothing for a null plane or a
 * negative number. */
void WriteDigit(uint8_t* plane, int width, int height, int x, int y, int number);
/* The number's digits one by one at y 30, the last at x 15 x (digit count),
 * each earlier one 15 to the left. */
void DrawNumber(uint8_t* plane, int width, int height, int number);
/* Copies height rows of width bytes from a packed source into a destination
 * whose rows are `stride` bytes apart. */
void PutImage(uint8_t* destination, const uint8_t* source, int stride, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* ANALYTICS_ENGINES_DRAW_H */
