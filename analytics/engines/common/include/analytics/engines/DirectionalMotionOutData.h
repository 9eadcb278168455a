#pragma once

// The directional motion engine's records that cross its control entry and
// the metadata channel: configuration, zones and the per-frame output record
// that rules read. Native byte order; no field holds an address.

#include <cstddef>
#include <cstdint>

namespace directionalmotion_engine {

// Direction bits: low nibble horizontal, high nibble vertical.
enum tagDirection { DIR_NONE = 0, DIR_EAST = 1, DIR_WEST = 2, DIR_NORTH = 16, DIR_SOUTH = 32 };

enum tagFlagType { BOX_INCLUDE = 0, BOX_EXCLUDE = 1 };

struct tagEvent {
  std::int32_t objId;
  std::int32_t eventType;
};

// One alarmed zone's object; coordinates in 0..10000 of the analysed size.
struct tagOutObj {
  std::int32_t id;  // -1 after the last object
  std::int32_t left, right, top, bottom;
  std::int32_t zoneId;
};

inline constexpr int kMaxZones = 32;
inline constexpr int kZoneNameLength = 60;
inline constexpr int kMaxOutObjects = 100;

struct dirOutData {
  char zoneName[kMaxZones][kZoneNameLength];
  std::int32_t numMetadataEvents;
  tagEvent events[4];
  std::int32_t numMetadataObjs;
  std::int32_t width;
  std::int32_t height;
  tagOutObj objects[kMaxOutObjects];
};

struct tagSensitivityTbl {
  std::int32_t crossCorrelation;  // thousandths
  std::int32_t blockSize;         // block shape code
  std::int32_t blockSAD;          // mean absolute difference per pixel
  std::int32_t searchRange;
  std::int32_t searchStep;
  std::int32_t searchStart;
  std::int32_t historyFrames;
  std::int32_t historyCheck;
  std::int32_t neighborCheck;
  std::int32_t extendedCheck;
};
typedef tagSensitivityTbl SensitivityTbl;

struct tagConfig {
  std::int32_t imageWidth;
  std::int32_t imageHeight;
  std::int32_t frameRate;
  std::int32_t objectSpeed;
  std::int32_t generateQuadImage;
  SensitivityTbl senstbl;
};
typedef tagConfig Config;

struct tagDmPoint {
  std::int32_t x;
  std::int32_t y;
};

struct tagRoI {
  std::int32_t enable;
  std::int32_t dir;
  std::int32_t line;
  std::int32_t boxMode;
  std::int32_t objsize;
  std::int32_t minDistance;
  std::int32_t alarmondelay;
  std::int32_t zoneId;
  std::uint32_t alarmoffdelay;  // seconds
  std::int32_t nvertices;
  tagDmPoint vertices[6];
};
typedef tagRoI RoI;

struct tagSharedROI {
  std::int32_t flag;
  tagRoI zone[kMaxZones];
};
typedef tagSharedROI SharedROI;

static_assert(sizeof(tagOutObj) == 24);
static_assert(sizeof(tagConfig) == 60 && offsetof(tagConfig, senstbl) == 20);
static_assert(offsetof(tagConfig, senstbl) + offsetof(tagSensitivityTbl, extendedCheck) == 56);
static_assert(sizeof(tagRoI) == 88 && offsetof(tagRoI, alarmoffdelay) == 32 &&
              offsetof(tagRoI, vertices) == 40);
static_assert(sizeof(tagSharedROI) == 2820);
static_assert(sizeof(dirOutData) == 4368 && offsetof(dirOutData, numMetadataEvents) == 1920 &&
              offsetof(dirOutData, events) == 1924 && offsetof(dirOutData, numMetadataObjs) == 1956 &&
              offsetof(dirOutData, width) == 1960 && offsetof(dirOutData, objects) == 1968);

}  // namespace directionalmotion_engine
