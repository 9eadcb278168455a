// The directional motion core's entry points and per-frame algorithm.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "directionalmotion/DirectionalMotionApi.h"

namespace directionalmotion_engine {

struct tagDirectionalMotionAlgObject {
  int maxWidth = 0;
  int maxHeight = 0;
  DMConfig* state = nullptr;
  std::mutex lock;  // serialises _control and _process
};

namespace {

void FreeMemory(DMConfig& s) {
  for (auto& im : s.imU8) {
    std::free(im);
    im = nullptr;
  }
  std::free(s.imInt);
  s.imInt = nullptr;
  s.sp = stSearch{};
  s.grid = stGrid{};
}

bool Allocate(DMConfig& s, int w, int h) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  bool ok = true;
  for (auto& im : s.imU8) {
    im = static_cast<std::uint8_t*>(std::calloc(n == 0 ? 1 : n, 1));
    ok = ok && im != nullptr;
  }
  s.imInt = static_cast<std::uint32_t*>(std::calloc(n == 0 ? 1 : n, sizeof(std::uint32_t)));
  ok = ok && s.imInt != nullptr;
  if (!ok) FreeMemory(s);
  return ok;
}

void InitAlgo(DMConfig& s) {
  const std::size_t n = static_cast<std::size_t>(s.vf.s);
  for (auto* im : s.imU8) std::memset(im, 0, n);
  std::memset(s.imU8[IMAGE_ROIINCLUDE], 255, n);
  std::memset(s.imInt, 0, n * sizeof(std::uint32_t));
  s.sp = stSearch{};
  s.grid = stGrid{};
  std::puts(">>>>> Reset Zone Begins.");
  for (int z = 0; z < kMaxZones; ++z) {
    s.zone[z] = RoI{};
    s.zoneStatus[z] = tag_roistatus{};
  }
  std::memset(s.mgrid, 0, sizeof s.mgrid);
  std::memset(s.mhi, 0, sizeof s.mhi);
  DirectionalMotion_SetRegionMap(s);
  DirectionalMotion_RoiBBox(s);
  std::puts(">>>>> Reset Zone Ends.");
  s.objId = 1;
}

void ShowConfig(const DMConfig& s) {
  const Config& c = s.configList;
  const SensitivityTbl& t = c.senstbl;
  const char* line = "+-------------------------------------------------------------------+\n";
  std::printf("%s", line);
  const struct {
    const char* name;
    int value;
  } rows[] = {{"imageWidth    ", s.vf.w},          {"imageHeight   ", s.vf.h},
              {"pList.frameR  ", c.frameRate},     {"objectSpeed   ", c.objectSpeed},
              {"generateQuad  ", c.generateQuadImage}, {"CCorrelation  ", t.crossCorrelation},
              {"blockSize     ", t.blockSize},     {"blockSAD      ", t.blockSAD},
              {"searchRange   ", t.searchRange},   {"searchStep    ", t.searchStep},
              {"searchStart   ", t.searchStart},   {"historyFrames ", t.historyFrames},
              {"historyCheck  ", t.historyCheck},  {"neighborCheck ", t.neighborCheck},
              {"extendedCheck ", t.extendedCheck}};
  int i = 1;
  for (const auto& r : rows) std::printf("| %2d %s: %4d  \n", i++, r.name, r.value);
  std::printf("%s", line);
  std::printf("List grid->bx:   %4d  **************\n", s.grid.bx);
}

void SetConfig(DMConfig& s) {
  const std::size_t n = static_cast<std::size_t>(s.vf.s);
  for (int i : {IMAGE_D1, IMAGE_D2, IMAGE_D3}) std::memset(s.imU8[i], 0, n);
  stGrid& g = s.grid;
  switch (s.configList.senstbl.blockSize) {
    case 0: g.bx = 8, g.by = 8; break;
    case 1: g.bx = 16, g.by = 8; break;
    case 3: g.bx = 20, g.by = 16; break;
    case 4: g.bx = 24, g.by = 16; break;
    default: g.bx = 16, g.by = 16; break;
  }
  g.bsize = g.bx * g.by;
  g.gx = s.vf.w / g.bx;
  g.gy = s.vf.h / g.by;
  g.gsize = g.gx * g.gy;
  std::memset(s.mgrid, 0, sizeof s.mgrid);
  std::memset(s.mhi, 0, sizeof s.mhi);
  std::printf("bx=%d, by=%d, bsize=%d\n", g.bx, g.by, g.bsize);
  std::printf("gx=%d, gy=%d, gsize=%d\n", g.gx, g.gy, g.gsize);
  ShowConfig(s);
  std::fflush(stdout);
}

void CopyFrame(DMConfig& s, const std::uint8_t* frame) {
  const std::size_t iw = static_cast<std::size_t>(s.configList.imageWidth);
  const std::size_t ih = static_cast<std::size_t>(s.configList.imageHeight);
  const std::size_t w = static_cast<std::size_t>(s.vf.w), h = static_cast<std::size_t>(s.vf.h);
  const std::size_t sx = s.gScaleDownX ? 2 : 1;
  for (std::size_t r = 0; r < h; ++r) {
    const std::uint8_t* src = frame + r * iw;
    std::uint8_t* dst = s.imU8[IMAGE_Y] + r * w;
    if (sx == 1) {
      std::memcpy(dst, src, w);
    } else {
      for (std::size_t c = 0; c < w; ++c) dst[c] = src[2 * c];
    }
  }
  const std::uint8_t* chroma = frame + iw * ih;
  for (std::size_t r = 0; r < h / 2; ++r) {
    const std::uint8_t* src = chroma + r * iw;
    std::uint8_t* dst = s.imU8[IMAGE_U] + r * w;
    if (sx == 1) {
      std::memcpy(dst, src, w);
    } else {
      for (std::size_t p = 0; p < w / 2; ++p) {
        dst[2 * p] = src[4 * p];
        dst[2 * p + 1] = src[4 * p + 1];
      }
    }
  }
}

std::uint8_t& Cell(std::uint8_t* grid, const stGrid& g, int cx, int cy) {
  return grid[static_cast<std::size_t>(cy) * g.gx + cx];
}

void FillBlock(DMConfig& s, std::uint8_t* image, int cx, int cy, std::uint8_t value) {
  const stGrid& g = s.grid;
  for (int r = 0; r < g.by; ++r) {
    std::memset(image + static_cast<std::size_t>(cy * g.by + r) * s.vf.w + cx * g.bx, value,
                static_cast<std::size_t>(g.bx));
  }
}

// The best shift of a changed block found on rings around it; false when
// no candidate beats the in-place correlation.
bool SearchBlockByCircle(DMConfig& s, int x, int y, std::uint32_t norm1, std::uint32_t best) {
  const stGrid& g = s.grid;
  const SensitivityTbl& t = s.configList.senstbl;
  const int w = s.vf.w, h = s.vf.h;
  const int step = std::max(t.searchStep, 1);
  // No candidate of a ring wider than the picture lies inside it.
  const int range = std::min(t.searchRange, w + h);
  s.sp = stSearch{x, y, 0, 0};
  for (int r = std::max(t.searchStart, 0); r <= range; r += step) {
    bool tie = false;
    for (int j = 0; r - 2 * j >= 0; ++j) {
      const int a = r - 2 * j, b = 2 * j;
      bool better = false;
      const struct {
        int cx, cy, shx, shy;
        bool inside;
      } cands[4] = {
          {x + a, y + b, -a, -b, x + a + g.bx <= w && y + b + g.by <= h},
          {x - a, y + b, a, -b, x - a >= 0 && y + b + g.by <= h},
          {x - a, y - b, a, b, x - a >= 0 && y - b >= 0},
          {x + a, y - b, -a, b, x + a + g.bx <= w && y - b >= 0},
      };
      for (int k = 0; k < 4; ++k) {
        const auto& c = cands[k];
        if (!c.inside) continue;
        const std::uint32_t norm2 = static_cast<std::uint32_t>(
            DirectionalMotion_CreateBlock(s.maskLY, s.imU8[IMAGE_LASTY], c.cx, c.cy, g, w));
        const std::uint32_t cc =
            DirectionalMotion_BlockCroCorrx10(s.maskY, s.maskLY, norm1, norm2, g.bsize);
        if (cc > best) {
          best = cc;
          tie = true;
          better = true;
          s.sp.shx = c.shx;
          s.sp.shy = c.shy;
          if (k == 3) return true;
        } else if (cc == best && tie) {
          s.sp.shx = (s.sp.shx + c.shx) >> 1;
          s.sp.shy = (s.sp.shy + c.shy) >> 1;
        }
      }
      if (better) return true;
    }
  }
  return false;
}

void MotionByCC(DMConfig& s) {
  const stGrid& g = s.grid;
  const SensitivityTbl& t = s.configList.senstbl;
  const bool quad = s.configList.generateQuadImage != 0;
  std::memset(s.imU8[IMAGE_LMOTION], 0, static_cast<std::size_t>(s.vf.s));
  std::memset(s.mgrid, 0, sizeof s.mgrid);
  std::memset(s.lmgrid, 0, sizeof s.lmgrid);
  if (g.gy <= 2) return;
  for (int cy = 1; cy <= g.gy - 2; ++cy) {
    for (int cx = 1; cx <= g.gx - 2; ++cx) {
      const int x = cx * g.bx, y = cy * g.by;
      const std::uint32_t norm1 = static_cast<std::uint32_t>(
          DirectionalMotion_CreateBlock(s.maskY, s.imU8[IMAGE_Y], x, y, g, s.vf.w));
      const std::uint32_t norm2 = static_cast<std::uint32_t>(
          DirectionalMotion_CreateBlock(s.maskLY, s.imU8[IMAGE_LASTY], x, y, g, s.vf.w));
      if (DirectionalMotion_BlockSAD(s.maskY, s.maskLY, g.bsize) <= t.blockSAD) continue;
      Cell(s.lmgrid, g, cx, cy) = 255;
      if (quad) FillBlock(s, s.imU8[IMAGE_LMOTION], cx, cy, 255);
      const std::uint32_t best = static_cast<std::uint32_t>(std::max(t.crossCorrelation, 0));
      if (DirectionalMotion_BlockCroCorrx10(s.maskY, s.maskLY, norm1, norm2, g.bsize) > best) {
        continue;
      }
      if (!SearchBlockByCircle(s, x, y, norm1, best)) continue;
      const int shx = s.sp.shx, shy = s.sp.shy, th = t.searchStart;
      if (shx == 0 && shy == 0) continue;
      std::uint8_t bits = 0;
      if (shx >= th) {
        bits = DIR_EAST;
      } else if (shx <= -th) {
        bits = DIR_WEST;
      }
      if (shy >= th) {
        bits |= DIR_SOUTH;
      } else if (shy <= -th) {
        bits |= DIR_NORTH;
      }
      Cell(s.mgrid, g, cx, cy) = bits;
    }
  }
}

void MotionFilter(DMConfig& s) {
  const stGrid& g = s.grid;
  std::uint8_t* tmp = s.imU8[IMAGE_T];
  std::memset(tmp, 0, static_cast<std::size_t>(g.gsize));
  for (int cy = 1; cy <= g.gy - 2; ++cy) {
    for (int cx = 1; cx <= g.gx - 2; ++cx) {
      const std::uint8_t v = Cell(s.mgrid, g, cx, cy);
      if (v == 0) continue;
      bool neighbour = false;
      for (int dy = -1; dy <= 1 && !neighbour; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if ((dx || dy) && Cell(s.mgrid, g, cx + dx, cy + dy) != 0) neighbour = true;
        }
      }
      if (neighbour) tmp[static_cast<std::size_t>(cy) * g.gx + cx] = v;
    }
  }
  std::memcpy(s.mgrid, tmp, static_cast<std::size_t>(g.gsize));
}

void MhiTimeFilter(DMConfig& s) {
  const stGrid& g = s.grid;
  for (int i = 0; i < g.gsize; ++i) {
    const std::uint8_t v = s.mgrid[i];
    if (v == 0) continue;
    std::uint8_t out = 0;
    const int horiz = v & 0x0f, vert = v & 0xf0;
    if ((horiz == DIR_EAST && (s.mhi[TF_EAST][i] & 6)) ||
        (horiz == DIR_WEST && (s.mhi[TF_WEST][i] & 6))) {
      out |= static_cast<std::uint8_t>(horiz);
    }
    if ((vert == DIR_NORTH && (s.mhi[TF_NORTH][i] & 6)) ||
        (vert == DIR_SOUTH && (s.mhi[TF_SOUTH][i] & 6))) {
      out |= static_cast<std::uint8_t>(vert);
    }
    s.mhi[TF_EAST][i] = static_cast<std::uint8_t>((s.mhi[TF_EAST][i] << 1) | (horiz == DIR_EAST));
    s.mhi[TF_WEST][i] = static_cast<std::uint8_t>((s.mhi[TF_WEST][i] << 1) | (horiz == DIR_WEST));
    s.mhi[TF_NORTH][i] = static_cast<std::uint8_t>((s.mhi[TF_NORTH][i] << 1) | (vert == DIR_NORTH));
    s.mhi[TF_SOUTH][i] = static_cast<std::uint8_t>((s.mhi[TF_SOUTH][i] << 1) | (vert == DIR_SOUTH));
    s.mgrid[i] = out;
  }
}

void UpdateMhi(DMConfig& s) {
  const stGrid& g = s.grid;
  const int frames = s.configList.senstbl.historyFrames;
  const struct {
    int plane, bit;
  } dirs[4] = {{EAST, DIR_EAST}, {WEST, DIR_WEST}, {NORTH, DIR_NORTH}, {SOUTH, DIR_SOUTH}};
  for (int i = 0; i < g.gsize; ++i) {
    for (const auto& d : dirs) {
      std::uint8_t& v = s.mhi[d.plane][i];
      ++v;
      if ((s.mgrid[i] & d.bit) == 0 && (v >= frames || v == 1)) v = 0;
    }
  }
}

int BestHist(const int* length, const int* depth, int minDistance) {
  int best_len = minDistance, best_depth = 300, dir = 0;
  const int order[4] = {EAST, WEST, SOUTH, NORTH};
  const int bits[4] = {DIR_EAST, DIR_WEST, DIR_SOUTH, DIR_NORTH};
  for (int k = 0; k < 4; ++k) {
    const int d = order[k];
    if (length[d] > best_len) {
      best_len = length[d];
      best_depth = depth[d];
      dir = bits[k];
    } else if (length[d] == best_len && depth[d] < best_depth) {
      best_depth = depth[d];
      dir = bits[k];
    } else if (length[d] == best_len && depth[d] == best_depth) {
      dir = 0;
    }
  }
  return dir;
}

int NextFreeSlot(const DMConfig& s, int from) {
  for (int i = std::max(from, 0); i < kMaxSlots; ++i) {
    if (s.objectList[i].m == 0) return i;
  }
  return kMaxSlots;
}

void DirViolationCheck(DMConfig& s) {
  const stGrid& g = s.grid;
  const int brk = static_cast<int>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(s.configList.objectSpeed) - 5, -1000, 1000));
  int slot = NextFreeSlot(s, 0);
  for (int z = 0; z < kMaxZones && slot < kMaxSlots; ++z) {
    const RoI& zone = s.zone[z];
    tag_roistatus& st = s.zoneStatus[z];
    if (zone.nvertices == 0 || zone.boxMode != BOX_INCLUDE) continue;
    tagObject& o = s.objectList[slot];
    o.m = 0;
    int n = 0;
    for (int cy = st.gy1; cy < st.gy2 && cy < g.gy; ++cy) {
      for (int cx = st.gx1; cx < st.gx2 && cx < g.gx; ++cx) {
        const int x1 = st.x1 + (cx - st.gx1) * g.bx, x2 = x1 + g.bx;
        const int y1 = st.y1 + (cy - st.gy1) * g.by, y2 = y1 + g.by;
        if (!DirectionalMotion_HitPolygonDetect(x1, x2, y1, y2, s.imInt, zone, z, s.vf)) continue;
        int length[4], depth[4];
        for (int d : {EAST, WEST, NORTH, SOUTH}) {
          length[d] = DirectionalMotion_MotionHistory(s, d, s.mhi[d], cx, cy, zone.minDistance,
                                                      &depth[d], brk);
        }
        const int dir = BestHist(length, depth, zone.minDistance);
        if ((dir & zone.dir) != 0) {
          ++n;
          o.x1 = x1, o.x2 = x2, o.y1 = y1, o.y2 = y2;
        }
      }
    }
    // A violation needs at least one violating cell, whatever objsize says.
    if (n >= std::max(zone.objsize, 1)) {
      o.violation = z;
      o.m = 1;
      st.violation = 1;
      slot = NextFreeSlot(s, slot + 1);
    }
  }
}

void RemoveSingleBlock(DMConfig& s) {
  const stGrid& g = s.grid;
  auto changed = [&](int cx, int cy) {
    return cx >= 0 && cy >= 0 && cx < g.gx && cy < g.gy && Cell(s.lmgrid, g, cx, cy) != 0;
  };
  for (int z = 0; z < kMaxZones; ++z) {
    const tag_roistatus& st = s.zoneStatus[z];
    if (s.zone[z].nvertices == 0 || st.violation) continue;
    for (int cy = std::min(st.gy2, g.gy - 1); cy >= st.gy1; --cy) {
      for (int cx = st.gx1; cx <= std::min(st.gx2, g.gx - 1); ++cx) {
        if (!changed(cx, cy)) continue;
        if (!changed(cx - 1, cy) && !changed(cx + 1, cy) && !changed(cx, cy - 1) &&
            !changed(cx, cy + 1)) {
          Cell(s.lmgrid, g, cx, cy) = 0;
          if (s.configList.generateQuadImage) FillBlock(s, s.imU8[IMAGE_LMOTION], cx, cy, 0);
        }
      }
    }
  }
}

void ExtendedDetect(DMConfig& s) {
  const stGrid& g = s.grid;
  const int check = s.configList.senstbl.extendedCheck;
  int slot = NextFreeSlot(s, 0);
  auto changed = [&](int cx, int cy) {
    return cx >= 0 && cy >= 0 && cx < g.gx && cy < g.gy && Cell(s.lmgrid, g, cx, cy) != 0;
  };
  for (int z = 0; z < kMaxZones && slot < kMaxSlots; ++z) {
    const RoI& zone = s.zone[z];
    tag_roistatus& st = s.zoneStatus[z];
    if (zone.nvertices == 0 || st.violation) continue;
    const int dx = (st.gx2 + 2 - st.gx1) / 4, dy = (st.gy2 + 2 - st.gy1) / 4;
    for (int axis = 0; axis < 2 && slot < kMaxSlots; ++axis) {
      // axis 1: vertical motion (row 1), axis 0: horizontal motion (row 0).
      int dir = 0;
      if (axis == 1) {
        dir = (zone.dir & DIR_SOUTH) ? DIR_SOUTH : ((zone.dir & DIR_NORTH) ? DIR_NORTH : 0);
      } else {
        dir = (zone.dir & DIR_EAST) ? DIR_EAST : ((zone.dir & DIR_WEST) ? DIR_WEST : 0);
      }
      if (dir == 0) continue;
      const int ys = std::max(st.gy1 - 1, 2), ye = std::min(st.gy2 + 1, g.gy - 2);
      const int xs = std::max(st.gx1 - 1, 2), xe = std::min(st.gx2 + 1, g.gx - 2);
      tagObject& o = s.objectList[slot];
      bool taken = false, first = true;
      for (int strip = 0; strip < 4; ++strip) {
        const bool forward_low = dir == DIR_SOUTH || dir == DIR_EAST;
        int front = forward_low ? 0 : 1000;
        if (axis == 1) {
          const int c0 = st.gx1 + strip * dx, c1 = st.gx1 + (strip + 1) * dx - 1;
          auto row_has = [&](int r) {
            for (int c = c0; c <= c1; ++c) {
              if (changed(c, r)) return true;
            }
            return false;
          };
          if (dir == DIR_SOUTH) {
            for (int r = ye; r >= ys; --r) {
              if (row_has(r)) {
                front = r;
                break;
              }
            }
          } else {
            for (int r = ys; r <= ye; ++r) {
              if (row_has(r)) {
                front = r;
                break;
              }
            }
          }
        } else {
          const int r0 = st.gy1 + strip * dy, r1 = st.gy1 + (strip + 1) * dy - 1;
          auto col_has = [&](int c) {
            for (int r = r0; r <= r1; ++r) {
              if (changed(c, r)) return true;
            }
            return false;
          };
          if (dir == DIR_EAST) {
            for (int c = xe; c >= xs; --c) {
              if (col_has(c)) {
                front = c;
                break;
              }
            }
          } else {
            for (int c = xs; c <= xe; ++c) {
              if (col_has(c)) {
                front = c;
                break;
              }
            }
          }
        }
        const int p = st.frontLocation[axis][strip];
        int& counter = st.validMove[axis][strip];
        const bool none = forward_low ? front == 0 : front == 1000;
        const bool behind = forward_low ? front < p : front > p;
        const bool beyond = forward_low ? front > p : front < p;
        if (none || behind) {
          counter = 0;
        } else if (beyond) {
          ++counter;
        }
        st.frontLocation[axis][strip] = front;
        if (counter <= check) continue;
        st.violation = 1;
        if (st.alarmFrames == 0) {
          const char* word = dir == DIR_SOUTH ? "SOUTH" : dir == DIR_NORTH ? "NORTH" : dir == DIR_EAST ? "EAST" : "WEST";
          std::printf(
              "*****************Frame[%d] Zone[%d][%d] Extended Triggering %s ************\n",
              static_cast<int>(s.nFrame), z, strip, word);
        }
        o.violation = z;
        o.m = 1;
        taken = true;
        if (axis == 1) {
          if (first) o.x1 = st.x1 + strip * dx * g.bx;
          o.x2 = st.x1 + (strip + 1) * dx * g.bx;
          if (dir == DIR_SOUTH) {
            o.y1 = st.y1 + g.by;
            o.y2 = st.y1 + (st.y2 - st.y1) / 2;
          } else {
            o.y1 = st.y1 + (st.y2 - st.y1) / 2;
            o.y2 = st.y2 - g.by;
          }
        } else {
          if (first) o.y1 = st.y1 + strip * dy * g.by;
          o.y2 = st.y1 + (strip + 1) * dy * g.by;
          if (dir == DIR_EAST) {
            o.x1 = st.x1 + g.bx;
            o.x2 = st.x1 + (st.x2 - st.x1) / 2;
          } else {
            o.x1 = st.x1 + (st.x2 - st.x1) / 2;
            o.x2 = st.x2 - g.bx;
          }
        }
        first = false;
      }
      if (taken) slot = NextFreeSlot(s, slot + 1);
    }
  }
}

void AlarmProcess(DMConfig& s) {
  for (int z = 0; z < kMaxZones; ++z) {
    tag_roistatus& st = s.zoneStatus[z];
    if (s.zone[z].nvertices == 0) {
      st.alarmFrames = 0;
      st.violation = 0;
      st.violationFrames = 0;
      continue;
    }
    if (st.violation) {
      ++st.violationFrames;
      st.alarmFrames = s.timeStampMsec;
      continue;
    }
    st.violationFrames = 0;
    if (st.alarmFrames != 0 &&
        s.timeStampMsec - st.alarmFrames > 1000u * s.zone[z].alarmoffdelay) {
      std::memset(st.validMove, 0, sizeof st.validMove);
      st.alarmFrames = 0;
    }
  }
}

void OutputData(DMConfig& s) {
  dirOutData* out = s.pAlgOutData;
  if (out == nullptr) {
    std::printf("pSharedEvent is NULLLLLLLL....\n");
    return;
  }
  const int w = std::max(s.vf.w, 1), h = std::max(s.vf.h, 1);
  int k = 0;
  for (int z = 0; z < kMaxZones && k < kMaxOutObjects; ++z) {
    if (s.zone[z].nvertices < 2 || s.zoneStatus[z].alarmFrames == 0) continue;
    const tagObject* slot = nullptr;
    for (const tagObject& o : s.objectList) {
      if (o.m && o.violation == z) {
        slot = &o;
        break;
      }
    }
    if (slot == nullptr) continue;
    tagOutObj& obj = out->objects[k];
    obj.left = 10000 * slot->x1 / w;
    obj.right = 10000 * slot->x2 / w;
    obj.top = 10000 * slot->y1 / h;
    obj.bottom = 10000 * slot->y2 / h;
    obj.zoneId = s.zone[z].zoneId;
    obj.id = -1;
    for (const tagOutObj& prev : s.outObjBak) {
      if (prev.id == -1) break;
      if (prev.zoneId == obj.zoneId && prev.left <= obj.right && prev.right >= obj.left &&
          prev.top <= obj.bottom && prev.bottom >= obj.top) {
        obj.id = prev.id;
        break;
      }
    }
    if (obj.id == -1) obj.id = static_cast<std::int32_t>(s.objId++);
    ++k;
  }
  out->numMetadataObjs = k;
  for (int i = k; i < kMaxOutObjects; ++i) out->objects[i].id = -1;
  std::memcpy(s.outObjBak, out->objects, sizeof s.outObjBak);
}

void DrawObjects(DMConfig& s) {
  std::uint8_t* y = s.imU8[IMAGE_Y];
  const int w = s.vf.w, h = s.vf.h;
  for (const tagObject& o : s.objectList) {
    if (!o.m) continue;
    const int x1 = std::clamp(o.x1, 0, w - 1), x2 = std::clamp(o.x2, 0, w - 1);
    const int y1 = std::clamp(o.y1, 0, h - 1), y2 = std::clamp(o.y2, 0, h - 1);
    for (int x = x1; x <= x2; ++x) {
      y[static_cast<std::size_t>(y1) * w + x] = 255;
      y[static_cast<std::size_t>(y2) * w + x] = 255;
    }
    for (int r = y1; r <= y2; ++r) {
      y[static_cast<std::size_t>(r) * w + x1] = 255;
      y[static_cast<std::size_t>(r) * w + x2] = 255;
    }
  }
}

void MarkMotionByBlock(DMConfig& s) {
  const stGrid& g = s.grid;
  const std::size_t n = static_cast<std::size_t>(g.bsize) * g.gsize;
  std::memset(s.imU8[IMAGE_D2], 0, std::min<std::size_t>(n, s.vf.s));
  std::memset(s.imU8[IMAGE_D3], 0, std::min<std::size_t>(n, s.vf.s));
  const bool vertical = s.configList.generateQuadImage == 1;
  for (int cy = 1; cy <= g.gy - 2; ++cy) {
    for (int cx = 1; cx <= g.gx - 2; ++cx) {
      const std::size_t i = static_cast<std::size_t>(cy) * g.gx + cx;
      if (s.mhi[vertical ? NORTH : EAST][i]) FillBlock(s, s.imU8[IMAGE_D2], cx, cy, 127);
      if (s.mhi[vertical ? SOUTH : WEST][i]) FillBlock(s, s.imU8[IMAGE_D3], cx, cy, 255);
    }
  }
}

void Detection(DMConfig& s) {
  for (tag_roistatus& st : s.zoneStatus) st.violation = 0;
  for (tagObject& o : s.objectList) {
    o.m = 0;
    o.violation = -1;
  }
  MotionByCC(s);
  if (s.configList.senstbl.neighborCheck) MotionFilter(s);
  if (s.configList.senstbl.historyCheck) MhiTimeFilter(s);
  UpdateMhi(s);
  DirViolationCheck(s);
  if (s.configList.generateQuadImage) MarkMotionByBlock(s);
  RemoveSingleBlock(s);
  ExtendedDetect(s);
  AlarmProcess(s);
  OutputData(s);
  std::memcpy(s.imU8[IMAGE_LASTY], s.imU8[IMAGE_Y], static_cast<std::size_t>(s.vf.s));
  if (s.configList.generateQuadImage) DrawObjects(s);
}

}  // namespace

int DirectionalMotion_CreateBlock(std::uint8_t* dst, const std::uint8_t* image, int x, int y,
                                  const stGrid& g, int stride) {
  std::uint64_t sum = 0;
  for (int r = 0; r < g.by; ++r) {
    const std::uint8_t* src = image + static_cast<std::size_t>(y + r) * stride + x;
    std::memcpy(dst + r * g.bx, src, static_cast<std::size_t>(g.bx));
    for (int c = 0; c < g.bx; ++c) sum += static_cast<std::uint64_t>(src[c]) * src[c];
  }
  return static_cast<int>(std::sqrt(static_cast<double>(sum)));
}

int DirectionalMotion_BlockSAD(const std::uint8_t* a, const std::uint8_t* b, int n) {
  if (n <= 0) return 0;
  std::uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::abs(a[i] - b[i]));
  return static_cast<int>(sum / static_cast<std::uint32_t>(n));
}

std::uint32_t DirectionalMotion_BlockCroCorrx10(const std::uint8_t* a, const std::uint8_t* b,
                                               std::uint32_t normA, std::uint32_t normB, int n) {
  if (normA == 0 || normB == 0) return 0;
  // 64-bit: a block of 384 bright pixels overflows 32 bits here.
  std::uint64_t dot = 0;
  for (int i = 0; i < n; ++i) dot += static_cast<std::uint64_t>(a[i]) * b[i];
  const std::uint64_t nn = static_cast<std::uint64_t>(normA) * normB;
  return static_cast<std::uint32_t>((dot * 1000 + nn / 2) / nn);
}

int DirectionalMotion_MotionHistory(const DMConfig& s, int direction, const std::uint8_t* plane,
                                    int cx, int cy, int minDistance, int* depth, int brk) {
  const stGrid& g = s.grid;
  int h = plane[static_cast<std::size_t>(cy) * g.gx + cx];
  const bool empty = h == 0;
  const int span = static_cast<int>(
      std::clamp<std::int64_t>(2 * (static_cast<std::int64_t>(minDistance) + brk), -100000, 100000));
  auto at = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= g.gx || y >= g.gy) return 0;
    return plane[static_cast<std::size_t>(y) * g.gx + x];
  };
  int length = 0, gaps = 0;
  int steps = 0;
  int start = 0, end = 0, delta = 0;
  bool columns = true;
  switch (direction) {
    case EAST: start = cx - 1, end = std::max(cx - span, 0), delta = -1; break;
    case WEST: start = cx + 1, end = std::min(cx + span, g.gx - 1), delta = 1; break;
    case NORTH: start = cy + 1, end = std::min(cy + span, g.gy - 1), delta = 1, columns = false; break;
    case SOUTH: start = cy - 1, end = std::max(cy - span, 0), delta = -1, columns = false; break;
    default: *depth = h; return 0;
  }
  for (int pos = start; delta > 0 ? pos <= end : pos >= end; pos += delta, ++steps) {
    int found = -1;
    if (columns) {
      for (int r = cy - 1; r <= cy + 1; ++r) {
        const int v = at(pos, r);
        if (v > h && (found < 0 || v < found)) found = v;
      }
    } else {
      for (int c = cx - 2; c <= cx + 2; ++c) {
        const int v = at(c, pos);
        if (v > h && (found < 0 || v < found)) found = v;
      }
    }
    if (found >= 0) {
      ++length;
      h = found;
      continue;
    }
    ++gaps;
    if (gaps > brk || (steps == 0 && empty)) break;
  }
  *depth = h;
  return length;
}

DirectionalMotionHandle DirectionalMotion_create(const tagDirectionalMotionStaticParameters* p) {
  auto* handle = new (std::nothrow) tagDirectionalMotionAlgObject;
  if (handle == nullptr) return nullptr;
  handle->state = static_cast<DMConfig*>(std::calloc(1, sizeof(DMConfig)));
  if (handle->state == nullptr) {
    delete handle;
    return nullptr;
  }
  if (p != nullptr) {
    handle->maxWidth = p->imageWidth;
    handle->maxHeight = p->imageHeight;
  }
  return handle;
}

int DirectionalMotion_delete(DirectionalMotionHandle handle) {
  if (handle == nullptr) return 0;
  if (handle->state != nullptr) {
    FreeMemory(*handle->state);
    std::free(handle->state);
  }
  delete handle;
  return 0;
}

DMConfig* DirectionalMotion_state(DirectionalMotionHandle handle) {
  return handle != nullptr ? handle->state : nullptr;
}

int DirectionalMotion_control(DirectionalMotionHandle handle, int cmd, void* data, int size) {
  if (handle == nullptr || handle->state == nullptr) return ALG_FAIL;
  if (static_cast<unsigned>(cmd) > 6u) return ALG_OK;
  std::lock_guard<std::mutex> guard(handle->lock);
  DMConfig& s = *handle->state;
  const bool allocated = s.imInt != nullptr;
  switch (cmd) {
    case PA_SET_CONFIG: {
      if (size != static_cast<int>(sizeof(Config))) return ALG_FAIL;
      if (data == nullptr) return ALG_OK;
      Config c;
      std::memcpy(&c, data, sizeof c);
      if (c.imageWidth < 1 || c.imageWidth > 1512 || c.imageHeight < 1 || c.imageHeight > 480) {
        return ALG_OK;
      }
      const int scale = c.imageWidth > 756 ? 1 : 0;
      const int w = (scale ? c.imageWidth / 2 : c.imageWidth) & ~7;
      const int h = c.imageHeight;
      // No whole group of 8 columns: nothing to analyse.
      if (w == 0) return ALG_OK;
      if (!allocated || w != s.imageWidth || h != s.imageHeight) {
        FreeMemory(s);
        if (!Allocate(s, w, h)) {
          s.active = 0;
          s.imageWidth = s.imageHeight = s.imageSize = 0;
          return ALG_OK;
        }
        std::printf("Total memory allocated for DM algorithm:%d\n", 15 * w * h + 48);
        s.vf = VFormat{w, h, w * h};
        s.imageWidth = w;
        s.imageHeight = h;
        s.imageSize = w * h;
        InitAlgo(s);
      }
      s.gScaleDownX = scale;
      s.gScaleDownY = 0;
      s.configList = c;
      s.active = 1;
      SetConfig(s);
      return ALG_OK;
    }
    case PA_GET_CONFIG:
      if (size != static_cast<int>(sizeof(Config)) || data == nullptr) return ALG_FAIL;
      std::memcpy(data, &s.configList, sizeof s.configList);
      return ALG_OK;
    case PA_SET_ZONES: {
      if (size != static_cast<int>(sizeof(SharedROI)) || data == nullptr) return ALG_FAIL;
      std::memcpy(s.zone, static_cast<const std::uint8_t*>(data) + sizeof(std::int32_t),
                  sizeof s.zone);
      DirectionalMotion_SetZone(s);
      return ALG_OK;
    }
    case PA_GET_ZONES: return ALG_OK;
    case PA_SET_WINDOWBLANKING:
    case PA_RESET_BACKGROUND:
      if (allocated) {
        SetConfig(s);
        DirectionalMotion_SetZone(s);
      }
      return ALG_OK;
    case PA_RESET_ALARM:
      DirectionalMotion_SetZone(s);
      return ALG_OK;
    default: return ALG_OK;
  }
}

int DirectionalMotion_process(DirectionalMotionHandle handle, ImageBuffer* img, dirOutData* out,
                              AlgDataBuffer* quad) {
  if (handle == nullptr || img == nullptr || out == nullptr || quad == nullptr) return ALG_FAIL;
  std::lock_guard<std::mutex> guard(handle->lock);
  if (handle->state == nullptr || handle->state->active == 0) return ALG_FAIL;
  DMConfig& s = *handle->state;
  s.pAlgOutData = out;
  quad->usedSize = 0;
  out->numMetadataEvents = 0;
  out->numMetadataObjs = 0;
  std::memset(out->objects, 0, sizeof out->objects);
  std::memset(out->events, 0, sizeof out->events);
  s.timeStampSec = img->tv_sec;
  s.timeStampMsec = img->tv_sec * 1000u + img->tv_usec / 1000u;
  CopyFrame(s, reinterpret_cast<const std::uint8_t*>(img->physAddr));
  Detection(s);
  if (s.configList.generateQuadImage && quad->phyAddr != 0 &&
      static_cast<std::uint32_t>(s.imageSize) <= quad->bufSize) {
    DirectionalMotion_PostProcess(s, reinterpret_cast<std::uint8_t*>(quad->phyAddr), quad->bufSize);
    quad->usedSize = static_cast<std::uint32_t>(s.imageSize);
  }
  ++s.nFrame;
  return ALG_OK;
}

}  // namespace directionalmotion_engine
