#pragma once

// The records of the scene analyzer core: its configuration and zone records
// (which cross the control entry with their exact sizes), and the state
// record with the object, track, group and fail-safe records it embeds.

#include <cstddef>
#include <cstdint>

#include "analytics/WindowBlankingRegions.h"
#include "analytics/engines/AlgorithmCore.h"
#include "analytics/engines/SceneAnalyzerOutData.h"

namespace sceneanalyzer {

struct tagPoint {
  std::int32_t x;
  std::int32_t y;
};
typedef tagPoint Point;

struct tagRect {
  std::int32_t x1;
  std::int32_t y1;
  std::int32_t x2;
  std::int32_t y2;
};
typedef tagRect Rect;

enum tagMetadataStatus {
  kMetadataStatusIdle = 0,
  kMetadataStatusReset = 1,
  kMetadataStatusInit = 2,
  kMetadataStatusRun = 3,
  kMetadataStatusSleep = 4,
  kMetadataStatusStop = 5,
};

enum tagSceneTypeSettings {
  kSceneTypeIndoor = 0,
  kSceneTypeOutdoor = 1,
  kSceneTypeMovingClouds = 2,
};

enum tagBackgroundTypeSettings { kBackgroundTypeStill = 0, kBackgroundTypeNoisy = 1 };

enum tagTuningLevelSettings { kTuningConservative = 0, kTuningNormal = 1, kTuningAggresive = 2 };

// Byte images of the state, W x H bytes each.
enum tagImageIndex {
  kImageY = 0,
  kImageU = 1,
  kImageV = 2,
  kImageYQ = 3,
  kImageUQ = 4,
  kImageVQ = 5,
  kImageBGY = 6,
  kImageFGY = 7,
  kImageSmallIm = 8,
  kImageBGYVar = 9,
  kImageRegionMask = 10,
  kImageRegion = 11,
  kImageROI = 12,
  kImageLMotion = 13,
  kImageRef = 14,
  kImageLabel = 15,
  kImageTMotion = 16,
  kImageTmp = 17,
  kImageDif = 18,
  kImageRef2 = 19,
  kImageEdgeChange = 20,
  kImageCalib = 21,
  kImageSens = 22,
  kImageSensLast = 23,
  kImageWindowBlack = 24,
  kImageIndexMax = 25,
};

// Integer images of the state, 4 x W x H bytes each.
enum tagIntImageIndexType {
  kIntBGYPmt = 0,
  kIntBGYVarPmt = 1,
  kIntHist = 2,
  kIntGmmY1 = 3,
  kIntGmmC1 = 4,
  kIntGmmY2 = 5,
  kIntGmmC2 = 6,
  kIntGmmY3 = 7,
  kIntGmmC3 = 8,
  kIntMCount = 9,
  kIntMTimerStart = 10,
  kIntRegionMask = 11,
  kIntIndexMax = 12,
};

enum tagRoiModeType { ROI_BOX = 0, ROI_LINE = 1 };

enum tagTrkStatusType {
  kTrkStatusEmpty = 0,
  kTrkStatusLost = 1,
  kTrkStatusNew = 2,
  kTrkStatusNorm = 4,
  kTrkStatusStill = 8,
};

// Flags of AddSceneAnalyzerMetadataObject.
enum tagMOFlg {
  MOFlg_None = 0,
  MOFlg_Disappear = 1,
  MOFlg_EnoughMoving = 2,
  MOFlg_StartMerge = 3,
  MOFlg_MergeSplit = 4,
  MOFlg_Norm2Lost = 5,
  MOFlg_New2Norm = 6,
};

// The calibration of the configuration record: six lines of two points in
// pixels, then the reference object's physical height in cm.
struct tagCalibrationParameters {
  tagPoint minObjPoint[2];
  tagPoint maxObjPoint[2];
  tagPoint nearWidthPoint[2];
  tagPoint farWidthPoint[2];
  tagPoint obj1SizePoint[2];
  tagPoint obj2SizePoint[2];
  tagPoint obj3SizePoint[2];
  std::int32_t objPhysicalHeight;
};
typedef tagCalibrationParameters CalibrationParameters;

// The configuration record of PA_SET_CONFIG and PA_GET_CONFIG, 276 bytes.
struct tagConfigList {
  std::int32_t imageWidth;
  std::int32_t imageHeight;
  std::int32_t debug;
  std::int32_t bgBuild;
  std::int32_t bgUB;
  std::int32_t sensitivity;
  std::int32_t minVar;
  std::int32_t failMotion;
  std::int32_t failStd;
  std::int32_t failSens;
  std::int32_t frameRate;  // thousandths of a frame per second
  std::int32_t stay;
  std::int32_t newStay;
  std::int32_t minS;
  std::int32_t maxS;
  std::int32_t mergX;
  std::int32_t mergY;
  std::int32_t sRange;
  std::int32_t lostFrames;
  std::int32_t movX;
  std::int32_t movY;
  std::int32_t vmovX;
  std::int32_t vmovY;
  std::int32_t vmovF;
  std::int32_t fov;
  std::int32_t histThresh;
  std::int32_t minY;
  std::int32_t averFrames;
  std::int32_t derosion;
  std::int32_t consistencyFilter;
  std::int32_t bgLearn;
  std::int32_t useCorr;
  std::int32_t bodyX;
  std::int32_t bodyY;
  std::int32_t gamma;
  std::int32_t sceneMode;
  std::int32_t backgroundType;
  std::int32_t tuningLevel;
  tagCalibrationParameters caliParams;
  std::int32_t colorClusterThreshold;
  std::int32_t colorClusterIntensity;
};
typedef tagConfigList ConfigList;

// One exclusion zone, 72 bytes.
struct tagROI {
  std::int32_t id;  // -1: not in use
  std::int32_t roiMode;
  std::int32_t boxMode;  // 1: in use, masked
  std::int32_t minh;
  std::int32_t maxw;
  std::int32_t nvertices;
  tagPoint vertices[6];
};
typedef tagROI ROI;

inline constexpr int kMaxZones = 32;

// The zone record of PA_SET_ZONES, 2304 bytes.
struct tagSharedROI {
  tagROI zone[kMaxZones];
};
typedef tagSharedROI SharedROI;

static_assert(sizeof(tagCalibrationParameters) == 29 * 4);
static_assert(sizeof(tagConfigList) == 276);
static_assert(offsetof(tagConfigList, caliParams) == 38 * 4);
static_assert(sizeof(tagROI) == 72);
static_assert(sizeof(tagSharedROI) == 2304);

// One object of the current frame. Element 0 of the object list is a header:
// its xc holds the object count, szBB the sum of box areas and mean the sum
// of the masses.
struct tagObject {
  std::int32_t xc, yc;
  std::int32_t x1, x2, y1, y2;
  std::int32_t x1d, x2d, y1d, y2d;
  std::int32_t id;
  std::int32_t m;  // 0 marks an empty or removed record
  std::int32_t mean;
  std::int32_t var;
  std::int32_t ratio;
  std::int32_t hist[32];
  std::uint8_t trk[8];
  std::int32_t szBB;
  std::int32_t bMerge;
  std::int32_t bMatchedByMergeSplit;
  std::int32_t bDone;
  std::int32_t bAllMSTracked;
  std::int32_t bSmallMSSplit;
  std::int32_t bAllowMerge;
};
typedef tagObject Object;

// One track slot. Times are frame times in ms, differences modulo 2^32.
struct tagTrack {
  std::int32_t id;    // slot number 1..63; 0 = free
  std::int32_t exId;  // external id; 0 until confirmed
  std::int32_t trkFrames;
  std::int32_t stX1, stX2, stY1, stY2;
  std::int32_t status;  // tagTrkStatusType
  std::int32_t ratios, ratio, vars, var, means, mean;
  std::int32_t x1s, x2s, y1s, y2s;
  std::int32_t x1, x2, y1, y2;
  std::int32_t xc, yc, xcl, ycl, xcpre, ycpre, xcstable, ycstable;
  std::int32_t nextx1, nextx2, nexty1, nexty2;
  std::int32_t x1Start, y1Start, x2Start, y2Start, iFrameStart;
  std::int32_t x1End, y1End, x2End, y2End, iFrameEnd;
  std::int32_t vx, vy, dxA, dyA, dxs, dys, dxc, dyc;
  std::int32_t dir;
  std::int32_t who;
  std::int32_t recognitionWeight[5];
  tagObject curr_obj;
  std::uint8_t obj[8];
  std::int32_t histmatch;
  std::int32_t dirhist[30];
  std::int32_t statuslast;
  tagObject* pMergeObjCurr;
  tagObject* pMergeObjLast;
  tagPoint locMSCutoff, locPre1, locPre2;
  tagObject objPre;
  std::int32_t normSzObjPre, minNormSzObjPre;
  std::uint8_t trk[8];
  std::int32_t bMatchedByMergeSplit, bDone;
  std::int32_t histMS[32];
  std::int32_t sumHist, ycLast, xcLast, htHalfLast, wdHalfLast, ycPred, xcPred, vxMS, vyMS, fit,
      bMS;
  std::int32_t gTrk;
  std::int32_t bFirstMerge, bMergedTrack, mergeCount;
  std::int32_t bOutput, objStatus, confidence, speed, prespeed;
  std::int32_t statusCount, totalNormalFramesCount;
  std::uint32_t trkTimerStart, trkStatusTimerStart, trkTotalNormalTime, trkStableTimerStart,
      trkStillTimerStart, trkMergeTimerStart;
  std::int32_t bWasSent, bGhostSplit;
  std::int32_t consistency_count[4];
  std::int32_t distancePass, consistencyPass;
  std::int32_t nColorPattern;
  tagColorPattern colorPattern[7];
  std::int32_t nColorCluster;
  tagColorCluster colorCluster[8];
};
typedef tagTrack Track;

// A group of merged tracks. Entry 0 of the group list is a header whose y1
// holds the number of groups; groups use entries 1..9.
struct tagTrackGroup {
  std::int32_t id;
  std::int32_t y1, y2, x1, x2;
  std::int32_t split;
  std::uint8_t trk[8];  // [0] member count, [1..7] track slots
  std::int32_t sent;
};
typedef tagTrackGroup TrackGroup;

struct tagSabotageVar {
  std::int32_t iPeriod;
  std::int32_t iPeriodBG;
  std::int32_t iFrameNewBG;
  std::int32_t iTokenBG;
  std::int32_t simEdge;
  std::int32_t iToken;
  std::int32_t nLowContrast;
  std::int32_t nTrueLargeBB;
  std::int32_t szBBLast;
  std::int32_t nTwoFramesLargeChange;
  std::int32_t bDoubleJumps;
  std::int32_t nTrueLarges;
  std::int32_t nEdgePersis;
  std::uint32_t successiveFrameNoChangeTimerStart;
  std::uint32_t edgePersistency2TimerStart;
  std::uint32_t largeBoundingBox2TimerStart;
  std::uint32_t largeObject2TimerStart;
  std::int32_t lowThresh;
  std::int32_t lowThreshBG;
  std::int32_t bRetMoSegLast;
};
typedef tagSabotageVar SabotageVar;

struct tagIvaSize {
  std::int32_t width;
  std::int32_t height;
};
typedef tagIvaSize IvaSize;

// A half-resolution edge detector laid out in its work area.
struct tagIvaCanny {
  tagIvaSize size;
  tagRect roi;
  std::uint8_t* pImEdge;
  std::uint8_t* pImWeakEdge;
  std::uint8_t* pImStrongEdge;  // start of the gradient histogram area
  std::int16_t* pImGradX;
  std::int16_t* pImGradY;
  std::int16_t* pGradMag;
};
typedef tagIvaCanny IvaCanny;

struct tagCalibInParam {
  std::int32_t farx1, farx2, fary;
  std::int32_t nearx1, nearx2, neary;
  std::int32_t objx1, objx2, objy1, objy2;
  std::int32_t objphysicalwidth;
  std::int32_t objphysicalheight;
  std::int32_t imHeight;
  std::int32_t imWidth;
};
typedef tagCalibInParam CalibInParam;

struct tagCalibOutParam {
  std::int32_t* scale;  // one entry per row
};
typedef tagCalibOutParam CalibOutParam;

inline constexpr int kMaxObjects = 300;
inline constexpr int kMaxTracks = 64;
inline constexpr int kTrailPoints = 80;
inline constexpr int kMaxTrackGroups = 10;

// The whole state of one core instance, allocated zero-filled at creation.
// Confined to the thread that drives the core.
struct tagSceneAnalyzerCfgObject {
  std::int32_t active;
  std::int32_t status;
  std::uint32_t IMAGE_WIDTH_SA, IMAGE_HEIGHT_SA, IMAGE_SIZE_SA, uvWidth, uvHeight;
  double frameRate;
  OutData* pAlgOutData;
  std::uint8_t* imU8[kImageIndexMax];
  std::int32_t* imUInt[kIntIndexMax];
  tagPoint* trLst[kMaxTracks];
  tagConfigList cLst;
  tagObject oLst[kMaxObjects];
  tagROI zone[kMaxZones];
  tagTrack trackList[kMaxTracks];
  std::uint8_t bModUsedExId[64];
  std::uint32_t nFrame;
  std::int32_t lm;
  std::uint8_t gammatable[8][256];
  std::int32_t nexzone;
  // Merge and split matching.
  std::int32_t* histSim[8];
  std::int32_t* moPers[8];
  std::int32_t* idxOfAssTrks[8];
  std::int32_t* szSim[8];
  std::int32_t* locSimPred[8];
  std::int32_t histSim0[64], moPers0[64], idxOfAssTrks0[64], szSim0[64], locSimPred0[64];
  std::int32_t idSplitObjs[8], idGrpTrks[8], bTrkMatched[8], idxMaxObj[8], numOfAssTrks[8],
      idxMaxTiedTrk[8], bUniMoPersis[8];
  std::int32_t *pSumDeltaX, *pSumDeltaY, *pCnt;
  std::int32_t pMSIntBuf[96];
  tagTrackGroup gLst[kMaxTrackGroups];
  std::int32_t gTrkNext;
  std::int32_t bSizeConstrain4ObjMerge;
  // Edge detectors of the fail-safe.
  std::uint8_t* pBuff4Canny;
  IvaCanny* canny;
  std::uint8_t* pBuff4CannyBG;
  IvaCanny* cannyBG;
  std::int32_t* szLUT;
  std::int32_t xsftnb[8], ysftnb[8];
  std::uint16_t *xQueue, *yQueue, *xEdgePixles, *yEdgePixles, *xEdgePixles_BG, *yEdgePixles_BG;
  std::int32_t iEdgePixles, iEdgePixles_BG;
  tagSabotageVar sbVar;
  std::int32_t *bRvSparseObj, *nErosion, *movx, *movy, *newStay, *bQuickCleanNewNLost,
      *bEaseNewCreate;
  std::int32_t bProcessSmallObjs;
  std::int32_t ySplit;
  tagCalibInParam calibinparam;
  tagCalibOutParam caliboutparam;
  std::uint32_t timeStampMsec;
  std::uint32_t BuildingBGTimerStart;
  std::int32_t windowBlankingFrameDelay;
  std::int32_t bWindowBlank;
  std::int32_t MAXTEAMLENGTH;
  std::int32_t gScaleDownX, gScaleDownY;
  std::int32_t* dummyObjectBuff;
  std::int32_t dummyTrackBuff[256];
  std::int32_t *vprofile1_SA, *vprofile2_SA;
  std::int32_t localmin, localmax, state, statepre;
  std::int32_t* pv;
  std::int32_t pvpos, newExId;
  std::uint32_t iFrame;
  std::int32_t gmmEstBackgroundSeq, BgUpdateMotionRMaskOutNum, ImageBuildCifBgY8SmallNum,
      ImageBuildCifBgY8SmallMaskOutNum, BgUpdateMotionRNum, ImageBuildCifBgY8NoDMAWrapNum;
  std::int32_t sdBGLast;
  std::uint32_t nFrameLast;
  std::uint32_t sumY[90];
  std::uint32_t alarmTimePoint;
  std::uint8_t* quantColorClusterTable;
  std::uint8_t* dequantColorClusterTable;
  WindowBlankingRegions wbRegions;
  // The fail-safe's contrast-loss timer and its two report flags. Kept per
  // instance, so one camera view's lost contrast never reaches another's.
  std::uint32_t videoQualityLowTimerStart;
  std::uint32_t videoQualityChange;
  std::uint32_t largeMotionChange;
  // Bytes of one edge-detector work area and the working size the buffers
  // were allocated for (0 x 0: none).
  std::uint32_t cannyBuffSize;
  std::uint32_t allocWidth, allocHeight;
  // Storage of the colour quantisation tables. Held here rather than in an
  // image buffer, which a small picture cannot hold and extraction rewrites.
  std::uint8_t quantTable[256];
  std::uint8_t dequantTable[16];
};
typedef tagSceneAnalyzerCfgObject SceneAnalyzerCfgObject;
typedef tagSceneAnalyzerCfgObject* SceneAnalyzerCfgHandle;

}  // namespace sceneanalyzer
