#pragma once

// The front end's exchange with its consumers: the buffer record, the
// process-wide front-end object and the flat function API.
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
#include <deque>
#include <mutex>
#include <thread>

#include "chip/link_api.h"
#include "imagelink/time_filter.h"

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

// The tracking slot of a lent video buffer.
struct ImageLinkTrackingSlot {
  bool kind;         // true: bit-stream buffer, false: raw frame
  uint32_t link_id;  // the input link it goes back to
  Bitstream_Buf* bits;
  VIDFrame_Buf frame;
  bool lent;  // out with a consumer; catches records given back twice
};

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

// The process-wide front-end object. Its video exchange thread lends the
// chain's buffers to the stream interfaces and gives returned ones back to
// their links; owner mode also runs the chip, the chain, the "img_param"
// target, the remote-debug client and the overlay refresh.
class ImageLink {
 public:
  using bit_frame_buf = ImageLinkTrackingSlot;
  static constexpr int kTrackingSlots = 199;
  static constexpr int kChannels = 10;

  explicit ImageLink(bool owner);
  virtual ~ImageLink();
  ImageLink(const ImageLink&) = delete;
  ImageLink& operator=(const ImageLink&) = delete;

  bool owner() const { return owner_; }
  StreamInterface* GetStreamInterface(unsigned int stream);
  // Posts the marker record to every active stream interface.
  void requestBufferReturn();
  int sendVidBuffer(const _image_buffer* record);
  int sendAudioBuffer(const _image_buffer* record);
  int rcvVidBuffer(_image_buffer* record, unsigned int timeout_ms);
  int rcvAudioBuffer(_image_buffer* record, unsigned int timeout_ms);
  // ALSA sample format (an snd_pcm_format_t) and bits per sample of a format
  // code; any unknown code is mu-law. Either pointer may be null.
  static void translateAudiotype(image_data_type code, int* format, int* bits);
  // Registers the defaults of one stream's settings, reads the stored values
  // back and writes them into the stored configuration (owner start-up).
  int GetAndSetStreamSettings(int stream, int sensor_frame_rate, int compression_ratio,
                              stream_params defaults);
  static constexpr int kCaptureBuffers = 19;
  static constexpr int kCaptureBufferSize = 9728;
  const void* marker() const { return &marker_; }
  TimeFilter& video_filter() { return video_filter_; }
  TimeFilter& audio_filter() { return audio_filter_; }

  void SendBitBufs(unsigned int link, int offset, int first_frame, Bitstream_BufList& list);
  void SendFrameBufs(unsigned int link, int offset, int first_frame, VIDFrame_BufList& list);

 private:
  void imageLinkThread();
  void audioThread();
  void setupPcm(struct _snd_pcm* device, int format, int rate);
  void timeThread();
  void ReadStartupSettings();
  void PutBits(unsigned int link, Bitstream_Buf* buffer, bit_frame_buf* slot);
  void PutFrame(unsigned int link, const VIDFrame_Buf& frame, bit_frame_buf* slot);
  void GiveBack(const _image_buffer& record);
  bit_frame_buf* TakeSlot();
  timeval StreamWallTime(int stream, timeval capture);

  bool owner_;
  std::deque<_image_buffer> video_queue_;  // Guarded by video_mutex_.
  std::mutex video_mutex_;
  std::condition_variable video_condition_;
  std::deque<_image_buffer> audio_queue_;  // Guarded by audio_mutex_.
  std::mutex audio_mutex_;
  std::condition_variable audio_condition_;
  TimeFilter video_filter_;
  TimeFilter audio_filter_;
  frameTimeStampConv conv_;  // Exchange thread only.
  void* img_param_handle_ = nullptr;
  void* audio_param_handle_ = nullptr;
  StreamInterface* streams_[IMAGELINK_STREAMS] = {};
  timeval last_wall_[IMAGELINK_STREAMS] = {};  // Exchange thread only.
  bit_frame_buf slots_[kTrackingSlots] = {};
  std::deque<bit_frame_buf*> free_slots_;  // Exchange thread only (after construction).
  int bit_map_[kChannels];
  int frame_map_[kChannels];
  uint32_t marker_ = 0;
  std::mutex time_mutex_;
  std::condition_variable time_condition_;
  pthread_t exchange_thread_{};
  bool exchange_started_ = false;
  pthread_t time_thread_{};
  bool time_started_ = false;
  uint8_t capture_buffers_[kCaptureBuffers][kCaptureBufferSize] = {};
  std::deque<uint8_t*> audio_free_;  // Capture thread only.
  uint8_t scratch_[kCaptureBufferSize] = {};
  pthread_t audio_thread_{};
  bool audio_started_ = false;
  pthread_t debug_thread_{};
  bool debug_started_ = false;
};

#endif  // __cplusplus
