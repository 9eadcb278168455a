// The front-end object's life and the flat function API: construction (in
// owner mode the chip, the "img_param" and "audio_param" targets, the startup
// settings and the chain; in both modes the stream interfaces and the
// threads), destruction, and the C functions that create the one object of
// the process and reach it.

#include <limits.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "ImageLink.h"
#include "Internal.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"
#include "vmark/core/Logging.h"
#include "vmark/interfaces/audio_param_target.h"
#include "vmark/interfaces/img_param_target.h"

extern "C" {
vmark_api_img_param_target_methods g_img_param_target_methods;
vmark_api_audio_param_target_methods g_audio_param_target_methods;
}

namespace {

using namespace imagelink;

constexpr uint32_t kDebugArea = 0xBFF00000;

ImageLink* g_object = nullptr;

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

void PostCommand(void* context, int code) {
  if (context == nullptr || !ok_to_use_mcfw())
    return;
  const _image_buffer record = Command(code);
  static_cast<ImageLink*>(context)->sendVidBuffer(&record);
}

}  // namespace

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
  g_give_back = [](ImageLink* owner, unsigned int stream, const _image_buffer* record) {
    return stream == 5 ? owner->sendAudioBuffer(record) : owner->sendVidBuffer(record);
  };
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
