// The debug quad image and its drawing operations.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sceneanalyzer/SceneAnalyzerCore.h"

namespace sceneanalyzer {
namespace {

constexpr int kUv[8][3] = {
    {76, 85, 230}, {149, 44, 30},   {30, 230, 108},  {178, 171, 30},
    {225, 30, 148}, {105, 212, 234}, {234, 120, 140}, {230, 200, 100},
};

constexpr std::uint8_t kDigits[10][14] = {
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

void DrawBox(SceneAnalyzerCfgHandle h, int x1, int y1, int x2, int y2, std::uint8_t* im, int c) {
  DRect(h, x1, y1, x2, y2, im, nullptr, c);
}

}  // namespace

void DLine(SceneAnalyzerCfgHandle h, int x0, int y0, int x1, int y1, std::uint8_t* im, int color) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  if (w <= 0 || ht <= 0) return;
  // Every end is kept inside the picture (callers only pass inside points).
  x0 = std::clamp(x0, 0, w - 1);
  y0 = std::clamp(y0, 0, ht - 1);
  x1 = std::clamp(x1, 0, w - 1);
  y1 = std::clamp(y1, 0, ht - 1);
  const std::uint8_t value = static_cast<std::uint8_t>(color & 255);
  const std::size_t size = static_cast<std::size_t>(w) * ht;
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int x = x0, y = y0;
  im[static_cast<std::size_t>(y) * w + x] = value;
  auto plot = [&](int px, int py) {
    const std::size_t p = static_cast<std::size_t>(py) * w + px;
    im[p] = value;
    if (px + 1 < w) im[p + 1] = value;
    if (p + w < size) im[p + w] = value;
  };
  if (dx >= dy) {
    int err = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      if (err >= 0) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
      plot(x, y);
    }
  } else {
    int err = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      if (err >= 0) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
      plot(x, y);
    }
  }
}

void DLineC(SceneAnalyzerCfgHandle h, int x0, int y0, int x1, int y1, std::uint8_t* imu,
            std::uint8_t* imv, int color) {
  if (imu == nullptr) return;
  if (imv != nullptr) {
    const int c = std::clamp(color, 0, kSAColorMaxColor - 1);
    DLine(h, x0, y0, x1, y1, imu, kUv[c][1]);
    DLine(h, x0, y0, x1, y1, imv, kUv[c][2]);
  } else {
    DLine(h, x0, y0, x1, y1, imu, 255);
  }
}

void DRect(SceneAnalyzerCfgHandle h, int x0, int y0, int x1, int y1, std::uint8_t* imu,
           std::uint8_t* /*imv*/, int color) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1 + 1, w - 1);
  y1 = std::min(y1, ht - 1);
  DLineC(h, x0, y0, x1, y0, imu, nullptr, color);
  DLineC(h, x0, y1, x1, y1, imu, nullptr, color);
  DLineC(h, x0, y0, x0, y1, imu, nullptr, color);
  DLineC(h, x1, y0, x1, y1, imu, nullptr, color);
}

void ImagePutQuad(std::uint8_t* dst, int pos, const std::uint8_t* src, const std::uint8_t*,
                  const std::uint8_t*, int width, int height, int /*bytePerRow*/) {
  int ox = 0, oy = 0;
  switch (pos) {
    case 1: ox = width / 2; break;
    case 2: oy = height / 2; break;
    case 3:
      ox = width / 2;
      oy = height / 2;
      break;
    default: break;
  }
  for (int i = 0; i < height / 2; ++i) {
    for (int j = 0; j < width / 2; ++j) {
      dst[static_cast<std::size_t>(oy + i) * width + ox + j] =
          src[static_cast<std::size_t>(2 * i) * width + 2 * j];
    }
  }
}

void WriteNum(SceneAnalyzerCfgHandle h, std::uint8_t* imu, std::uint8_t*, int x1, int y1, int num) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  x1 = std::clamp(x1, 40, w - 1);
  y1 = std::clamp(y1, 14, ht - 1);
  unsigned value = num < 0 ? 0u - static_cast<unsigned>(num) : static_cast<unsigned>(num);
  int x = x1 - 18;
  const int y = y1 - 14;
  do {
    const std::uint8_t* glyph = kDigits[value % 10];
    for (int r = 0; r < 14; ++r) {
      for (int b = 0; b < 8; ++b) {
        const int px = x + b, py = y + r;
        if (px < 0 || py < 0 || px >= w || py >= ht) continue;
        if (glyph[r] & (0x80 >> b)) imu[static_cast<std::size_t>(py) * w + px] = 255;
      }
    }
    value /= 10;
    x -= 9;
  } while (value != 0);
}

void SceneAnalyzerDDisplay(std::uint8_t* dst, SceneAnalyzerCfgHandle h) {
  const int w = static_cast<int>(h->IMAGE_WIDTH_SA);
  const int ht = static_cast<int>(h->IMAGE_HEIGHT_SA);
  const std::size_t s = static_cast<std::size_t>(w) * ht;
  std::uint8_t** im = h->imU8;
  std::uint8_t* motion = im[kImageLMotion];
  std::uint8_t* tmp = im[kImageTmp];
  for (std::size_t p = 0; p < s; ++p) {
    if (motion[p] != 0) motion[p] = 255;
  }
  std::memcpy(tmp, motion, s);
  const int n = std::clamp(h->oLst[0].xc, 0, kMaxObjects - 1);
  for (int i = 1; i <= n; ++i) {
    const Object& o = h->oLst[i];
    if (o.m != 0) DrawBox(h, o.x1, o.y1, o.x2, o.y2, tmp, 2);
  }
  for (const ROI& z : h->zone) {
    const int nv = std::min(z.nvertices, 6);
    if (nv < 2 || z.boxMode == 1) continue;
    if (z.roiMode == ROI_LINE) {
      DLineC(h, z.vertices[0].x, z.vertices[0].y, z.vertices[1].x, z.vertices[1].y, tmp, tmp, 2);
    } else {
      for (int k = 0; k < nv; ++k) {
        const Point& a = z.vertices[k];
        const Point& b = z.vertices[(k + 1) % nv];
        DLineC(h, a.x, a.y, b.x, b.y, tmp, tmp, 2);
      }
    }
  }
  for (int t = 1; t < kMaxTracks; ++t) {
    const Track& trk = h->trackList[t];
    if (trk.id == 0 || trk.status != kTrkStatusNorm) continue;
    if (trk.mergeCount != 0) {
      DrawBox(h, trk.x1, trk.y1, trk.x2, trk.y2, motion, 0);
    } else {
      DrawBox(h, trk.curr_obj.x1, trk.curr_obj.y1, trk.curr_obj.x2, trk.curr_obj.y2, motion, 0);
    }
  }
  for (int t = 1; t < kMaxTracks; ++t) {
    const Track& trk = h->trackList[t];
    if (trk.id == 0 || trk.trkFrames == 1) continue;
    if (trk.status != kTrkStatusNorm && trk.status != kTrkStatusStill) continue;
    const Point* trail = h->trLst[t];
    const int count = trail[0].x;
    int newest = trail[0].y;
    if (newest < 1 || newest >= kTrailPoints) continue;
    if (trk.mergeCount == 0) {
      const int cx = (trk.curr_obj.x1 + trk.curr_obj.x2) / 2;
      const int cy = (trk.curr_obj.y1 + trk.curr_obj.y2) / 2;
      DLineC(h, cx, cy, trail[newest].x, trail[newest].y, motion, nullptr, 0);
    }
    if (count > 2) {
      int i = newest;
      for (int seg = 0; seg < std::min(count, kTrailPoints - 1) - 2; ++seg) {
        const int prev = i == 1 ? kTrailPoints - 1 : i - 1;
        DLineC(h, trail[i].x, trail[i].y, trail[prev].x, trail[prev].y, motion, nullptr, 0);
        i = prev;
      }
    }
  }
  ImagePutQuad(dst, 0, im[kImageRef2], nullptr, nullptr, w, ht, w);
  ImagePutQuad(dst, 1, tmp, nullptr, nullptr, w, ht, w);
  ImagePutQuad(dst, 2, im[kImageBGY], nullptr, nullptr, w, ht, w);
  ImagePutQuad(dst, 3, motion, nullptr, nullptr, w, ht, w);
}

}  // namespace sceneanalyzer
