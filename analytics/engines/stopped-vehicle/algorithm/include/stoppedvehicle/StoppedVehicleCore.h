#ifndef STOPPEDVEHICLE_STOPPEDVEHICLECORE_H
#define STOPPEDVEHICLE_STOPPEDVEHICLECORE_H

/* The stopped vehicle detection core: four entry points over a working state
 * of planes, macroblock layers and objects, and the steps they are made of
 * (exposed for the engine's tests and diagnostics).
 *
 * One caller at a time: the core holds no lock. The only call that may come
 * from another thread is the window-blanking notification
 * (PA_SET_WINDOWBLANKING), which only raises an atomic rebuild request that
 * the next background step takes. */

#include <stdint.h>

#include "analytics/Background.h"
#include "stoppedvehicle/StoppedVehicleTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagStoppedVehicleStaticParameters {
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t imageFormat;
  int32_t frameRate;
} StoppedVehicleStaticParameters;

/* An object candidate. Slot 0 of the list is its header: xc = label slots
 * used by the last extraction, szBB = total box area of the kept objects. */
typedef struct tagObject {
  int32_t xc;
  int32_t yc;
  int32_t x1;
  int32_t x2;
  int32_t y1;
  int32_t y2;
  int32_t id;
  int32_t m; /* mass; -1 too large, -2 too small, 0 empty */
  int32_t status;
  int32_t szBB;
} Object;

enum { SV_MAX_OBJECTS = 100, SV_LAYERS = 3 };

/* One 8 x 8 macroblock in one appearance layer. */
typedef struct motionblock {
  int32_t start;    /* second the layer took its appearance */
  int32_t match;    /* score; 0: empty layer */
  int32_t find;     /* 1 when it matched at the last analysed frame */
  int32_t dwell;    /* second the block began to dwell; 0: not dwelling */
  int32_t alarmset; /* 1 once the block put its object in violation */
  int32_t qualify;  /* 0 while under a too-large object */
} MB;

typedef enum tagImageIndex {
  IMAGE_Y = 0,
  IMAGE_U,
  IMAGE_V,
  IMAGE_FGY,
  IMAGE_BGY,
  IMAGE_LBGY,
  IMAGE_BGYVAR,
  IMAGE_TMP,
  IMAGE_SMOTION,
  IMAGE_LMOTION,
  IMAGE_DWELLMOTION,
  IMAGE_DWELLMOTION_LT,
  IMAGE_DWELLMOTION2,
  IMAGE_BIGOBJ,
  IMAGE_LABEL,
  IMAGE_ROI,
  IMAGE_DWELL,
  IMAGE_MASKY0,
  IMAGE_MASKY1,
  IMAGE_MASKY2,
  IMAGE_DIF,
  IMAGE_SMALLIM,
  IMAGE_YQ,
  IMAGE_UQ,
  IMAGE_VQ,
  IMAGE_TMOTION,
  IMAGE_INDEX_MAX
} ImageIndex;

typedef enum IntImageIndexType {
  IMAGE_REGIONMASK32 = 0,
  INT_LBGYPMT,
  INT_GMMC1,
  INT_GMMC2,
  INT_GMMC3,
  INT_MCOUNT,
  INT_COUNTER, /* 16-bit counters in its first half */
  INT_HIST,
  INT_IMAGE_INDEX_MAX
} IntImageIndex;

typedef struct tagPrevMetadataObject {
  MetadataObject object;
  int32_t assigned;
  int32_t objIndex;
  int32_t area;
} PrevMetadataObject;

typedef struct tag_svobj_data {
  int32_t active;
  int32_t status;
  ConfigList cLst;
  Object oLst[SV_MAX_OBJECTS];
  ROI zone[SV_MAX_ZONES];
  uint8_t* imU8[IMAGE_INDEX_MAX];
  uint32_t* imInt[INT_IMAGE_INDEX_MAX];
  MB* mb[SV_LAYERS];
  int32_t nFrame;
  OutData* pAlgOutData;
  void* pAlgEvent;
  uint32_t timeStampSec;
  uint32_t timeStampMsec;
  int32_t gScaleDownX;
  int32_t gScaleDownY;
  int32_t bgBuilding;
  uint32_t bgStartTime;
  int32_t bgMotionSegNum;
  int32_t imgBuildBgCIFLongTermNum;
  int32_t bgReady;
  int32_t bgUpdateMotionNum;
  int32_t imgBuildBgCIFNum;
  int32_t bgBuildSliceNum;
  int32_t dis_sum[32][100];
  int32_t alm[32][100];
  int32_t dis_sum_initialized;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t imageSize;
  int32_t minDwelltime;
  int32_t prevNumMetadataObjs;
  PrevMetadataObject prevObjects[SV_MAX_OUT_OBJECTS];
  int32_t exId;
  uint8_t quantColorClusterTable[256];
  uint8_t dequantColorClusterTable[16];
  BackgroundConfig bgConfig;
  /* A rebuild asked for from another thread (window blanking): written and
   * taken only with atomic operations; the next background step takes it. */
  int32_t rebuildRequest;
} SVConfig;
typedef SVConfig* SVConfigHandle;

typedef struct tagStoppedVehicleAlgObject {
  int32_t maxWidth;
  int32_t maxHeight;
  SVConfig* config;
} StoppedVehicleAlgHandle;
typedef StoppedVehicleAlgHandle* StoppedVehicleHandle;

/* The four entry points. */
StoppedVehicleHandle StoppedVehicle_create(const StoppedVehicleStaticParameters* params);
int StoppedVehicle_delete(StoppedVehicleHandle handle);
int StoppedVehicle_control(StoppedVehicleHandle handle, int request, void* params, int size);
int StoppedVehicle_process(StoppedVehicleHandle handle, const ImageBuffer* image, OutData* out,
                           AlgDataBuffer* quad);

/* Steps of the entry points. */
void AlgorithmInit(SVConfig* state);
int InitSVMemory(SVConfig* state);
void FreeMemory(SVConfig* state);
void AlgorithmPreProcess(SVConfig* state, const uint8_t* frame);
void AlgorithmProcess(SVConfig* state, int first);
void AlgorithmPostProcess(SVConfig* state, uint8_t* buffer, int width, int height, int size);
int SetExcludeZones(SVConfig* state, const SharedROI* zones);
void PolygonToMask2(const Point* points, int count, int zoneIndex, uint32_t* mask, int width,
                    int height);
void SVOutputSharedData(SVConfig* state);
void SVOutputEvent(SVConfig* state, int eventType);
void ShowSVConfig(const ConfigList* config);
void ShowSVZones(const ROI* zones);
void PrintObjectList(const SVConfig* state, const Object* list, const char* name);

/* Motion, dwell and object analysis. */
int BackgroundMotionSegmentation(SVConfig* state);
int SVSubperiod(int bgUB);
int SVMinAge(int minDwelltime);
void SVDwellCapThreshold(int minDwelltime, int* cap, int* threshold);
void LongTermDwellMotionImage(const uint8_t* lmotion, uint8_t* dwellLt, uint16_t* counters,
                              int frameRate, int size, int minDwelltime);
int IsMotionMacroBlock(int row, int col, const uint8_t* luma, const uint8_t* smotion,
                       uint8_t* background, uint32_t* scaledBackground, const ConfigList* config,
                       int width);
int MacroBlockCrossCorrelation(int row, int col, const uint8_t* luma, const uint8_t* background,
                               int sad, int width);
void ExtractObjectFromImage(uint8_t** planes, Object* list, const ConfigList* config, int width,
                            int height, int size);
void ObjectMergeBlobs(Object* list, const ConfigList* config, uint8_t* labels, int width);
void ObjectRemoveBlobs(Object* list, const ConfigList* config, int height);

/* Colour descriptions. */
void DCT(int16_t block[64]);
void CCSort(uint32_t* numbers, int* positions, int count);
void GenerateColorClusterQuantizationTables(SVConfig* state);
void DequantizeColorClusters(ColorCluster* clusters, int count, const SVConfig* state);
void StoppedVehicleGetObjectBox(const Object* object, Rect* box);
void StoppedVehicleGetColorPattern(const Object* object, ColorPattern* pattern, int kind,
                                   const SVConfig* state);
void StoppedVehicleGetObjectColorClusters420sp(const Rect* box, ColorCluster* clusters,
                                               int* count, SVConfig* state);
void StoppedVehicleGetColorClusters(const Object* object, ColorCluster* clusters, int* count,
                                    SVConfig* state);

/* Diagnostic drawing (the quad image: short-term motion, long-term motion,
 * background, dwell motion with the object boxes). */
void DrawObject(const Object* list, uint8_t* planeU, uint8_t* planeV, int withLarge, int width,
                int size);
void DrawZone(const ROI* zones, uint8_t* planeU, uint8_t* planeV, int withExclude, int width,
              int size, int displayAlarm);
int IsDisplayZone(const SVConfig* state);
void SVDDisplay(uint8_t* buffer, const Object* list, const ROI* zones, uint8_t** planes, int width,
                int height, int size, int display);

/* Macroblock dwell analysis. */
int CalcBlockSad(int row, int col, const uint8_t* a, const uint8_t* b, int width);
uint8_t* GetMaskImage(uint8_t** planes, int k);
void SetMacroBlockPixelValue(int row, int col, const uint8_t* src, uint8_t* dst, int width);
void UpdateMacroBlock(int row, int col, const uint8_t* luma, uint8_t* background,
                      uint32_t* scaledBackground, int width, int bits);
void ReduceMacroBlockCount(int kept, int blockRow, int blockCol, MB** layers, uint8_t** planes,
                           int degradation, int width);
void ResetDwellImage(uint8_t** planes, uint32_t** words, const ConfigList* config, int size);
void ProcessMacroBlock(uint8_t** planes, uint32_t** words, const ConfigList* config,
                       uint32_t now, MB** layers, SVConfig* state);
void UpdateObjectFromMacroBlock(Object* list, const ConfigList* config, uint8_t** planes,
                                uint32_t** words, MB** layers, uint32_t now, int width,
                                SVConfig* state, uint32_t* scaledBackground);

#ifdef __cplusplus
}
#endif

#endif /* STOPPEDVEHICLE_STOPPEDVEHICLECORE_H */
