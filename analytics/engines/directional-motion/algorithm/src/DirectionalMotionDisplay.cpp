// Debug output of the directional motion core: the zone printout and the
// quad image (frame with zones, direction glyphs and frame number; the two
// history images; the changed blocks).

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "analytics/engines/Draw.h"
#include "directionalmotion/DirectionalMotionApi.h"

namespace directionalmotion_engine {

namespace {

// Direction glyphs, 8 pixels by 14 rows, most significant bit leftmost.
constexpr std::uint8_t kGlyphEast[14] = {0x00, 0x00, 0x10, 0x18, 0x1C, 0xFE, 0xFF,
                                         0xFF, 0xFE, 0x1C, 0x18, 0x10, 0x00, 0x00};
constexpr std::uint8_t kGlyphWest[14] = {0x00, 0x00, 0x08, 0x18, 0x38, 0x7F, 0xFF,
                                         0xFF, 0x7F, 0x38, 0x18, 0x08, 0x00, 0x00};
constexpr std::uint8_t kGlyphNorth[14] = {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x18, 0x18,
                                          0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
constexpr std::uint8_t kGlyphSouth[14] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                          0x18, 0x18, 0xFF, 0xFF, 0x7E, 0x3C, 0x18};

const char* DirName(int dir) {
  switch (dir) {
    case DIR_EAST: return "EAST";
    case DIR_WEST: return "WEST";
    case DIR_NORTH: return "NORTH";
    case DIR_SOUTH: return "SOUTH";
    case DIR_NORTH | DIR_EAST: return "NORTHEAST";
    case DIR_NORTH | DIR_WEST: return "NORTHWEST";
    case DIR_SOUTH | DIR_EAST: return "SOURTHEAST";
    case DIR_SOUTH | DIR_WEST: return "SOUTHWEST";
    default: return "NODIR";
  }
}

// One glyph with its top-left pixel at (x, top); pixels off the plane are
// skipped.
void PutGlyph(std::uint8_t* plane, int w, int h, int x, int top, const std::uint8_t* glyph) {
  for (int r = 0; r < 14; ++r) {
    const int y = top + r;
    if (y < 0 || y >= h) continue;
    for (int c = 0; c < 8; ++c) {
      const int px = x + c;
      if (px < 0 || px >= w || (glyph[r] & (0x80 >> c)) == 0) continue;
      plane[static_cast<std::size_t>(y) * w + px] = 255;
    }
  }
}

// The zone's direction glyphs above its last vertex: the horizontal one at
// the vertex column, the vertical one 10 pixels to its left.
void WriteDir(std::uint8_t* plane, int w, int h, const RoI& zone) {
  const tagDmPoint& v = zone.vertices[zone.nvertices - 1];
  const int top = std::max(v.y - 16, 0);
  const std::uint8_t* horizontal = (zone.dir & DIR_EAST)   ? kGlyphEast
                                   : (zone.dir & DIR_WEST) ? kGlyphWest
                                                           : nullptr;
  const std::uint8_t* vertical = (zone.dir & DIR_NORTH)   ? kGlyphNorth
                                 : (zone.dir & DIR_SOUTH) ? kGlyphSouth
                                                          : nullptr;
  if (horizontal != nullptr) PutGlyph(plane, w, h, v.x, top, horizontal);
  if (vertical != nullptr) PutGlyph(plane, w, h, v.x - 10, top, vertical);
}

}  // namespace

void DirectionalMotion_ShowZone(const DMConfig& s) {
  for (int z = 0; z < kMaxZones; ++z) {
    const RoI& zone = s.zone[z];
    if (zone.nvertices <= 0) continue;
    const tag_roistatus& st = s.zoneStatus[z];
    std::printf("----------------------------------------\n");
    std::printf("[Zone: %d]: enable: %d, dir: %s, line: %d, boxMode %d \n", z, zone.enable,
                DirName(zone.dir), zone.line, zone.boxMode);
    std::printf("objsize: %d, minDistance: %d, alarmondelay: %d, alarmoffdelay:%d \n", zone.objsize,
                zone.minDistance, zone.alarmondelay, static_cast<int>(zone.alarmoffdelay));
    std::printf("x1: %d, x2: %d, y1: %d, y2: %d \n", st.x1, st.x2, st.y1, st.y2);
    std::printf("gx1: %d, gx2: %d, gy1: %d, gy2: %d \n", st.gx1, st.gx2, st.gy1, st.gy2);
    const int n = std::min(zone.nvertices, 6);
    std::printf("nvertices: %d\n", zone.nvertices);
    for (int i = 0; i < n; ++i) {
      std::printf("node %d: x=%d, y=%d\n", i, zone.vertices[i].x, zone.vertices[i].y);
    }
  }
  std::fflush(stdout);
}

void DirectionalMotion_DrawZone(const DMConfig& s, std::uint8_t* plane) {
  const int w = s.vf.w, h = s.vf.h, size = s.vf.s;
  for (int z = 0; z < kMaxZones; ++z) {
    const RoI& zone = s.zone[z];
    if (zone.enable != 1 || zone.boxMode == BOX_EXCLUDE || zone.nvertices <= 0) continue;
    const std::uint8_t value = s.zoneStatus[z].violation ? 0 : 255;
    const int n = std::min(zone.nvertices, 6);
    for (int i = 0; i < n; ++i) {
      const tagDmPoint& a = zone.vertices[i];
      const tagDmPoint& b = zone.vertices[(i + 1) % n];
      DrawLine(a.x, a.y, b.x, b.y, plane, value, w, size);
    }
    if (zone.dir != 0) WriteDir(plane, w, h, zone);
  }
}

void DirectionalMotion_PostProcess(DMConfig& s, std::uint8_t* buffer, std::size_t bufSize) {
  const int w = s.vf.w, h = s.vf.h;
  std::memset(buffer, 128, std::min(static_cast<std::size_t>(s.vf.s) * 8, bufSize));
  DrawNumber(s.imU8[IMAGE_Y], w, h, static_cast<int>(std::min<std::uint32_t>(s.nFrame, INT_MAX)));
  DirectionalMotion_DrawZone(s, s.imU8[IMAGE_Y]);
  DirectionalMotion_DrawZone(s, s.imU8[IMAGE_LMOTION]);
  ImagePutQuad(buffer, 0, s.imU8[IMAGE_Y], w, h);
  ImagePutQuad(buffer, 1, s.imU8[IMAGE_D2], w, h);
  ImagePutQuad(buffer, 2, s.imU8[IMAGE_D3], w, h);
  ImagePutQuad(buffer, 3, s.imU8[IMAGE_LMOTION], w, h);
}

}  // namespace directionalmotion_engine
