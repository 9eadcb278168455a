#pragma once

/* Integer conversions between 8-bit RGB and 8-bit YCbCr: full range (JFIF
 * form of BT.601), BT.601 studio range and BT.709 studio range, a 4:2:2 to
 * RGB converter, and the Q12 coefficient matrices (4096 = 1.0).
 *
 * Pixels are packed: three bytes R, G, B or Y, Cb, Cr; n pixels are 3n bytes.
 * in and out of the pixel converters may be the same array. Results are
 * rounded to nearest (+2048 before an arithmetic shift by 12) and limited to
 * 0..255. No state; safe in any thread. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copy a 3x3 matrix, row-major, into m. Forward matrices: rows Y, Cb, Cr and
 * columns R, G, B; inverse matrices: rows R, G, B and columns Y, Cb, Cr. */
void get_rgb_to_ycc(int32_t m[9]);
void get_ycc_to_rgb(int32_t m[9]);
void get_rgb_to_ycc601(int32_t m[9]);
void get_ycc_to_rgb601(int32_t m[9]);
void get_rgb_to_ycc709(int32_t m[9]);
void get_ycc_to_rgb709(int32_t m[9]);

void srgb_to_yccfull(const uint8_t* in, uint8_t* out, uint32_t n);
void srgb_to_yccbt601(const uint8_t* in, uint8_t* out, uint32_t n);
void srgb_to_yccbt709(const uint8_t* in, uint8_t* out, uint32_t n);

void yccfull_to_srgb(const uint8_t* in, uint8_t* out, uint32_t n);
void yccbt601_to_srgb(const uint8_t* in, uint8_t* out, uint32_t n);
void yccbt709_to_srgb(const uint8_t* in, uint8_t* out, uint32_t n);

/* Converts a full-range 4:2:2 image (each pixel pair four bytes Cb, Y0, Cr, Y1;
 * source rows stride bytes apart) into packed RGB rows of 3 * width bytes
 * without gaps (dst holds 3 * width * height bytes). The width should be even;
 * for an odd width the last pixel of a row is taken from the first three bytes
 * (Cb, Y0, Cr) of its group and nothing beyond the row is written. */
void cyc422_to_srgb(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                    uint8_t* dst);

#ifdef __cplusplus
}
#endif
