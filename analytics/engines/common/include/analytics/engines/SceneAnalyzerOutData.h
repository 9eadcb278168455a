#pragma once

// The scene analyzer's result for one frame, a fixed-layout record that the
// engine attaches unchanged (30092 bytes) to the frame's metadata and that
// the rule plug-ins of the same process read field by field. Native byte
// order, 32-bit values 4-byte aligned; no field holds an address.

#include <cstddef>
#include <cstdint>

namespace sceneanalyzer {

// Object classes (`who`).
enum tagClassificationType {
  kClassTypeUnknown = 0,
  kClassTypeHuman = 1,
  kClassTypeCar = 2,
  kClassTypeTruck = 3,
  kClassTypePeopleGroup = 4,
};

// Which part of an object a colour pattern describes.
enum tagColorPatterns {
  kColorPatternWhole = 0,
  kColorPatternTop = 1,
  kColorPatternBottom = 2,
  kColorPatternLeft = 3,
  kColorPatternRight = 4,
  kColorPatternVMiddle = 5,
  kColorPatternHMiddle = 6,
};

// Event codes of `tagMetadataEvent::eventname`. Codes 5..9 and 14..16 carry
// the object's id and class; the others carry 0 in both.
enum tagSceneAnalyzerEvent {
  kEventBuildBackgroundBegin = 3,
  kEventObjectNew = 5,
  kEventObjectGone = 6,
  kEventObjectMovesOn = 7,
  kEventObjectsMerge = 8,
  kEventObjectRecognisedAgain = 9,
  kEventContrastLost = 10,
  kEventContrastRestored = 11,
  kEventSceneChanged = 12,
  kEventSceneChangeOver = 13,
  kEventBuildBackgroundEnd = 17,
};

// A DCT colour pattern: luma DC and five AC coefficients, two chroma AC each.
struct tagColorPattern {
  std::uint8_t Y[6];
  std::uint8_t Cb[3];
  std::uint8_t Cr[3];
  std::int32_t mode;
};
typedef tagColorPattern ColorPattern;

// A dominant colour: quantised luma, Cb, Cr and its share of the pixels.
struct tagColorCluster {
  std::uint8_t XYZ[3];
  std::uint8_t reserved;
  float Weight;
  float var[6];
};
typedef tagColorCluster ColorCluster;

struct tagOutGroup {
  std::int32_t numTracks;
  std::int32_t trackIds[8];
};
typedef tagOutGroup OutGroup;

// One object. Positions in 1/10000 of the picture width or height.
struct tagMetadataObject {
  std::int32_t objid;
  std::int32_t who;
  std::int32_t left;
  std::int32_t right;
  std::int32_t top;
  std::int32_t bottom;
  std::int32_t xc;
  std::int32_t yc;
  // 0 none, 1 right, 2 up-right, 3 up, 4 up-left, 5 left, 6 down-left,
  // 7 down, 8 down-right.
  std::int32_t dir;
  std::int32_t speed;
  std::int32_t normw;  // physical width, cm
  std::int32_t normh;  // physical height, cm
  std::int32_t mass;
  std::int32_t aspectratio;  // width x 100 / height
  std::int32_t objStatus;
  std::int32_t dwell;  // seconds since the track began
  std::int32_t confidence;
  std::int32_t recognitionWeight;
  std::int32_t nColorPattern;
  tagColorPattern colorPattern[7];
  std::int32_t nColorCluster;
  tagColorCluster colorCluster[8];
};
typedef tagMetadataObject MetadataObject;

struct tagMetadataEvent {
  std::int32_t eventname;
  std::int32_t objectid;
  std::int32_t confidence;
  std::int32_t who;
};
typedef tagMetadataEvent MetadataEvent;

struct tagSceneCharacteristics {
  std::uint8_t CbGrayMean;
  std::uint8_t CrGrayMean;
};
typedef tagSceneCharacteristics SceneCharacteristics;

inline constexpr int kMaxOutGroups = 10;
inline constexpr int kMaxOutObjects = 64;
inline constexpr int kMaxOutEvents = 64;

struct tagOutData {
  std::int32_t numMetadataObjs;
  std::int32_t numMetadataEvents;
  std::int32_t numGroups;
  std::int32_t width;   // picture width, written by the plug-in
  std::int32_t height;  // picture height, written by the plug-in
  std::int32_t frameid;
  // [0] frame time in seconds; [1] the time in ms x 1000, wrapping at 32 bits.
  std::uint32_t time[2];
  tagOutGroup groups[kMaxOutGroups];
  tagMetadataObject objects[kMaxOutObjects];
  tagMetadataEvent events[kMaxOutEvents];
  tagSceneCharacteristics sceneCharacteristics;
  std::uint8_t reserved[2];
};
typedef tagOutData OutData;

static_assert(sizeof(tagColorPattern) == 16);
static_assert(offsetof(tagColorPattern, Cb) == 6 && offsetof(tagColorPattern, Cr) == 9 &&
              offsetof(tagColorPattern, mode) == 12);
static_assert(sizeof(tagColorCluster) == 32);
static_assert(offsetof(tagColorCluster, Weight) == 4 && offsetof(tagColorCluster, var) == 8);
static_assert(sizeof(tagOutGroup) == 36);
static_assert(sizeof(tagMetadataEvent) == 16);
static_assert(sizeof(tagSceneCharacteristics) == 2);
static_assert(sizeof(tagMetadataObject) == 448);
static_assert(offsetof(tagMetadataObject, dir) == 32 && offsetof(tagMetadataObject, normw) == 40 &&
              offsetof(tagMetadataObject, objStatus) == 56 &&
              offsetof(tagMetadataObject, recognitionWeight) == 68 &&
              offsetof(tagMetadataObject, nColorPattern) == 72 &&
              offsetof(tagMetadataObject, colorPattern) == 76 &&
              offsetof(tagMetadataObject, nColorCluster) == 188 &&
              offsetof(tagMetadataObject, colorCluster) == 192);
static_assert(sizeof(tagOutData) == 30092);
static_assert(offsetof(tagOutData, frameid) == 20 && offsetof(tagOutData, time) == 24 &&
              offsetof(tagOutData, groups) == 32 && offsetof(tagOutData, objects) == 392 &&
              offsetof(tagOutData, events) == 29064 &&
              offsetof(tagOutData, sceneCharacteristics) == 30088);

}  // namespace sceneanalyzer
