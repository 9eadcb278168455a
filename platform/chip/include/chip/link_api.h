#pragma once

// The camera chip's link API, its co-processor loader, remote-debug
// handshakes, memory priorities and shared memory, as the front end calls
// them. On a PC a simulated chip (one per process) stands behind it: its
// co-processors are threads, its capture is a synthetic scene, its encoders
// produce real H.264 (libx264) and JPEG (libjpeg).
//
// Links are named by 32-bit ids whose top four bits name the processor (1 the
// video co-processor, 2 the VPSS co-processor, 3 the host). A link is created
// from a record of u32 words at fixed byte offsets; the chain is what those
// records say (each link's "next", its input's "prev" and queue). Controls
// change a running link; a control has taken its record when it returns, so
// the caller may reuse the record at once.
//
// Pointers are 64 bits here, so the host input links' create records carry
// their ready callback at byte 64 and its context at byte 72 (8 bytes each):
// CHIP_BITS_IN_CREATE_SIZE and CHIP_FRAMES_IN_CREATE_SIZE give their sizes.
//
// Every function is thread-safe. Results are 0 on success and negative on
// failure unless stated.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The ready callback of a host input link: called on a simulator thread, with
// no lock of the chip held, after new full buffers arrived at the link.
typedef void (*ChipLinkCallback)(void* context);

enum {
  CHIP_BITS_IN_CREATE_SIZE = 80,
  CHIP_FRAMES_IN_CREATE_SIZE = 88,
  CHIP_HOST_IN_CALLBACK_OFFSET = 64,
  CHIP_HOST_IN_CONTEXT_OFFSET = 72,
  CHIP_MAX_LIST = 64,
};

// One encoded buffer of a bit-stream host input link. The simulator owns the
// record and the data; both stay valid until the buffer is given back.
typedef struct {
  uint8_t* cpu_address;     // start of the buffer
  uint32_t capacity;        // bytes at cpu_address
  uint32_t fill_length;     // bytes of data from start_offset
  uint32_t start_offset;    // data start within the buffer
  uint32_t channel;         // output channel of the encoder
  uint32_t coding_type;     // 0 JPEG; 7, 8, 9 H.264 baseline, main, high
  uint32_t time_stamp;      // chip clock, milliseconds (wraps at 2^32)
  uint32_t phys_address;    // the buffer's address for the co-processors
  uint32_t frame_width;     // pixels of the encoded picture
  uint32_t frame_height;
  uint32_t key_frame;       // 1 for an IDR picture or a JPEG
} Bitstream_Buf;

typedef struct {
  uint32_t count;
  Bitstream_Buf* buffers[CHIP_MAX_LIST];
} Bitstream_BufList;

// One raw frame of a frame host input link, held by value in its list. NV12:
// a luma plane of pitch x rows bytes, then interleaved Cb, Cr rows.
typedef struct {
  void* cpu_address;
  uint32_t phys_address;
  uint32_t channel;
  uint32_t time_stamp;      // chip clock, milliseconds
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
} VIDFrame_Buf;

typedef struct {
  uint32_t count;
  VIDFrame_Buf frames[CHIP_MAX_LIST];
} VIDFrame_BufList;

// Links.
int32_t System_init(void);
int32_t System_deInit(void);
int32_t System_linkCreate(uint32_t link_id, void* create_record, uint32_t size);
int32_t System_linkStart(uint32_t link_id);
int32_t System_linkStop(uint32_t link_id);
int32_t System_linkDelete(uint32_t link_id);
int32_t System_linkControl(uint32_t link_id, uint32_t command, void* record, uint32_t size,
                           int wait_for_ack);

// Host input links. The getters always set the list's count (0 when the link
// holds no full buffer or does not exist); the putters take listed buffers
// back (a buffer given back twice, or after its link was deleted, is logged
// and ignored).
int32_t IpcBitsInLink_getFullVideoBitStreamBufs(uint32_t link_id, Bitstream_BufList* list);
int32_t IpcBitsInLink_putEmptyVideoBitStreamBufs(uint32_t link_id, Bitstream_BufList* list);
int32_t IpcFramesInLink_getFullVideoFrames(uint32_t link_id, VIDFrame_BufList* list);
int32_t IpcFramesInLink_putEmptyVideoFrames(uint32_t link_id, VIDFrame_BufList* list);

// Co-processors.
extern char* SysLink_params;
int32_t SysLink_setup(void);
int32_t SysLink_destroy(void);
uint16_t MultiProc_getId(const char* name);  // 0xFFFF for an unknown name
int32_t FirmwareLoad_startup(uint16_t processor, const char* image_path);
int32_t FirmwareLoad_shutdown(uint16_t processor);

// Handshakes over the shared debug area.
int32_t RemoteDebug_getCoreId(const char* name);  // -1 for an unknown name
int32_t RemoteDebug_putChar(uint32_t area, int32_t core, char c);
// Waits until the core has sent c (timeout_ms -1 waits while the core runs).
int32_t RemoteDebug_getChar(uint32_t area, int32_t core, char c, int32_t timeout_ms);
// Serves the debug area until RemoteDebug_client_stop is set to 1; a thread body.
void RemoteDebug_clientRun(uint32_t area);
extern volatile int RemoteDebug_client_stop;

// Memory priorities.
int32_t SYS_PRI_dmmPriSet(const char* initiator, int32_t priority);
int32_t SYS_PRI_l3BwRegSet(const char* initiator, int32_t a, int32_t b, int32_t c, int32_t d);

// Shared memory. SharedRegion_getHeap(1) gives a heap only after
// SysLink_setup.
void* SharedRegion_getHeap(uint16_t region);
void* Memory_alloc(void* heap, uint32_t size, uint32_t align, void* error_block);
uint32_t Memory_translate(void* address, int32_t flags);  // 0 when unknown
int32_t Cache_wbInv(void* address, uint32_t size, uint16_t type, int wait);
void Memory_free(void* heap, void* address, uint32_t size);

#ifdef __cplusplus
}
#endif
