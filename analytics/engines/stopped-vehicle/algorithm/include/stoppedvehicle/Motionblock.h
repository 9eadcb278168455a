#ifndef STOPPEDVEHICLE_MOTIONBLOCK_H
#define STOPPEDVEHICLE_MOTIONBLOCK_H

/* The stopped vehicle core's macroblock analysis: up to three appearance
 * layers per 8 x 8 block, dwell of blocks whose layer keeps matching, and
 * the stop status of objects over dwelling blocks. */

#include "stoppedvehicle/StoppedVehicleState.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The dwell delay t in seconds for a shortest zone dwell time. */
int DwellDelay(int minDwelltime);

void ProcessMacroBlock(uint8_t** images, uint32_t** intImages, const ConfigList* config,
                       int32_t now, MB** layers, SVConfigHandle state);
void UpdateObjectFromMacroBlock(Object* objects, const ConfigList* config, uint8_t** images,
                                uint32_t** intImages, MB** layers, int32_t now, int width,
                                SVConfigHandle state, uint32_t* bgFixed);
void ResetDwellImage(uint8_t** images, uint32_t** intImages, const ConfigList* config, int size);
int CalcBlockSad(int row, int column, const uint8_t* a, const uint8_t* b, int width);
void SetMacroBlockPixelValue(int row, int column, const uint8_t* source, uint8_t* destination,
                             int width);
void ReduceMacroBlockCount(int k, int i, int j, MB** layers, uint8_t** images, int deg,
                           int width);
void UpdateMacroBlock(int row, int column, const uint8_t* frame, uint8_t* background,
                      uint32_t* bgFixed, int width, int bgBits);
uint8_t* GetMaskImage(uint8_t** images, int k);

/* Shared with the rest of the engine. */
void LongTermDwellMotionImage(const uint8_t* imageLmotion, uint8_t* imageDwellMotion,
                              uint32_t* imageCounter, int frameRate, int size, int minDwelltime);
int IsMotionMacroBlock(int x, int y, const uint8_t* yimage, const uint8_t* smotion, uint8_t* bgy,
                       uint32_t* bgyPmt, const ConfigList* clist, int width);
int MacroBlockCrossCorrelation(int row, int column, const uint8_t* luma,
                               const uint8_t* background, int sad, int width);

#ifdef __cplusplus
}
#endif

#endif /* STOPPEDVEHICLE_MOTIONBLOCK_H */
