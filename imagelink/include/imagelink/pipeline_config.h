#pragma once

// The front end's configuration records: one stream_params per front-end
// stream, seven of them in a pipeline_config with the sensor, the
// window-blanking regions and the host links' callbacks. Plain data, copied
// by value. The four configurations (stored and running, video and audio)
// are process-wide and zero at load.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A format code: four ASCII characters in memory order ("H264" is
// 0x34363248).
typedef uint32_t image_data_type;

#define IMAGELINK_FOURCC(a, b, c, d)                                                      \
  ((image_data_type)(uint8_t)(a) | ((image_data_type)(uint8_t)(b) << 8) |                 \
   ((image_data_type)(uint8_t)(c) << 16) | ((image_data_type)(uint8_t)(d) << 24))

typedef struct stream_params {
  image_data_type format;  // "strm%d.enc.type"
  int32_t fr_div;          // sensor frames per stream frame (audio: sample rate)
  int32_t width;           // pixels (audio: capture volume)
  int32_t height;          // pixels (audio: playback volume)
  int32_t profile;         // H.264 profile 0, 1, 2 (audio: samples per buffer)
  int32_t rate_cntrl;      // rate-control mode (audio: capture source)
  int32_t bit_rate;        // bits per second
  int32_t quality;
  int32_t gop;
  int32_t inter;
  int32_t date_time_en;
  int32_t osd_position;
  char user_string[64];
  char strftime_str[64];
  int32_t logo_en;
  int32_t logo_position;
  char logo_filename[80];
  int32_t crop_width;  // hundredths of a percent
  int32_t crop_height;
  int32_t crop_x0;
  int32_t crop_y0;
  int32_t box_en[2];
  int32_t box_x_ul[2];  // tenths of a percent
  int32_t box_y_ul[2];
  int32_t box_x_lr[2];
  int32_t box_y_lr[2];
  int32_t box_luma[2];
  int32_t box_cr[2];
  int32_t box_cb[2];
  int32_t usr_alg;
  int32_t usr_overshoot;
  int32_t usr_max_qual_i;
  int32_t usr_max_qual_p;
  int32_t usr_max_qual_b;
  int32_t usr_vbr_dur_sec;
  int32_t usr_vbr_sensitivity;
} stream_params;

typedef struct pipeline_callback {
  void (*function)(void* context);
  void* context;
} pipeline_callback;

enum {
  IMAGELINK_STREAMS = 7,
  IMAGELINK_WB_REGIONS = 16,
};

typedef struct pipeline_config {
  int32_t pipeline_type;      // 1 the picture-quality chain, else the standard chain
  int32_t sensor_frame_rate;  // millihertz
  int32_t sensor_width;
  int32_t sensor_height;
  int32_t wb_en[IMAGELINK_WB_REGIONS];
  int32_t wb_x_ul[IMAGELINK_WB_REGIONS];
  int32_t wb_y_ul[IMAGELINK_WB_REGIONS];
  int32_t wb_x_lr[IMAGELINK_WB_REGIONS];
  int32_t wb_y_lr[IMAGELINK_WB_REGIONS];
  int32_t wb_luma[IMAGELINK_WB_REGIONS];
  int32_t wb_cr[IMAGELINK_WB_REGIONS];
  int32_t wb_cb[IMAGELINK_WB_REGIONS];
  stream_params streams[IMAGELINK_STREAMS];
  // First frame input link, second frame input link, first bit-stream input
  // link, second bit-stream input link.
  pipeline_callback callbacks[4];
} pipeline_config;

extern pipeline_config gPipeConfigStatic;
extern pipeline_config gPipeConfigDynamic;
extern pipeline_config gAudioConfigStatic;
extern pipeline_config gAudioConfigDynamic;

#ifdef __cplusplus
}
#endif
