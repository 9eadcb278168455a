#pragma once

// The front end's exchange with its consumers: the buffer record, the stream
// queues and the flat function API.
//
// A consumer opens a stream with init_image_exchange_lib, takes records with
// get_next_buffer and gives each record with data back exactly once with
// return_buffer, from any thread. A record points into memory the chip's links
// or the audio capture own; the data is never copied. init_pipeline creates
// the object in pipeline-owner mode (chip, chain, IPC target, time thread);
// init_image_exchange_lib creates it in consumer mode when none exists.
// Create and destroy calls must not run concurrently with any other call.

#include <stdint.h>
#include <sys/time.h>

#include "imagelink/pipeline_config.h"

#ifdef __cplusplus
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// The front-end object behind the streams; private to the library.
class ImageLink;
class StreamInterface;
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct image_time {
  int32_t tv_sec;
  int32_t tv_usec;
} image_time;

typedef struct ImageLinkTrackingSlot bit_frame_buf_t;

// One lent buffer, or (negative buf_size) a command to the front end's own
// threads. Copied by value.
typedef struct _image_buffer {
  uint32_t frame_num;
  image_time timestamp;       // capture clock
  image_time wall_timestamp;  // wall clock of the same instant
  image_data_type data_type;
  void* buf_addr;
  void* data_addr;
  uint32_t phys_addr;
  int32_t buf_size;   // capacity; negative: a command code
  int32_t data_size;  // 0: a record without data (the marker record)
  uint16_t width;
  uint16_t height;
  uint32_t pitch;
  uint32_t bits_per_sample;
  uint32_t reserved[17];
  bit_frame_buf_t* track;  // the tracking slot; hand back unchanged
} _image_buffer;

enum {
  IMAGELINK_CMD_BITS1 = -1,
  IMAGELINK_CMD_FRAMES1 = -3,
  IMAGELINK_CMD_TERMINATE = -5,
  IMAGELINK_CMD_BITS2 = -13,
  IMAGELINK_CMD_FRAMES2 = -15,
};

int init_pipeline(void);
int deinit_pipeline(void);
#ifdef __cplusplus
StreamInterface* init_image_exchange_lib(unsigned int stream);
int deinit_image_exchange_lib(StreamInterface* handle);
int get_next_buffer(StreamInterface* handle, _image_buffer* record);
int return_buffer(StreamInterface* handle, const _image_buffer* record);
struct timeval get_wall_time(StreamInterface* handle, struct timeval capture);
#endif
int get_last_stream_index(void);
void sighandler(int);
void new_buf_data1(void* context);
void new_buf_data2(void* context);
void new_frame_data(void* context);
void new_frame_data2(void* context);

#ifdef __cplusplus
}  // extern "C"

// One stream's queue of records. Thread-safe; one consumer thread.
class StreamInterface {
 public:
  StreamInterface(unsigned int stream, ImageLink* owner);
  virtual ~StreamInterface();
  // Appends a copy and wakes one waiter; 0.
  int sendBuffer(const _image_buffer* record);
  // The oldest record within timeout_ms (monotonic): 0, or -1 without one.
  int rcvBuffer(_image_buffer* record, unsigned int timeout_ms);
  int getBuffer(_image_buffer* record) { return rcvBuffer(record, 15000); }
  // Gives a record back to the owner (audio queue for stream 5).
  int returnBuffer(const _image_buffer* record);

  unsigned int index() const { return index_; }
  bool active() const { return active_.load(std::memory_order_relaxed); }
  void set_active(bool on) { active_.store(on, std::memory_order_relaxed); }
  ImageLink* owner() const { return owner_; }
  std::size_t queued();

 private:
  unsigned int index_;
  std::atomic<bool> active_{false};
  std::deque<_image_buffer> queue_;  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable condition_;
  bool timed_out_ = false;  // Guarded by mutex_.
  ImageLink* owner_;
};

#endif  // __cplusplus
