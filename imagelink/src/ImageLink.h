#pragma once

// The process-wide front-end object and the tracking slots of the buffers it
// lends, private to the library (its tests reach them too).

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "chip/link_api.h"
#include "imagelink/image_exchange.h"
#include "imagelink/time_filter.h"

namespace imagelink {

// True while the library is loaded, and set again by every construction, so
// that an object created again in the same process keeps its time thread.
extern std::atomic<bool> g_running;

// A record without data that carries a command (IMAGELINK_CMD_*) to the
// object's own threads.
_image_buffer Command(int code);

}  // namespace imagelink

// The tracking slot of a lent video buffer.
struct ImageLinkTrackingSlot {
  bool kind;         // true: bit-stream buffer, false: raw frame
  uint32_t link_id;  // the input link it goes back to
  Bitstream_Buf* bits;
  VIDFrame_Buf frame;
  bool lent;  // out with a consumer; catches records given back twice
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
