#pragma once

/* Fixed-point square roots and sine, and the sphere map: conversion between
 * directions on the camera's viewing sphere (pan, tilt) and points of the
 * camera image for a given view, so that image regions stay attached to the
 * scene while a pan-and-tilt camera moves.
 *
 * Units: angles are degrees in Q10 (1024 per degree; 90 degrees = 92160),
 * sines Q12 (4096 = 1.0). Sphere points have tilt positive upwards; screen
 * points are pixels from the top left with y growing downwards.
 * No state beyond constant tables: every function may run in any thread. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Screen point of a sphere point that lies behind the camera. */
#define SMAP_BEHIND_X (-1234)
#define SMAP_BEHIND_Y (-5678)

/* trunc(4096 * sin(i / 16 degrees)) for i = 0..1440 (0 to 90 degrees). */
extern const int32_t sinDegQ4inQ12out_table[1441];
/* trunc(1024 * asin((j - 1024) / 1024) in degrees) for j = 0..2048. */
extern const int32_t asinDegQ10inQ10out_table[2049];

typedef struct {
  int32_t width;  /* image width in pixels */
  int32_t height; /* image height in pixels */
  int32_t pan;    /* optical axis, Q10 degrees */
  int32_t tilt;   /* optical axis, Q10 degrees */
  int32_t fov;    /* horizontal field of view, Q10 degrees; the same scale serves both axes */
} smap_view_t;

typedef struct {
  int32_t pan;  /* Q10 degrees */
  int32_t tilt; /* Q10 degrees, positive upwards */
} smap_sphere_pt_t;

typedef struct {
  int32_t x;
  int32_t y;
} smap_screen_pt_t;

/* Point lists. A list given as output holds its capacity in count on entry and
 * the number of points written on return. */
typedef struct {
  uint32_t count;
  smap_sphere_pt_t* pts;
} smap_sphere_list_t;

typedef struct {
  uint32_t count;
  smap_screen_pt_t* pts;
} smap_screen_list_t;

/* Sine of a Q10 angle (any value) in Q12, from the table: the angle is
 * truncated to 1/16 degree, no interpolation. */
int32_t sinQ10inQ12out(int32_t angle);

/* Square root of a Q20 value in Q10: the smallest r whose square is not below
 * x, for 1 <= x <= 4194304 (4.0); 0 for 0; 2048 for larger inputs. */
int32_t sqrtQ20_to_Q10(int32_t x);

/* floor(sqrt(x)) for every 32-bit x. */
uint32_t int_sqrt(uint32_t x);

/* Folds over the poles and wraps, in place: 0 <= pan < 360 degrees and
 * -90 <= tilt <= 90 degrees. */
void smap_clip_pan_tilt(int32_t* pan, int32_t* tilt);

/* Wraps in place without folding: 0 <= pan < 360 and -180 <= tilt <= 180
 * degrees. */
void smap_clip_pan_tilt_bounds(int32_t* pan, int32_t* tilt);

/* Maps a sphere point to the image of view. Returns true when it lies in front
 * of the camera (also outside the image); false with (-1234, -5678) when it
 * lies behind; false with s unchanged when the field of view is 0. */
bool smap_sphere_pt_to_screen_pt(const smap_sphere_pt_t* p, const smap_view_t* view,
                                 smap_screen_pt_t* s);

/* Maps an image point of view back to a sphere point (always written, within
 * the ranges of smap_clip_pan_tilt). Points too far outside the image to have
 * a direction land on the edge of the visible hemisphere; a view without width
 * maps every point to its own direction. */
void smap_screen_pt_to_sphere_pt(const smap_screen_pt_t* s, const smap_view_t* view,
                                 smap_sphere_pt_t* p);

/* Maps every point of in into out. False with nothing changed when out's
 * capacity is below in's count; else true only when every point lies in
 * front. */
bool smap_sphere_to_screen(const smap_sphere_list_t* in, const smap_view_t* view,
                           smap_screen_list_t* out);

/* Maps every point of in into out. False with nothing changed when out's
 * capacity is below in's count; else true. */
bool smap_screen_to_sphere(const smap_screen_list_t* in, const smap_view_t* view,
                           smap_sphere_list_t* out);

/* True when the bounding box of the points overlaps the image of view (only
 * its width and height are read); false for an empty list. */
bool smap_polygon_on_screen(const smap_screen_list_t* list, const smap_view_t* view);

/* Print the points on standard output (sphere points in degrees). */
void smap_print_screen_poly(const smap_screen_list_t* list);
void smap_print_sphere_poly(const smap_sphere_list_t* list);

#ifdef __cplusplus
}
#endif
