#ifndef ANALYTICS_ENGINES_ALGORITHMCORE_H
#define ANALYTICS_ENGINES_ALGORITHMCORE_H

/* What every engine algorithm core shares: its result codes, its control
 * requests and the frame and byte-buffer descriptors of its process entry.
 * C-compatible: cores written in C include it too.
 *
 * Every core offers four plain entry points, <Name>_create, _delete,
 * _control(handle, request, data, size) and _process; every fixed-size record
 * passed to _control comes with its exact byte size. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tagResult {
  ALG_OK = 0,
  ALG_FAIL = -1
} Result;

typedef enum tagAlgorithmControlRequest {
  PA_SET_CONFIG = 0,
  PA_GET_CONFIG = 1,
  PA_SET_ZONES = 2,
  PA_GET_ZONES = 3,
  PA_SET_WINDOWBLANKING = 4,
  PA_RESET_BACKGROUND = 5,
  PA_RESET_ALARM = 6,
  PA_EXT_IOCTL = 7
} AlgorithmControlRequest;

/* One frame, YUV 4:2:0 semi-planar at physAddr: width x height luma bytes,
 * then width x height / 2 bytes of interleaved Cb, Cr pairs. The address
 * fields hold addresses of this process and are pointer-sized. */
typedef struct tagImageBuffer {
  uint32_t frameId;
  uint32_t tv_sec;
  uint32_t tv_usec;
  uint32_t type;
  uint16_t width;
  uint16_t height;
  uintptr_t basePhysAddr;
  uintptr_t physAddr;
  uint32_t bitsPerColor;
  uint32_t bytesPerRow;
  uint32_t bufSize;
  uint32_t usedSize;
  uint32_t panAngleQ10;
  uint32_t tiltAngleQ10;
  uint32_t panFovQ10;
  uint32_t tiltFovQ10;
  uint32_t zoomQ10;
  uint32_t metadataType[2];
  uint32_t metadata[2];
} ImageBuffer;

/* A byte buffer lent to a core (the debug quad image): bufSize bytes at
 * phyAddr, of which the core reports usedSize as written. */
typedef struct tagAlgdataBuffer {
  uintptr_t phyAddr;
  uint32_t bufSize;
  uint32_t usedSize;
  uint32_t padding;
} AlgDataBuffer;

#ifdef __cplusplus
}
#endif

#endif /* ANALYTICS_ENGINES_ALGORITHMCORE_H */
