// The front-end object, its stream interfaces, the video exchange thread, the
// time thread and the flat function API.

#include "ImageLink.h"

#include <limits.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "Internal.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/audio_param_target.h"
#include "vmark/interfaces/image_sensor_initiator.h"
#include "vmark/interfaces/img_param_target.h"

extern "C" {
vmark_api_img_param_target_methods g_img_param_target_methods;
vmark_api_audio_param_target_methods g_audio_param_target_methods;
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace imagelink;

constexpr uint32_t kDebugArea = 0xBFF00000;
constexpr unsigned int kExchangeTimeoutMs = 15000;

ImageLink* g_object = nullptr;
// Set while the library is loaded and by every construction, so that an
// object created again in the same process keeps its time thread.
std::atomic<bool> g_running{true};

_image_buffer Command(int code) {
  _image_buffer record{};
  record.buf_size = code;
  return record;
}

// Threads of the object: 32 KiB stacks rounded up to whole pages.
template <typename Body>
pthread_t StartThread(Body body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const long page = sysconf(_SC_PAGESIZE);
  std::size_t stack = 32768;
  if (page > 0)
    stack = (stack + page - 1) / page * page;
  if (stack < static_cast<std::size_t>(PTHREAD_STACK_MIN))
    stack = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  pthread_attr_setstacksize(&attributes, stack);
  auto heap_body = std::make_unique<Body>(std::move(body));
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        std::unique_ptr<Body> run(static_cast<Body*>(argument));
        try {
          (*run)();
        } catch (const std::exception& e) {
          Log(3, "thread ended by an exception: %s", e.what());
        } catch (...) {
          Log(3, "thread ended by an unknown exception");
        }
        return nullptr;
      },
      heap_body.get());
  pthread_attr_destroy(&attributes);
  if (error != 0)
    throw std::system_error(error, std::generic_category(), "pthread_create");
  heap_body.release();
  return thread;
}

int ReadSetting(const char* key, int fallback) {
  vmark_core_settings_set_default_int_value(key, fallback);
  int value = fallback;
  if (vmark_core_settings_get_int_value(key, &value) != 0)
    value = fallback;
  return value;
}

vmark_core_status Tweak(unsigned int cmd, unsigned int arg, void* context) {
  return static_cast<vmark_core_status>(platform_specific_tweak(cmd, arg, context));
}

void FillImgParamTable(vmark_api_img_param_target_methods& t) {
  std::memset(&t, 0, sizeof t);
  t.apply_static_settings = apply_static_settings;
  t.get_sensor_framerate_milli_hz = get_sensor_framerate_milli_hz;
  t.set_sensor_framerate_milli_hz = set_sensor_framerate_milli_hz;
  t.get_stream_dim = get_stream_dim;
  t.set_stream_dim = set_stream_dim;
  t.get_stream_fr_div = get_stream_fr_div;
  t.set_stream_fr_div = set_stream_fr_div;
  t.get_encode = get_encode;
  t.set_encode = set_encode;
  t.get_quality = get_quality;
  t.set_quality = set_quality;
  t.get_crop = get_crop;
  t.set_crop = set_crop;
  t.get_osd_settings = get_osd_settings;
  t.set_osd_settings = set_osd_settings;
  t.get_logo_settings = get_logo_settings;
  t.set_logo_settings = set_logo_settings;
  t.get_h264_settings = get_h264_settings;
  t.set_h264_settings = set_h264_settings;
  t.get_usr_rate_control_settings = get_usr_rate_cntrl_settings;
  t.set_usr_rate_control_settings = set_usr_rate_cntrl_settings;
  t.get_view_box_settings = get_view_box_settings;
  t.set_view_box_settings = set_view_box_settings;
  t.get_wb_settings = get_wblank_settings;
  t.set_wb_settings = set_wblank_settings;
  t.get_pipeline_type = get_pipeline_type;
  t.set_pipeline_type = set_pipeline_type;
  t.force_idr_frame = force_idr_frame;
  t.platform_specific_tweak = Tweak;
}

void FillAudioParamTable(vmark_api_audio_param_target_methods& t) {
  std::memset(&t, 0, sizeof t);
  t.apply_static_audio_settings = apply_static_audio_settings;
  t.get_audio_type = get_audio_type;
  t.set_audio_type = set_audio_type;
  t.get_audio_rate = get_audio_rate;
  t.set_audio_rate = set_audio_rate;
  t.get_audio_volume = get_audio_volume;
  t.set_audio_volume = set_audio_volume;
  t.get_audio_playback_volume = get_audio_playback_volume;
  t.set_audio_playback_volume = set_audio_playback_volume;
  t.get_audio_source = get_audio_source;
  t.set_audio_source = set_audio_source;
  t.get_audio_frame_size = get_audio_frame_size;
  t.set_audio_frame_size = set_audio_frame_size;
}

image_time ImageTime(timeval t) {
  return image_time{static_cast<int32_t>(t.tv_sec), static_cast<int32_t>(t.tv_usec)};
}

void PostCommand(void* context, int code) {
  if (context == nullptr || !ok_to_use_mcfw())
    return;
  const _image_buffer record = Command(code);
  static_cast<ImageLink*>(context)->sendVidBuffer(&record);
}

}  // namespace

// ---- StreamInterface

StreamInterface::StreamInterface(unsigned int stream, ImageLink* owner)
    : index_(stream), owner_(owner) {}

StreamInterface::~StreamInterface() = default;

int StreamInterface::sendBuffer(const _image_buffer* record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(*record);
  }
  condition_.notify_one();
  return 0;
}

int StreamInterface::rcvBuffer(_image_buffer* record, unsigned int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (queue_.empty()) {
    if (condition_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
      if (timeout_ms == 0 || timed_out_)
        return -1;
      timed_out_ = true;
      Log(4, "strm rcvBuffer timeout idx = %d count = %d", index_, get_check_out_count());
      return -1;
    }
  }
  *record = queue_.front();
  queue_.pop_front();
  if (timed_out_) {
    Log(4, "Recovered from strm rcvBuffer timeout idx = %d count = %d", index_,
        get_check_out_count());
    timed_out_ = false;
  }
  return 0;
}

int StreamInterface::returnBuffer(const _image_buffer* record) {
  if (owner_ == nullptr)
    return -1;
  return index_ == 5 ? owner_->sendAudioBuffer(record) : owner_->sendVidBuffer(record);
}

std::size_t StreamInterface::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

// ---- ImageLink

ImageLink::ImageLink(bool owner) : owner_(owner) {
  g_running = true;
  if (owner_) {
    test_for_init();
    init_chip();
    RemoteDebug_client_stop = 0;
    debug_thread_ = StartThread([] { RemoteDebug_clientRun(kDebugArea); });
    debug_started_ = true;
    FillImgParamTable(g_img_param_target_methods);
    vmark_api_img_param_register_callback_target("img_param", g_log_cookie, &img_param_handle_,
                                                 &g_img_param_target_methods, this, nullptr);
    FillAudioParamTable(g_audio_param_target_methods);
    vmark_api_audio_param_register_callback_target("audio_param", g_log_cookie,
                                                   &audio_param_handle_,
                                                   &g_audio_param_target_methods, this, nullptr);
    set_callbacks(new_buf_data1, this, new_buf_data2, this, new_frame_data, this,
                  new_frame_data2, this);
    set_audio_context(this);
    ReadStartupSettings();
    apply_static_settings_startup(this);
    apply_static_audio_settings(this);
  }
  for (unsigned int s = 0; s < IMAGELINK_STREAMS; ++s)
    streams_[s] = new StreamInterface(s, this);
  for (auto& slot : slots_)
    free_slots_.push_back(&slot);
  for (int c = 0; c < kChannels; ++c)
    bit_map_[c] = frame_map_[c] = -1;
  bit_map_[get_id(1, 5)] = 0;
  bit_map_[get_id(1, 6)] = 1;
  bit_map_[get_id(1, 7)] = 2;
  bit_map_[get_id(1, 8) + get_id(1, 9)] = 4;
  frame_map_[get_id(1, 10)] = 3;
  frame_map_[get_id(1, 16)] = 6;
  g_request_buffer_return = [](void* context) {
    static_cast<ImageLink*>(context)->requestBufferReturn();
  };
  exchange_thread_ = StartThread([this] { imageLinkThread(); });
  exchange_started_ = true;
  audio_thread_ = StartThread([this] { audioThread(); });
  audio_started_ = true;
  if (owner_) {
    pipeline_init();
    time_thread_ = StartThread([this] { timeThread(); });
    time_started_ = true;
  }
}

void ImageLink::ReadStartupSettings() {
  set_sensor_framerate_milli_hz(3, ReadSetting("sensor.frame.rate", 30000), this);

  // The sensor size always comes from the image_sensor target.
  unsigned int width = 0, height = 0;
  void* initiator = nullptr;
  if (vmark_api_image_sensor_initiator_init(g_log_cookie, &initiator, 0, nullptr) == 0) {
    unsigned int w = 0, h = 0;
    if (vmark_api_image_sensor_get_dimensions_send(initiator, "image_sensor", 0, &w, &h) == 0) {
      width = w;
      height = h;
    }
    vmark_api_image_sensor_initiator_deinit(initiator);
  }
  vmark_core_settings_set_default_int_value("sensor.width", static_cast<int>(width));
  vmark_core_settings_set_default_int_value("sensor.height", static_cast<int>(height));
  set_sensor_dim(3, static_cast<int>(width), static_cast<int>(height), this);

  set_pipeline_type(1, ReadSetting("pipeline.type", 0), this);

  static const char* const kRegionKeys[] = {"en", "x.ul", "y.ul", "x.lr",
                                            "y.lr", "luma", "cr", "cb"};
  for (int region = 0; region < IMAGELINK_WB_REGIONS; ++region) {
    int v[8];
    for (int k = 0; k < 8; ++k) {
      char key[64];
      std::snprintf(key, sizeof key, "wb.region%d.%s", region, kRegionKeys[k]);
      v[k] = ReadSetting(key, 0);
    }
    set_wblank_settings(1, region, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], this);
  }

  // Streams 0 to 5 from their built-in defaults; stream 6 has none.
  int sensor_rate = 30000;
  get_sensor_framerate_milli_hz(1, &sensor_rate, this);
  stream_params video{};
  video.profile = 2;
  video.quality = 50;
  video.inter = 1;
  std::snprintf(video.strftime_str, sizeof video.strftime_str, "%s", "%Y-%m-%d %H:%M:%S %Z");
  video.crop_width = 10000;
  video.crop_height = 10000;
  video.crop_x0 = 5000;
  video.crop_y0 = 5000;
  video.usr_alg = 1;
  video.usr_overshoot = 100;
  video.usr_max_qual_i = 100;
  video.usr_max_qual_p = 100;
  video.usr_max_qual_b = 100;
  video.usr_vbr_dur_sec = 8;
  video.usr_vbr_sensitivity = 0;
  struct VideoDefault {
    image_data_type format;
    int width, height, divisor, ratio;
  };
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const VideoDefault table[5] = {{kFormatH264, w, h, 1, 300},
                                 {kFormatJpeg, 1280, 960, 1, 25},
                                 {kFormatJpeg, 640, 480, 15, 25},
                                 {kFormatS420, 320, 240, 3, 25},
                                 {kFormatJpeg, w, h, 15, 25}};
  for (int stream = 0; stream < 5; ++stream) {
    stream_params defaults = video;
    defaults.format = table[stream].format;
    defaults.width = table[stream].width;
    defaults.height = table[stream].height;
    defaults.fr_div = table[stream].divisor;
    GetAndSetStreamSettings(stream, sensor_rate, table[stream].ratio, defaults);
  }
  stream_params audio{};
  audio.format = IMAGELINK_FOURCC('U', 'L', 'A', 'W');
  audio.fr_div = 8000;    // sample rate
  audio.width = 50;       // capture volume
  audio.height = 100;     // playback volume
  audio.profile = 400;    // samples per buffer
  audio.rate_cntrl = 0;   // capture source
  GetAndSetStreamSettings(5, sensor_rate, 25, audio);
}

ImageLink::~ImageLink() {
  vmark_api_img_param_unregister_target(img_param_handle_);
  vmark_api_audio_param_unregister_target(audio_param_handle_);
  img_param_handle_ = nullptr;
  audio_param_handle_ = nullptr;
  g_running = false;
  if (exchange_started_) {
    const _image_buffer terminate = Command(IMAGELINK_CMD_TERMINATE);
    sendVidBuffer(&terminate);
    pthread_join(exchange_thread_, nullptr);
    exchange_started_ = false;
  }
  if (audio_started_) {
    const _image_buffer terminate = Command(IMAGELINK_CMD_TERMINATE);
    sendAudioBuffer(&terminate);
    pthread_join(audio_thread_, nullptr);
    audio_started_ = false;
  }
  if (time_started_) {
    time_condition_.notify_all();
    pthread_join(time_thread_, nullptr);
    time_started_ = false;
  }
  if (owner_)
    destroy_pipeline();
  g_request_buffer_return = nullptr;
  for (auto*& stream : streams_) {
    delete stream;
    stream = nullptr;
  }
  if (debug_started_) {
    RemoteDebug_client_stop = 1;
    pthread_join(debug_thread_, nullptr);
    debug_started_ = false;
  }
  if (owner_)
    deinit_chip();
  if (g_log_cookie != nullptr) {
    vmark_core_logging_deinit(g_log_cookie);
    g_log_cookie = nullptr;
  }
}

StreamInterface* ImageLink::GetStreamInterface(unsigned int stream) {
  return stream < IMAGELINK_STREAMS ? streams_[stream] : nullptr;
}

void ImageLink::requestBufferReturn() {
  _image_buffer marker{};
  marker.buf_addr = &marker_;
  marker.data_addr = &marker_;
  for (auto* stream : streams_)
    if (stream != nullptr && stream->active())
      stream->sendBuffer(&marker);
}

int ImageLink::sendVidBuffer(const _image_buffer* record) {
  {
    std::lock_guard<std::mutex> lock(video_mutex_);
    video_queue_.push_back(*record);
  }
  video_condition_.notify_one();
  return 0;
}

int ImageLink::sendAudioBuffer(const _image_buffer* record) {
  {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    audio_queue_.push_back(*record);
  }
  audio_condition_.notify_one();
  return 0;
}

int ImageLink::rcvVidBuffer(_image_buffer* record, unsigned int timeout_ms) {
  std::unique_lock<std::mutex> lock(video_mutex_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!video_condition_.wait_until(lock, deadline, [this] { return !video_queue_.empty(); }))
    return -1;
  *record = video_queue_.front();
  video_queue_.pop_front();
  return 0;
}

ImageLink::bit_frame_buf* ImageLink::TakeSlot() {
  if (free_slots_.empty())
    return nullptr;
  bit_frame_buf* slot = free_slots_.front();
  free_slots_.pop_front();
  return slot;
}

void ImageLink::PutBits(unsigned int link, Bitstream_Buf* buffer, bit_frame_buf* slot) {
  Bitstream_BufList one{};
  one.count = 1;
  one.buffers[0] = buffer;
  IpcBitsInLink_putEmptyVideoBitStreamBufs(link, &one);
  inc_check_out_count(-1);
  if (slot != nullptr) {
    slot->lent = false;
    free_slots_.push_back(slot);
  }
}

void ImageLink::PutFrame(unsigned int link, const VIDFrame_Buf& frame, bit_frame_buf* slot) {
  auto one = std::make_unique<VIDFrame_BufList>();
  one->count = 1;
  one->frames[0] = frame;
  IpcFramesInLink_putEmptyVideoFrames(link, one.get());
  inc_check_out_count(-1);
  if (slot != nullptr) {
    slot->lent = false;
    free_slots_.push_back(slot);
  }
}

timeval ImageLink::StreamWallTime(int stream, timeval capture) {
  return NextStreamWallTime(last_wall_[stream], video_filter_.getWallTime(capture));
}

void ImageLink::SendBitBufs(unsigned int link, int offset, int first_frame,
                            Bitstream_BufList& list) {
  const uint32_t count = std::min<uint32_t>(list.count, CHIP_MAX_LIST);
  for (uint32_t i = 0; i < count; ++i) {
    Bitstream_Buf* buffer = list.buffers[i];
    // A null entry has nothing to give back: it takes no slot and is not
    // counted as out, or the count would never return to zero.
    if (buffer == nullptr) {
      Log(3, "invalid channel %d\n", -1);
      continue;
    }
    inc_check_out_count(1);
    bit_frame_buf* slot = TakeSlot();
    if (slot == nullptr) {
      Log(4, "Free Buf empty\n");
      PutBits(link, buffer, nullptr);
      continue;
    }
    slot->kind = true;
    slot->link_id = link;
    slot->bits = buffer;
    const int channel = offset + static_cast<int>(buffer->channel);
    if (channel < 0 || channel > 9) {
      Log(3, "invalid channel %d\n", buffer->channel);
      PutBits(link, buffer, slot);
      continue;
    }
    const int stream = bit_map_[channel];
    if (stream == -1) {
      Log(3, "invalid streamtype mapping %d\n", buffer->channel);
      PutBits(link, buffer, slot);
      continue;
    }
    StreamInterface* target = streams_[stream];
    if (target == nullptr || !target->active() || !ok_to_use_mcfw()) {
      PutBits(link, buffer, slot);
      continue;
    }
    _image_buffer record{};
    record.frame_num = static_cast<uint32_t>(first_frame) + i;
    const timeval capture = conv_.conv(buffer->time_stamp);
    record.timestamp = ImageTime(capture);
    record.wall_timestamp = ImageTime(StreamWallTime(stream, capture));
    switch (buffer->coding_type) {
      case 0: record.data_type = kFormatJpeg; break;
      case 7:
      case 8:
      case 9: record.data_type = kFormatH264; break;
      default: record.data_type = kFormatUnkn; break;
    }
    record.buf_addr = buffer->cpu_address + buffer->start_offset;
    record.data_addr = record.buf_addr;
    record.phys_addr = buffer->phys_address + buffer->start_offset;
    record.buf_size = static_cast<int32_t>(buffer->capacity);
    record.data_size = static_cast<int32_t>(buffer->fill_length);
    record.width = static_cast<uint16_t>(buffer->frame_width);
    record.height = static_cast<uint16_t>(buffer->frame_height);
    record.track = slot;
    slot->lent = true;
    const int result = target->sendBuffer(&record);
    if (result != 0) {
      Log(3, "error in stream sendVidBuffer %d\n", result);
      PutBits(link, buffer, slot);
    }
  }
}

void ImageLink::SendFrameBufs(unsigned int link, int offset, int first_frame,
                              VIDFrame_BufList& list) {
  const uint32_t count = std::min<uint32_t>(list.count, CHIP_MAX_LIST);
  inc_check_out_count(static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const VIDFrame_Buf& frame = list.frames[i];
    bit_frame_buf* slot = TakeSlot();
    if (slot == nullptr) {
      Log(4, "Free Buf empty");
      PutFrame(link, frame, nullptr);
      continue;
    }
    slot->kind = false;
    slot->link_id = link;
    slot->bits = nullptr;
    slot->frame = frame;
    const int channel = offset + static_cast<int>(frame.channel);
    if (channel < 0 || channel > 9) {
      Log(3, "invalid channel %d", frame.channel);
      PutFrame(link, frame, slot);
      continue;
    }
    const int stream = frame_map_[channel];
    if (stream == -1) {
      Log(3, "frame invalid streamtype mapping %d\n", frame.channel);
      PutFrame(link, frame, slot);
      continue;
    }
    StreamInterface* target = streams_[stream];
    if (target == nullptr || !target->active() || !ok_to_use_mcfw()) {
      PutFrame(link, frame, slot);
      continue;
    }
    _image_buffer record{};
    record.frame_num = static_cast<uint32_t>(first_frame) + i;
    const timeval capture = conv_.conv(frame.time_stamp);
    record.timestamp = ImageTime(capture);
    timeval now;
    gettimeofday(&now, nullptr);
    video_filter_.enterTimeValues(capture, now);
    record.wall_timestamp = ImageTime(StreamWallTime(stream, capture));
    record.data_type = kFormatS420;
    record.buf_addr = frame.cpu_address;
    record.data_addr = frame.cpu_address;
    record.phys_addr = frame.phys_address;
    const uint32_t size = frame.pitch * frame.height * 3 / 2;
    record.buf_size = static_cast<int32_t>(size);
    record.data_size = static_cast<int32_t>(size);
    record.width = static_cast<uint16_t>(frame.width);
    record.height = static_cast<uint16_t>(frame.height);
    record.pitch = frame.pitch;
    record.bits_per_sample = 8;
    record.track = slot;
    slot->lent = true;
    const int result = target->sendBuffer(&record);
    if (result != 0) {
      Log(3, "error in stream sendVidBuffer %d", result);
      PutFrame(link, frame, slot);
    }
  }
}

void ImageLink::GiveBack(const _image_buffer& record) {
  bit_frame_buf* slot = record.track;
  if (slot == nullptr)
    return;
  // Only a slot of this object that is out may come back: a record given
  // back twice, or one never lent, would hand a vendor buffer back twice.
  const auto* first = &slots_[0];
  const auto* end = first + kTrackingSlots;
  const auto address = reinterpret_cast<uintptr_t>(slot);
  if (address < reinterpret_cast<uintptr_t>(first) || address >= reinterpret_cast<uintptr_t>(end) ||
      (address - reinterpret_cast<uintptr_t>(first)) % sizeof(bit_frame_buf) != 0) {
    Log(3, "returned record with an unknown tracking slot dropped");
    return;
  }
  if (!slot->lent) {
    Log(3, "returned record whose buffer is not lent dropped");
    return;
  }
  if (slot->kind)
    PutBits(slot->link_id, slot->bits, slot);
  else
    PutFrame(slot->link_id, slot->frame, slot);
}

void ImageLink::imageLinkThread() {
  bool timed_out = false;
  // The lists are large: keep them off the 32 KiB stack.
  auto bits = std::make_unique<Bitstream_BufList>();
  auto frames = std::make_unique<VIDFrame_BufList>();
  const uint32_t frames1 = static_cast<uint32_t>(get_id(2, 13));
  const uint32_t frames2 = static_cast<uint32_t>(get_id(2, 14));
  const uint32_t bits1 = static_cast<uint32_t>(get_id(2, 11));
  const uint32_t bits2 = static_cast<uint32_t>(get_id(2, 12));
  for (;;) {
    _image_buffer record{};
    if (rcvVidBuffer(&record, kExchangeTimeoutMs) == 0) {
      if (timed_out)
        Log(4, "Recovered from rcvVidBuffer timeout %d", get_check_out_count());
      if (record.buf_size == IMAGELINK_CMD_TERMINATE)
        return;
      timed_out = false;
    } else {
      if (!timed_out) {
        Log(4, "rcvVidBuffer timeout %d", get_check_out_count());
        platform_specific_tweak(3, 0, nullptr);
        timed_out = true;
      }
      record = Command(IMAGELINK_CMD_BITS1);
    }
    frames->count = 0;
    IpcFramesInLink_getFullVideoFrames(frames1, frames.get());
    SendFrameBufs(frames1, get_id(1, 10), 0, *frames);
    frames->count = 0;
    IpcFramesInLink_getFullVideoFrames(frames2, frames.get());
    SendFrameBufs(frames2, get_id(2, 16), 0, *frames);
    bits->count = 0;
    IpcBitsInLink_getFullVideoBitStreamBufs(bits1, bits.get());
    SendBitBufs(bits1, 0, 0, *bits);
    bits->count = 0;
    IpcBitsInLink_getFullVideoBitStreamBufs(bits2, bits.get());
    SendBitBufs(bits2, get_id(2, 8), 0, *bits);
    if (record.buf_size < 0)
      continue;
    GiveBack(record);
  }
}

void ImageLink::timeThread() {
  while (g_running) {
    for (unsigned int s = 0; s < IMAGELINK_STREAMS; ++s)
      update_osd_overlays(s);
    // Monotonic: a step of the wall clock neither stops nor speeds the
    // overlays.
    const auto deadline = Clock::now() + std::chrono::microseconds(950000);
    std::unique_lock<std::mutex> lock(time_mutex_);
    time_condition_.wait_until(lock, deadline, [] { return !g_running; });
  }
}

// ---- Function API

extern "C" {

int init_pipeline(void) {
  if (g_object == nullptr)
    g_object = new ImageLink(true);
  return 0;
}

int deinit_pipeline(void) {
  if (g_object == nullptr)
    return -1;
  ImageLink* object = g_object;
  delete object;
  g_object = nullptr;
  return 0;
}

StreamInterface* init_image_exchange_lib(unsigned int stream) {
  if (stream >= IMAGELINK_STREAMS)
    return nullptr;
  if (g_object == nullptr)
    g_object = new ImageLink(false);
  StreamInterface* handle = g_object->GetStreamInterface(stream);
  if (handle != nullptr)
    handle->set_active(true);
  return handle;
}

int deinit_image_exchange_lib(StreamInterface* handle) {
  if (g_object == nullptr || handle == nullptr)
    return -1;
  handle->set_active(false);
  return 0;
}

int get_next_buffer(StreamInterface* handle, _image_buffer* record) {
  if (handle == nullptr || record == nullptr)
    return -1;
  return handle->getBuffer(record);
}

int return_buffer(StreamInterface* handle, const _image_buffer* record) {
  if (record == nullptr || record->data_size == 0)
    return 0;
  if (handle == nullptr)
    return -1;
  return handle->returnBuffer(record);
}

struct timeval get_wall_time(StreamInterface* handle, struct timeval capture) {
  if (g_object == nullptr || handle == nullptr)
    return timeval{0, 0};
  TimeFilter& filter =
      handle->index() == 5 ? g_object->audio_filter() : g_object->video_filter();
  return filter.getWallTime(capture);
}

int get_last_stream_index(void) { return 6; }

void sighandler(int) {
  g_running = false;
  if (g_object != nullptr) {
    const _image_buffer terminate = Command(IMAGELINK_CMD_TERMINATE);
    g_object->sendVidBuffer(&terminate);
  }
}

void new_buf_data1(void* context) { PostCommand(context, IMAGELINK_CMD_BITS1); }
void new_buf_data2(void* context) { PostCommand(context, IMAGELINK_CMD_BITS2); }
void new_frame_data(void* context) { PostCommand(context, IMAGELINK_CMD_FRAMES1); }
void new_frame_data2(void* context) { PostCommand(context, IMAGELINK_CMD_FRAMES2); }

}  // extern "C"
