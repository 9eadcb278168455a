#pragma once

// The directional motion engine's algorithm core: per-block motion found by
// normalised cross-correlation on rings, a short motion history per block
// and direction, and zones that alarm when motion crosses them in their
// forbidden direction.
//
// One core instance per handle. Each handle has a lock of its own taken by
// _control and _process, so the window-blanking watcher may call _control
// from its thread while frames are processed.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "analytics/engines/AlgorithmCore.h"
#include "analytics/engines/DirectionalMotionOutData.h"

namespace directionalmotion_engine {

enum tagDirIndex { EAST = 0, WEST, SOUTH, NORTH, TF_EAST, TF_WEST, TF_SOUTH, TF_NORTH };

enum tagImageIndex {
  IMAGE_LASTY = 0,
  IMAGE_Y,
  IMAGE_U,
  IMAGE_V,
  IMAGE_LMOTION,
  IMAGE_ROIINCLUDE,
  IMAGE_ROIDISPLAY,
  IMAGE_T,
  IMAGE_D1,
  IMAGE_D2,
  IMAGE_D3,
  IMAGE_COUNT,
};

// The largest grid an accepted configuration gives: 756 / 8 x 480 / 8.
inline constexpr int kMaxGridCells = 94 * 60;
inline constexpr int kMaxSlots = 100;

struct stGrid {
  int bx, by, bsize, gx, gy, gsize;
};
struct stSearch {
  int sx, sy, shx, shy;
};
struct VFormat {
  int w, h, s;
};

struct tagObject {
  int xc, yc, x1, x2, y1, y2, m, violation;
};

struct tag_roistatus {
  int violation;
  std::uint32_t violationFrames;
  std::uint32_t alarmFrames;  // ms of the last violating frame while alarmed, 0 when off
  int x1, x2, y1, y2;
  int gx1, gx2, gy1, gy2;
  int frontLocation[2][4];
  int validMove[2][4];
};

struct DMConfig {
  int active;
  Config configList;
  tagObject objectList[kMaxSlots];
  tagOutObj outObjBak[kMaxOutObjects];
  RoI zone[kMaxZones];
  tag_roistatus zoneStatus[kMaxZones];
  std::uint8_t maskY[576];
  std::uint8_t maskLY[576];
  std::uint8_t mgrid[kMaxGridCells];
  std::uint8_t mhi[8][kMaxGridCells];
  std::uint8_t lmgrid[kMaxGridCells];
  std::uint8_t* imU8[IMAGE_COUNT];
  std::uint32_t* imInt;
  stSearch sp;
  stGrid grid;
  dirOutData* pAlgOutData;
  VFormat vf;
  std::uint32_t timeStampSec;
  std::uint32_t timeStampMsec;
  std::uint32_t nFrame;
  int gScaleDownX, gScaleDownY;
  int imageSize, imageHeight, imageWidth;
  std::uint32_t objId;
};

struct tagDirectionalMotionStaticParameters {
  int imageWidth, imageHeight, imageFormat, frameRate;
};

struct tagDirectionalMotionAlgObject;
typedef tagDirectionalMotionAlgObject* DirectionalMotionHandle;

DirectionalMotionHandle DirectionalMotion_create(const tagDirectionalMotionStaticParameters* p);
int DirectionalMotion_delete(DirectionalMotionHandle handle);
int DirectionalMotion_control(DirectionalMotionHandle handle, int cmd, void* data, int size);
int DirectionalMotion_process(DirectionalMotionHandle handle, ImageBuffer* img, dirOutData* out,
                              AlgDataBuffer* quad);
DMConfig* DirectionalMotion_state(DirectionalMotionHandle handle);

// Block metrics.
int DirectionalMotion_CreateBlock(std::uint8_t* dst, const std::uint8_t* image, int x, int y,
                                  const stGrid& grid, int stride);
int DirectionalMotion_BlockSAD(const std::uint8_t* a, const std::uint8_t* b, int n);
std::uint32_t DirectionalMotion_BlockCroCorrx10(const std::uint8_t* a, const std::uint8_t* b,
                                               std::uint32_t normA, std::uint32_t normB, int n);
int DirectionalMotion_MotionHistory(const DMConfig& s, int direction, const std::uint8_t* plane,
                                    int cx, int cy, int minDistance, int* depth, int brk);

// Zones.
void DirectionalMotion_SetZone(DMConfig& s);
void DirectionalMotion_SetRegionMap(DMConfig& s);
void DirectionalMotion_PolygonToMask(const tagDmPoint* points, int n, int z, std::uint32_t* bitmap,
                                     int w, int h);
void DirectionalMotion_RoiBBox(DMConfig& s);
bool DirectionalMotion_HitPolygonDetect(int x1, int x2, int y1, int y2, const std::uint32_t* bitmap,
                                        const RoI& zone, int z, const VFormat& vf);
// The band a two-point zone becomes.
void DirectionalMotion_LineToBand(RoI& zone, int w, int h);

// Debug output: the zone printout, the zone outlines (255, 0 while the zone
// violates) with their direction glyphs, and the quad image composed into a
// buffer of bufSize bytes (at least w x h).
void DirectionalMotion_ShowZone(const DMConfig& s);
void DirectionalMotion_DrawZone(const DMConfig& s, std::uint8_t* plane);
void DirectionalMotion_PostProcess(DMConfig& s, std::uint8_t* buffer, std::size_t bufSize);

}  // namespace directionalmotion_engine
