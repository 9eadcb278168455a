// Exclusion-zone and window-blanking masks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

// Sets `bit` in the map words of every pixel inside the polygon (even-odd
// rule; an edge counts on a row when the row lies in (lower y, upper y], and
// a pixel is right of a crossing when the crossing is strictly left of it).
void PolygonToMask2(const ROI& zone, std::uint32_t bit, std::uint32_t* map, int w, int h) {
  const int n = std::clamp(zone.nvertices, 0, 6);
  if (n == 0) return;
  std::vector<float> crossings;
  crossings.reserve(6);
  for (int y = 0; y < h; ++y) {
    crossings.clear();
    for (int k = 0, j = n - 1; k < n; j = k++) {
      const int yk = zone.vertices[k].y;
      const int yj = zone.vertices[j].y;
      if ((yk < y && y <= yj) || (yj < y && y <= yk)) {
        const float xk = static_cast<float>(zone.vertices[k].x);
        const float xj = static_cast<float>(zone.vertices[j].x);
        // Differences taken wide: a configured vertex may lie anywhere.
        const auto dy = static_cast<float>(static_cast<std::int64_t>(y) - yk);
        const auto span = static_cast<float>(static_cast<std::int64_t>(yj) - yk);
        crossings.push_back(xk + dy / span * (xj - xk));
      }
    }
    if (crossings.empty()) continue;
    std::uint32_t* row = map + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      bool inside = false;
      for (float xc : crossings) {
        if (xc < static_cast<float>(x)) inside = !inside;
      }
      if (inside) row[x] |= bit;
    }
  }
}

void DilateWBMask(std::uint8_t* mask, int w, int h) {
  auto at = [&](int x, int y) { return mask[static_cast<std::size_t>(y) * w + x]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t& p = mask[static_cast<std::size_t>(y) * w + x];
      if (p != 0) continue;
      const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
      if (corner) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          if (at(nx, ny) == 255) {
            near = true;
            break;
          }
        }
      }
      if (near) p = 128;
    }
  }
}

}  // namespace

void SetSceneAnalyzerRegionMap32(const ROI* pROI, std::uint32_t* pImageRMap,
                                 std::uint8_t* pImageROI, std::uint8_t* pImageMap,
                                 SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const std::size_t s = static_cast<std::size_t>(w) * ht;
  std::memset(pImageROI, 255, s);
  std::memset(pImageMap, 0, s);
  std::memset(pImageRMap, 0, s * sizeof(std::uint32_t));
  h->nexzone = 0;
  for (int i = 0; i < kMaxZones; ++i) {
    const ROI& zone = pROI[i];
    if (zone.roiMode != ROI_BOX || zone.boxMode != 1) continue;
    const std::uint32_t bit = 1u << i;
    PolygonToMask2(zone, bit, pImageRMap, w, ht);
    std::int32_t count = 0;
    for (std::size_t p = 0; p < s; ++p) {
      if (pImageRMap[p] & bit) {
        pImageMap[p] = 128;
        pImageROI[p] = 0;
        ++count;
      }
    }
    h->nexzone += count;
  }
  if (h->bWindowBlank == 1) {
    const int w2 = w / 2, h2 = ht / 2;
    const std::uint8_t* black = h->imU8[kImageWindowBlack];
    std::uint8_t* motion = h->imU8[kImageLMotion];
    for (int my = 0; my < h2; ++my) {
      for (int mx = 0; mx < w2; ++mx) {
        if (black[static_cast<std::size_t>(my) * w2 + mx] != 255) continue;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const std::size_t p = static_cast<std::size_t>(2 * my + dy) * w + 2 * mx + dx;
            h->imU8[kImageROI][p] = 0;
            motion[p] = 0;
            h->imU8[kImageRegion][p] = 128;
          }
        }
      }
    }
    h->nexzone = static_cast<std::int32_t>(
        std::count(h->imU8[kImageROI], h->imU8[kImageROI] + s, std::uint8_t{0}));
  }
  if (static_cast<std::uint64_t>(h->nexzone) * 100 > static_cast<std::uint64_t>(s) * 15) {
    std::uint8_t* motion = h->imU8[kImageLMotion];
    for (std::size_t p = 0; p < s; ++p) motion[p] &= pImageROI[p];
  }
  for (std::size_t p = 0; p < s; ++p) {
    if (pImageROI[p] == 0) pImageRMap[p] = 0;
  }
}

void SetBlankMaskViaLabeling(SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const int w2 = w / 2, h2 = ht / 2;
  const std::size_t s = static_cast<std::size_t>(w) * ht;
  std::uint8_t* mask = h->imU8[kImageWindowBlack];
  h->bWindowBlank = 0;
  std::memset(mask, 0, static_cast<std::size_t>(w2) * h2);
  const std::uint32_t n = h->wbRegions.numberOfRegions;
  if (n == 0 || n > 32) {
    SetSceneAnalyzerRegionMap32(h->zone, reinterpret_cast<std::uint32_t*>(h->imUInt[kIntRegionMask]),
                                h->imU8[kImageROI], h->imU8[kImageRegion], h);
    return;
  }
  // Half-resolution luma without averaging, then the chroma plane behind it.
  std::uint8_t* half = h->imU8[kImageTmp];
  const std::uint8_t* luma = h->imU8[kImageY];
  for (int y = 0; y < h2; ++y) {
    for (int x = 0; x < w2; ++x) {
      half[static_cast<std::size_t>(y) * w2 + x] = luma[static_cast<std::size_t>(2 * y) * w + 2 * x];
    }
  }
  std::uint8_t* chroma = half + static_cast<std::size_t>(w2) * h2;
  std::memcpy(chroma, h->imU8[kImageU], s / 2);

  auto matches = [&](int x, int y, const WindowBlankingColor& c) {
    const std::size_t p = static_cast<std::size_t>(y) * w2 + x;
    return half[p] == static_cast<std::uint8_t>(c.y) &&
           chroma[2 * p] == static_cast<std::uint8_t>(c.u) &&
           chroma[2 * p + 1] == static_cast<std::uint8_t>(c.v);
  };
  const std::uint32_t cap = static_cast<std::uint32_t>(h->MAXTEAMLENGTH);
  if (cap == 0) return;
  std::uint8_t k = 0;
  WindowBlankingColor seed = h->wbRegions.color[0];
  for (int y = 0; y < h2; ++y) {
    for (int x = 0; x < w2; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * w2 + x;
      if (k >= n || mask[p] != 0 || !matches(x, y, seed)) continue;
      mask[p] = 255;
      std::uint32_t rd = 0, wr = 0;
      h->xQueue[wr] = static_cast<std::uint16_t>(x);
      h->yQueue[wr] = static_cast<std::uint16_t>(y);
      wr = (wr + 1) % cap;
      if (wr == rd) return;  // a queue of one: nothing more fits
      std::uint32_t area = 1;
      while (rd != wr) {
        const int qx = h->xQueue[rd], qy = h->yQueue[rd];
        rd = (rd + 1) % cap;
        for (int i = 0; i < 8; ++i) {
          const int nx = qx + h->xsftnb[i], ny = qy + h->ysftnb[i];
          if (nx < 0 || ny < 0 || nx >= w2 || ny >= h2) continue;
          const std::size_t q = static_cast<std::size_t>(ny) * w2 + nx;
          if (mask[q] != 0 || !matches(nx, ny, seed)) continue;
          mask[q] = 255;
          h->xQueue[wr] = static_cast<std::uint16_t>(nx);
          h->yQueue[wr] = static_cast<std::uint16_t>(ny);
          wr = (wr + 1) % cap;
          ++area;
          // The region is larger than the queue: labelling ends here.
          if (wr == rd) return;
        }
      }
      if (area == 1) {
        mask[p] = 0;
        continue;
      }
      ++k;
      if (k < n) seed = h->wbRegions.color[k];
      h->bWindowBlank = 1;
    }
  }
  if (h->bWindowBlank == 1) DilateWBMask(mask, w2, h2);
}

}  // namespace sceneanalyzer
