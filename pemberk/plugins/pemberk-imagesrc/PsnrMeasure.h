#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavik::pemberk {

struct PsnrSums {
  std::uint64_t sum = 0;    // squared differences
  std::uint64_t count = 0;  // bytes compared
};

struct PsnrFrame {
  const unsigned char* data;
  std::size_t length;
};

// Frame B is the decoder's output, which carries a margin: its picture
// starts this many rows down and bytes in.
constexpr int kPsnrRowsDown = 24;
constexpr int kPsnrBytesIn = 32;

// Sums the squared luma differences of `height` rows of `width` bytes of A
// against B, B read kPsnrRowsDown rows down and kPsnrBytesIn bytes in. Rows
// that would fall outside either frame end the comparison (never read out
// of bounds). `row` sees each compared pair of rows.
PsnrSums SumSquaredLumaErrors(
    PsnrFrame a, PsnrFrame b, int width, int height, int stride_a, int stride_b,
    const std::function<void(const unsigned char*, const unsigned char*, std::size_t)>& row);

// 10 log10(255^2 / MSE) with the MSE floored at 1e-9; `sums.count` not 0.
double PsnrFromSums(const PsnrSums& sums);

}  // namespace tavik::pemberk
