#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Image functions over 8-bit planes (stride = width; width and height are
// those of the larger image unless said otherwise).

// Borders copied; inside the 3 x 3 kernel (1 2 1 / 2 4 2 / 1 2 1) / 16.
void ImageSmoothing(const uint8_t* src, uint8_t* dst, int width, int height);
// Borders 0; an inner pixel becomes value when it is set in src and its eight
// neighbours sum to at least the threshold of its row (one per row), else 0.
void ImageErosion(const uint8_t* src, uint8_t* dst, const int* thresholds, int width, int height,
                  uint8_t value);
// Mask to half size: 255 where any pixel of the 2 x 2 block is set.
void ImageSubSampleHalf(const uint8_t* src, uint8_t* dst, int width, int height);
// Half size to full: each pixel fills its 2 x 2 block.
void ImageUpSampleDouble(const uint8_t* src, uint8_t* dst, int width, int height);
// Borders 0; inside (|p - left| + |p - up|) / 2. width a multiple of 8.
void EdgeGradient(const uint8_t* imI, uint8_t* imG, int width, int height, int size);
// Each source pixel 4 x 4 times; source rows of subWidth, destination rows
// start 4 x subWidth + yStepScal apart (yStepScal = 3 x imageWidth when
// contiguous).
void ImUpsamplingBy4(const uint8_t* src, uint8_t* dst, int subWidth, int subHeight, int yStepScal,
                     int imageWidth);
// One output per 4 x 4 block: its 8-bit sum when 0 or 1, else 16.
void ImageSubsamplingBy4(const uint8_t* src, uint8_t* dst, int subWidth, int subHeight,
                         int yStepScal, int imageWidth);

#ifdef __cplusplus
}
#endif
