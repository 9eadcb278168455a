// Zones of the directional motion core: line zones become bands, zones are
// rasterised into one bit of the zone bitmap, bounding boxes, and the test
// whether a block touches a zone.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "directionalmotion/DirectionalMotionApi.h"

namespace directionalmotion_engine {

void DirectionalMotion_LineToBand(RoI& z, int w, int h) {
  const int horiz = z.dir & 0x0f, vert = z.dir & 0xf0;
  const double right = horiz == DIR_EAST ? 30 : (horiz == DIR_WEST ? 10 : 0);
  const double left = horiz == DIR_EAST ? 10 : (horiz == DIR_WEST ? 30 : 0);
  const double up = vert == DIR_NORTH ? 30 : (vert == DIR_SOUTH ? 10 : 0);
  const double down = vert == DIR_NORTH ? 10 : (vert == DIR_SOUTH ? 30 : 0);
  const int x0 = z.vertices[0].x, y0 = z.vertices[0].y;
  const int x1 = z.vertices[1].x, y1 = z.vertices[1].y;
  const int dx = x1 - x0, dy = y1 - y0;
  double v[4][2];
  if (dx != 0) {
    const double m = static_cast<double>(dy) / dx, k = 1 + m * m;
    const double L = std::sqrt(left * left / k), R = std::sqrt(right * right / k);
    const double U = std::sqrt(up * up / k), D = std::sqrt(down * down / k);
    const double pts[4][2] = {{x0 - m * L, y0 + D}, {x0 + m * R, y0 - U}, {x1 + m * L, y1 - U},
                              {x1 - m * R, y1 + D}};
    std::memcpy(v, pts, sizeof v);
  } else {
    const double pts[4][2] = {
        {x0 - left, double(y0)}, {x0 + right, double(y0)}, {x1 + right, double(y1)},
        {x1 - left, double(y1)}};
    std::memcpy(v, pts, sizeof v);
  }
  for (int i = 0; i < 4; ++i) {
    z.vertices[i].x = static_cast<int>(std::clamp(v[i][0], 0.0, static_cast<double>(w - 1)));
    z.vertices[i].y = static_cast<int>(std::clamp(v[i][1], 0.0, static_cast<double>(h - 1)));
  }
  z.nvertices = 4;
  z.line = 0;
}

void DirectionalMotion_PolygonToMask(const tagDmPoint* in, int n, int z, std::uint32_t* bitmap,
                                     int w, int h) {
  const std::uint32_t bit = z < 32 ? 1u << z : 0u;
  n = std::clamp(n, 0, 6);
  // Drop points inside horizontal runs.
  std::vector<tagDmPoint> p;
  for (int i = 0; i < n; ++i) {
    const tagDmPoint& prev = in[(i + n - 1) % n];
    const tagDmPoint& next = in[(i + 1) % n];
    if (n >= 3 && in[i].y == prev.y && in[i].y == next.y) continue;
    p.push_back(in[i]);
  }
  const int k = static_cast<int>(p.size());
  const std::size_t s = static_cast<std::size_t>(w) * h;
  if (k == 0) {
    for (std::size_t i = 0; i < s; ++i) bitmap[i] &= ~bit;
    return;
  }
  int xmin = p[0].x, ymin = p[0].y, ymax = p[0].y;
  for (const auto& q : p) {
    xmin = std::min(xmin, q.x);
    ymin = std::min(ymin, q.y);
    ymax = std::max(ymax, q.y);
  }
  // No horizontal edges: move the second point of such a pair by one row.
  for (int i = 0; i + 1 < k; ++i) {
    if (p[i + 1].y == p[i].y) p[i + 1].y = p[i].y + 1 >= h ? p[i].y - 1 : p[i].y + 1;
  }
  if (k > 1 && p[0].y == p[k - 1].y) p[0].y = p[k - 1].y + 1 >= h ? p[k - 1].y - 1 : p[k - 1].y + 1;
  auto toggle = [&](int x, int y) {
    if (x >= 0 && x < w && y >= 0 && y < h) bitmap[static_cast<std::size_t>(y) * w + x] ^= bit;
  };
  if (k >= 2) {
    for (int a = 0; a < k; ++a) {
      const tagDmPoint pa = p[a], pn = p[(a + 1) % k];
      if (pa.y == pn.y) continue;  // a horizontal edge crosses no row
      const int step = pn.y > pa.y ? 1 : -1;
      // Rows strictly between the ends, inside the picture.
      const int lo = std::max(std::min(pa.y, pn.y) + 1, 0);
      const int hi = std::min(std::max(pa.y, pn.y) - 1, h - 1);
      for (int row = lo; row <= hi; ++row) {
        const std::int64_t x = pa.x + static_cast<std::int64_t>(pn.x - pa.x) * (row - pa.y) /
                                          (pn.y - pa.y);
        if (x >= 0 && x < w) toggle(static_cast<int>(x), row);
      }
      // The vertex row counts once where the outline passes through it.
      int after = (a + 2) % k;
      for (int guard = 0; guard < k && p[after].y == pn.y; ++guard) after = (after + 1) % k;
      const bool down = step > 0;
      const bool passes = down ? p[after].y > pn.y : p[after].y < pn.y;
      if (passes) toggle(pn.x + 1, pn.y);
    }
  }
  // Fill between the toggled crossings of each row.
  for (int y = std::max(ymin, 0); y <= std::min(ymax, h - 1); ++y) {
    std::uint32_t* row = bitmap + static_cast<std::size_t>(y) * w;
    int last = -1;
    for (int x = w - 1; x >= 1 && last < 0; --x) {
      if (row[x] & bit) last = x;
    }
    bool inside = false;
    for (int x = std::max(xmin, 0); x <= last; ++x) {
      if (row[x] & bit) inside = !inside;
      if (inside) row[x] |= bit;
    }
  }
}

void DirectionalMotion_SetRegionMap(DMConfig& s) {
  const int w = s.vf.w, h = s.vf.h;
  const std::size_t n = static_cast<std::size_t>(s.vf.s);
  std::uint8_t* include = s.imU8[IMAGE_ROIINCLUDE];
  std::uint8_t* display = s.imU8[IMAGE_ROIDISPLAY];
  std::memset(include, 255, n);
  std::memset(s.imInt, 0, n * sizeof(std::uint32_t));
  for (int z = 0; z < kMaxZones; ++z) {
    RoI& zone = s.zone[z];
    if (zone.nvertices <= 0 || zone.boxMode != BOX_INCLUDE) continue;
    if (zone.nvertices == 2) DirectionalMotion_LineToBand(zone, w, h);
    DirectionalMotion_PolygonToMask(zone.vertices, zone.nvertices, z, s.imInt, w, h);
    std::printf(">>>>> Set Region Map [%d].\n", z);
  }
  for (std::size_t i = 0; i < n; ++i) display[i] = s.imInt[i] != 0 ? 255 : 0;
  for (int z = 0; z < kMaxZones; ++z) {
    const RoI& zone = s.zone[z];
    if (zone.nvertices <= 2 || zone.boxMode != BOX_EXCLUDE) continue;
    DirectionalMotion_PolygonToMask(zone.vertices, zone.nvertices, z, s.imInt, w, h);
    for (std::size_t i = 0; i < n; ++i) {
      if (s.imInt[i] & (1u << z)) {
        display[i] = 128;
        include[i] = 0;
      }
    }
    std::printf(">>>>> Remove Exclude Zone [%d].\n", z);
  }
  std::fflush(stdout);
}

void DirectionalMotion_RoiBBox(DMConfig& s) {
  const stGrid& g = s.grid;
  for (int z = 0; z < kMaxZones; ++z) {
    const RoI& zone = s.zone[z];
    tag_roistatus& st = s.zoneStatus[z];
    if (zone.enable != 1 || zone.nvertices <= 0) continue;
    const int nv = std::min(zone.nvertices, 6);
    st.x1 = st.x2 = zone.vertices[0].x;
    st.y1 = st.y2 = zone.vertices[0].y;
    for (int i = 1; i < nv; ++i) {
      st.x1 = std::min(st.x1, zone.vertices[i].x);
      st.x2 = std::max(st.x2, zone.vertices[i].x);
      st.y1 = std::min(st.y1, zone.vertices[i].y);
      st.y2 = std::max(st.y2, zone.vertices[i].y);
    }
    if (g.bx <= 0 || g.by <= 0) continue;
    st.gx1 = std::max(st.x1 / g.bx, 0);
    st.gx2 = std::min(st.x2 / g.bx, g.gx);
    st.gy1 = std::max(st.y1 / g.by, 0);
    st.gy2 = std::min(st.y2 / g.by, g.gy);
  }
}

bool DirectionalMotion_HitPolygonDetect(int x1, int x2, int y1, int y2,
                                        const std::uint32_t* bitmap, const RoI& zone, int z,
                                        const VFormat& vf) {
  if (z < 0 || z >= 32) return false;
  const std::uint32_t bit = 1u << z;
  auto set = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < vf.w && y < vf.h &&
           (bitmap[static_cast<std::size_t>(y) * vf.w + x] & bit) != 0;
  };
  if (set(x1, y1) || set(x2, y1) || set(x1, y2) || set(x2, y2)) return true;
  for (int x = x1 + 1; x <= x2; ++x) {
    if (set(x, y1) || set(x, y2)) return true;
  }
  for (int y = y1 + 1; y <= y2; ++y) {
    if (set(x1, y) || set(x2, y)) return true;
  }
  for (int i = 0; i < std::min(zone.nvertices, 6); ++i) {
    const tagDmPoint& v = zone.vertices[i];
    if (v.x >= x1 && v.x <= x2 && v.y >= y1 && v.y <= y2) return true;
  }
  return false;
}

void DirectionalMotion_SetZone(DMConfig& s) {
  std::puts(">>>>> SSet Zone Begins.");
  for (int z = 0; z < kMaxZones; ++z) {
    s.zoneStatus[z] = tag_roistatus{};
    RoI& zone = s.zone[z];
    if (!(zone.enable == 1 && zone.nvertices >= 2)) zone = RoI{};
    zone.nvertices = std::min(zone.nvertices, 6);
    // Vertices lie in the picture (the plug-in sends pixel coordinates);
    // anything else is brought to its edge rather than into the arithmetic.
    if (s.vf.w > 0 && s.vf.h > 0) {
      for (tagDmPoint& v : zone.vertices) {
        v.x = std::clamp(v.x, 0, s.vf.w - 1);
        v.y = std::clamp(v.y, 0, s.vf.h - 1);
      }
    }
    zone.minDistance = std::clamp(zone.minDistance, -1000, 1000);
  }
  std::memset(s.mgrid, 0, sizeof s.mgrid);
  std::memset(s.mhi, 0, sizeof s.mhi);
  if (s.imInt != nullptr) {
    DirectionalMotion_SetRegionMap(s);
    DirectionalMotion_RoiBBox(s);
  }
  DirectionalMotion_ShowZone(s);
  std::puts(">>>>> SSet Zone Ends.");
  std::fflush(stdout);
}

}  // namespace directionalmotion_engine
