// Luma smoothing, motion-mask erosion and the 4 x 4 replication of a grid.
// Written pixel by pixel; every pixel gets the result of the 16-bit group
// arithmetic, which never overflows for these kernels.

#include <cstring>
#include <utility>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {

void ImageYSmoothing(SceneAnalyzerCfgHandle h, std::uint8_t** im) {
  const std::size_t w = h->IMAGE_WIDTH_SA;
  const std::size_t ht = h->IMAGE_HEIGHT_SA;
  const std::uint8_t* src = im[kImageY];
  std::uint8_t* dst = im[kImageTmp];
  if (ht > 0) {
    std::memcpy(dst, src, w);
    std::memcpy(dst + (ht - 1) * w, src + (ht - 1) * w, w);
  }
  for (std::size_t y = 1; y + 1 < ht; ++y) {
    const std::uint8_t* up = src + (y - 1) * w;
    const std::uint8_t* c = src + y * w;
    const std::uint8_t* dn = src + (y + 1) * w;
    std::uint8_t* out = dst + y * w;
    out[0] = c[0];
    if (w > 1) out[w - 1] = c[w - 1];
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const unsigned sum = 4u * c[x] + 2u * (up[x] + dn[x] + c[x - 1] + c[x + 1]) + up[x - 1] +
                           up[x + 1] + dn[x - 1] + dn[x + 1];
      out[x] = static_cast<std::uint8_t>(sum >> 4);
    }
  }
  std::swap(im[kImageY], im[kImageTmp]);
}

void ImageSceneAnalyzerErosion(SceneAnalyzerCfgHandle h, std::uint8_t** im) {
  const std::size_t w = h->IMAGE_WIDTH_SA;
  const std::size_t ht = h->IMAGE_HEIGHT_SA;
  const std::uint8_t* src = im[kImageLMotion];
  std::uint8_t* dst = im[kImageTmp];
  std::memset(dst, 0, w * ht);
  for (std::size_t y = 1; y + 1 < ht; ++y) {
    const std::uint8_t* up = src + (y - 1) * w;
    const std::uint8_t* c = src + y * w;
    const std::uint8_t* dn = src + (y + 1) * w;
    std::uint8_t* out = dst + y * w;
    const int threshold = h->nErosion[y];
    for (std::size_t x = 1; x + 1 < w; ++x) {
      if (c[x] == 0) continue;
      const int sum = up[x - 1] + up[x] + up[x + 1] + c[x - 1] + c[x + 1] + dn[x - 1] + dn[x] +
                      dn[x + 1];
      out[x] = sum < threshold ? 0 : 1;
    }
  }
  std::swap(im[kImageLMotion], im[kImageTmp]);
}

void ImSetLabelUpsampling(const std::uint8_t* sub, std::uint8_t* label, unsigned int wScal,
                          unsigned int hScal4, int yStepScal, unsigned int width) {
  std::uint8_t* row = label;
  for (unsigned int gy = 0; gy < hScal4; ++gy) {
    for (unsigned int gx = 0; gx < wScal; ++gx) std::memset(row + 4 * gx, sub[gx], 4);
    for (int k = 1; k <= 3; ++k) std::memcpy(row + k * width, row, width);
    sub += wScal;
    row += width + yStepScal;
  }
}

}  // namespace sceneanalyzer
