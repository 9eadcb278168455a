#include "PsnrMeasure.h"

#include <algorithm>
#include <cmath>

namespace tavik::pemberk {

PsnrSums SumSquaredLumaErrors(
    PsnrFrame a, PsnrFrame b, int width, int height, int stride_a, int stride_b,
    const std::function<void(const unsigned char*, const unsigned char*, std::size_t)>& row) {
  PsnrSums sums;
  if (width <= 0 || height <= 0 || stride_a < 0 || stride_b < 0) {
    return sums;
  }
  const auto w = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::size_t at_a = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_a);
    const std::size_t at_b = kPsnrBytesIn + static_cast<std::size_t>(kPsnrRowsDown + y) *
                                                static_cast<std::size_t>(stride_b);
    if (at_a + w > a.length || at_b + w > b.length) {
      break;
    }
    const unsigned char* row_a = a.data + at_a;
    const unsigned char* row_b = b.data + at_b;
    for (std::size_t x = 0; x < w; ++x) {
      const int d = static_cast<int>(row_b[x]) - static_cast<int>(row_a[x]);
      sums.sum += static_cast<std::uint64_t>(d * d);
    }
    sums.count += w;
    if (row) {
      row(row_a, row_b, w);
    }
  }
  return sums;
}

double PsnrFromSums(const PsnrSums& sums) {
  const double mse =
      std::max(static_cast<double>(sums.sum) / static_cast<double>(sums.count), 1e-9);
  return 10.0 * std::log10(65025.0 / mse);
}

}  // namespace tavik::pemberk
