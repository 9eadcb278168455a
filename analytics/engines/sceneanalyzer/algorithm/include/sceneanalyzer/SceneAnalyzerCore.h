#pragma once

// The scene analyzer core's algorithm functions. Each works on one state
// record (SceneAnalyzerCfgHandle) and is confined to the thread that drives
// that core instance; distinct instances share nothing.

#include <cstdint>

#include "sceneanalyzer/SceneAnalyzerTypes.h"

namespace sceneanalyzer {

// --- State, buffers and configuration -------------------------------------

// Fixed initial values of a zero-filled state record.
void InitSceneAnalyzerAlgo(SceneAnalyzerCfgHandle handle);

// Sets the working size from the configured picture size: widths above 640
// and heights above 480 are halved, the width cut to a multiple of 8.
void SetSceneAnalyzerWorkingSize(SceneAnalyzerCfgHandle handle, int imageWidth, int imageHeight);

// Allocates every working buffer for the working size. Returns the number of
// bytes the core then holds (buffers, state record and trails), or -1 when an
// allocation failed; everything is released again then.
long AllocateMemory(SceneAnalyzerCfgHandle handle);

// Releases every working buffer; each pointer is null afterwards.
void FreeMemory(SceneAnalyzerCfgHandle handle);
void FreeIntArray(std::int32_t** data);

// Bytes of one half-resolution edge-detector work area.
std::uint32_t CalSceneAnalyzerBuffSize4Canny(int width, int height);
// Lays an edge detector out in its work area.
IvaCanny* IvaSceneAnalyzerCreateCanny(std::uint8_t* area, int width, int height);

// Applies cLst once the working size is set and the buffers exist.
void ConfigSceneAnalyzerAlgo(SceneAnalyzerCfgHandle handle);
void SetSceneAnalyzerSmallObjMode(SceneAnalyzerCfgHandle handle);
void SetSceneAnalyzerAdaptiveFltParams(SceneAnalyzerCfgHandle handle);
void CreateSceneAnalyzerSizeFilterLUT(SceneAnalyzerCfgHandle handle);
void InitCalibration(SceneAnalyzerCfgHandle handle);

// Per-row size scale in tenths; 0 when either pointer is null, else 1.
int CalibrateSceneAnalyzer(SceneAnalyzerCfgHandle handle, CalibInParam* in, CalibOutParam* out);
// Perspective scale in tenths of an object's size at row y.
int MaxSceneAnalyzerScale(int fov, int y, int miny, int imageHeight);

// --- Exclusion zones and window blanking ----------------------------------

void SetSceneAnalyzerRegionMap32(const ROI* pROI, std::uint32_t* pImageRMap,
                                 std::uint8_t* pImageROI, std::uint8_t* pImageMap,
                                 SceneAnalyzerCfgHandle handle);
void SetBlankMaskViaLabeling(SceneAnalyzerCfgHandle handle);

// --- Image filters and debug drawing --------------------------------------

void ImageYSmoothing(SceneAnalyzerCfgHandle handle, std::uint8_t** im);
void ImageSceneAnalyzerErosion(SceneAnalyzerCfgHandle handle, std::uint8_t** im);
void ImSetLabelUpsampling(const std::uint8_t* subMotion, std::uint8_t* imLabel,
                          unsigned int wScal, unsigned int hScal4, int yStepScal,
                          unsigned int IMAGE_WIDTH_SA);
void SceneAnalyzerDDisplay(std::uint8_t* dst, SceneAnalyzerCfgHandle handle);

enum tagSAColor {
  kSAColorRed = 0,
  kSAColorGreen,
  kSAColorBlue,
  kSAColorCyan,
  kSAColorYellow,
  kSAColorMagenta,
  kSAColorWhite,
  kSAColorBlack,
  kSAColorMaxColor,
};
void DLine(SceneAnalyzerCfgHandle handle, int x0, int y0, int x1, int y1, std::uint8_t* im,
           int color);
void DLineC(SceneAnalyzerCfgHandle handle, int x0, int y0, int x1, int y1, std::uint8_t* imu,
            std::uint8_t* imv, int color);
void DRect(SceneAnalyzerCfgHandle handle, int x0, int y0, int x1, int y1, std::uint8_t* imu,
           std::uint8_t* imv, int color);
void ImagePutQuad(std::uint8_t* dst, int pos, const std::uint8_t* CifY, const std::uint8_t* CifU,
                  const std::uint8_t* CifV, int width, int height, int bytePerRow);
void WriteNum(SceneAnalyzerCfgHandle handle, std::uint8_t* imu, std::uint8_t* imv, int x1, int y1,
              int num);

// --- Output record ---------------------------------------------------------

extern const std::uint8_t dirSA2RE[16];
void AddSceneAnalyzerMetadataObject(SceneAnalyzerCfgHandle handle, Track* pTrk, int flg);
void AddSceneAnalyzerMetadataEvent(SceneAnalyzerCfgHandle handle, int eventType, int objid,
                                   const Track* pTrk);
void OutputGroupInformation(SceneAnalyzerCfgHandle handle);
void GetOutputMetadataObjs(SceneAnalyzerCfgHandle handle);

// --- Colour analysis -------------------------------------------------------

void GenerateColorClusterQuantizationTables(SceneAnalyzerCfgHandle handle);
void DCT(std::int16_t block[64]);
void CCSort(std::uint32_t* numbers, int* positions, int count);
void SceneAnalyzerGetObjectBox(const Track* pTrk, Rect* box, SceneAnalyzerCfgHandle handle);
void SceneAnalyzerGetColorPattern(const Track* pTrk, ColorPattern* pattern, int mode,
                                  SceneAnalyzerCfgHandle handle);
void SceneAnalyzerGetObjectColorClusters420sp(const Rect* box, ColorCluster* clusters, int* count,
                                              SceneAnalyzerCfgHandle handle);
void DequantizeColorClusters(ColorCluster* clusters, int count, SceneAnalyzerCfgHandle handle);
void SceneAnalyzerGetColorClusters(const Track* pTrk, ColorCluster* clusters, int* count,
                                   SceneAnalyzerCfgHandle handle);
void GetSceneAnalyzerGreyMean(SceneAnalyzerCfgHandle handle);

// --- Sabotage fail-safe ----------------------------------------------------

void FunVqSabotageR(SceneAnalyzerCfgHandle handle);
void CalculteEdgeR(SceneAnalyzerCfgHandle handle, int bBG, int iToken, int nMag, int nEdge);
int IvaCannyEdgeDetectorR(IvaCanny* canny, std::uint8_t* image, int* threshold, int iToken,
                          int nMag, int nEdge);
void FilterEdgeMap(SceneAnalyzerCfgHandle handle, std::uint8_t* edge, int width, int height,
                   int bBG);
void ImYDnScale2(const std::uint8_t* src, IvaSize size, std::uint8_t* dst);
void UpdateSceneAnalyzerBgEdge(SceneAnalyzerCfgHandle handle, std::uint8_t** im);
void SceneAnalyzerYToBackground(std::uint8_t** im, std::int32_t** imInt, const ConfigList* cfg,
                                std::uint32_t size);
int CountSTMotPixNumQCIF(std::uint8_t** im, const ConfigList* cfg, int width, int height);
int VideoQualityDS(const std::uint8_t* image, int width, int height);
int GetEdgeSimY(SceneAnalyzerCfgHandle handle);
void CheckSabotageBgReset(SceneAnalyzerCfgHandle handle);

}  // namespace sceneanalyzer

namespace sceneanalyzer {

// --- Background model and motion segmentation -----------------------------

// 0 while the background is being built, 1 when this frame's motion mask is
// ready.
int BgSceneAnalyzerMotionSegMdnSab(std::uint8_t** im, std::int32_t** imIn, ConfigList* cfg,
                                   SceneAnalyzerCfgHandle handle);
void GmmEstBackgroundOptimized(std::uint8_t** im, std::int32_t** imIn, const ConfigList* cfg,
                               int imageSize, int* seq);
void ImageSceneAnalyzerBuildCIFBgY8(std::uint8_t** pImage, std::int32_t** pInt,
                                    const ConfigList* cfg, int imageSize, int* pNum);
void ImageSceneAnalyzerBuildCIFBgY8MaskOut(std::uint8_t** pImage, std::int32_t** pInt,
                                           const ConfigList* cfg, int imageSize, int* pNum);
void MotionFromBackground(const std::uint8_t* iny, const std::uint8_t* inbgy,
                          const std::uint8_t* inbgyvar, const std::uint8_t* inroi,
                          const std::uint8_t* insens, std::uint8_t* inmotion, int startPos,
                          int endPos);
void MotionFromBackgroundMaskOut(const std::uint8_t* iny, const std::uint8_t* inbgy,
                                 const std::uint8_t* inbgyvar, const std::uint8_t* inroi,
                                 const std::uint8_t* insens, std::uint8_t* inmotion,
                                 int startPos, int endPos);
void BgUpdateMotionR(SceneAnalyzerCfgHandle handle);
void BgSceneAnalyzerUpdateMotionRMaskOut(SceneAnalyzerCfgHandle handle);
void TrkSceneAnalyzerSensFactAdjust(SceneAnalyzerCfgHandle handle);

}  // namespace sceneanalyzer

namespace sceneanalyzer {

// --- Object extraction -------------------------------------------------------

// Rebuilds the object list oLst from the eroded motion mask.
void ImSceneAnalyzerObjExtract(void* pHandle);
void ImCreateFGCountDownsample(std::uint8_t* grid, const std::uint8_t* mask, int gridWidth,
                               int gridHeight, int rowStep, int width);
// Merges `first` into `second`; `first` is emptied.
void ImMerge2Blobs(Object* first, Object* second);
void ImSplitShadowRemoval(SceneAnalyzerCfgHandle handle);
// How much larger a thing at row y looks at row yTarget, in tenths.
int AnySceneAnalyzerScale(int yTarget, int y, int miny);

}  // namespace sceneanalyzer

namespace sceneanalyzer {

// --- Track matching ----------------------------------------------------------

// Similarity of two 32-bin histograms in per cent.
int HistDist(const std::int32_t* h1, const std::int32_t* h2);
// 1 when a step from the trail's newest point to (xc, yc) does not turn back.
int TrkMoPersis(const Point* trail, int xc, int yc);
// Scaled squared gap of an object to a track, saturating at 1073741823.
int TrkObjDis(const Track* track, const Object* object, int fov, int minY, int imageHeight);
// Scores an object for a track; 1 when accepted as the best so far (`best`
// then holds its score).
int TrkIsObjBestMatch1(const Track* track, const Point* trail, const Object* object,
                       const ConfigList* cfg, int* best, int imageHeight);
int HistSimilarity(const std::int32_t* ht, const std::int32_t* ho);
// Fills the pairwise matrices at [track i][object j].
void PrepareSimFeatures(SceneAnalyzerCfgHandle handle, int i, int j, const Track* track,
                        const Object* object);
int MatchTrk2Obj(SceneAnalyzerCfgHandle handle, int step, int i, int nObj);
int MatchTrk2UnmatchedObj(SceneAnalyzerCfgHandle handle, int step, int i, int nObj);
int MatchObj2UnmatchedTrk(SceneAnalyzerCfgHandle handle, int step, int j, int nTrk);
int MatchObj2TiedTrk(SceneAnalyzerCfgHandle handle, int step, int j, int nObj);
int MatchObj2TiedTrkNUnmatchedTrk3(SceneAnalyzerCfgHandle handle, int j, int nObj, int nTrk);

// --- Track classification ----------------------------------------------------

void TrkSingleClassification(SceneAnalyzerCfgHandle handle, Track* track, int newTrack);
void TrkClassification(SceneAnalyzerCfgHandle handle);

}  // namespace sceneanalyzer

namespace sceneanalyzer {

// --- Track life cycle, merges and splits -------------------------------------

// The tracker's frame: matches the current objects to the tracks, creates,
// confirms, loses and deletes tracks and reports their changes.
void TrkObj(void* pHandle, std::uint8_t** im, Track* tList, Point** trList, Object* oList,
            ConfigList* clist);
void TrkHandleMSplits(SceneAnalyzerCfgHandle handle);
void TrkRenewPreGrpTrack(SceneAnalyzerCfgHandle handle);
void TrkScanUnmatchObj_SplitGhost(SceneAnalyzerCfgHandle handle);
void TrkScanUnmatchObj(SceneAnalyzerCfgHandle handle);
void TrkUpdateMergs(SceneAnalyzerCfgHandle handle, std::uint8_t** im);
void TrkGhostRemoval(SceneAnalyzerCfgHandle handle);
// 1 when the two boxes overlap by more than half of the smaller one.
int BoundingBoxMatch(const Rect& a, const Rect& b);

}  // namespace sceneanalyzer
