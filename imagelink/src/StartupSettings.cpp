// The stream settings at start-up: each stream's built-in defaults are
// registered in the settings store, the stored values read back and written
// into the stored configuration. A value stored earlier always wins.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ImageLink.h"
#include "Internal.h"
#include "imagelink/audio_settings.h"
#include "imagelink/image_exchange.h"
#include "vmark/core/Settings.h"
#include "vmark/interfaces/image_sensor_initiator.h"

namespace imagelink {
bool IsAudioFormat(int code);
}

namespace {

using namespace imagelink;

// A key: the first "%d" of the pattern is the stream, a second the box.
std::string KeyOf(const char* pattern, int stream, int box = 0) {
  std::string key;
  int next = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      key += std::to_string(next++ == 0 ? stream : box);
      ++p;
    } else {
      key += *p;
    }
  }
  return key.substr(0, 63);  // keys are built in 64 bytes
}

int RegisterInt(const std::string& key, int fallback) {
  vmark_core_settings_set_default_int_value(key.c_str(), fallback);
  int value = fallback;
  if (vmark_core_settings_get_int_value(key.c_str(), &value) != 0)
    value = fallback;
  return value;
}

// A new copy of the stored string, or null when it cannot be read.
char* RegisterString(const std::string& key, const char* fallback) {
  vmark_core_settings_set_default_string_value(key.c_str(), fallback);
  char* value = nullptr;
  if (vmark_core_settings_get_string_value(key.c_str(), &value) != 0)
    return nullptr;
  return value;
}

}  // namespace

extern "C" int imagelink_default_bit_rate(int width, int height, int stream_frame_rate_mhz,
                                          int compression_ratio) {
  const float frame_bits = static_cast<float>(static_cast<double>(width * height) * 1.5);
  const float per_second = frame_bits * static_cast<float>(stream_frame_rate_mhz) / 1000.0f;
  const double compressed = static_cast<double>(per_second) * 8.0 / compression_ratio;
  return static_cast<int>(static_cast<float>(compressed));
}

int ImageLink::GetAndSetStreamSettings(int stream, int sensor_frame_rate, int compression_ratio,
                                       stream_params defaults) {
  const int format = RegisterInt(KeyOf("strm%d.enc.type", stream), static_cast<int>(defaults.format));
  if (static_cast<image_data_type>(format) == IMAGELINK_FOURCC('M', 'E', 'T', '1'))
    return 0;
  const unsigned int s = static_cast<unsigned int>(stream);
  if (IsAudioFormat(format)) {
    const int playback = RegisterInt(KeyOf("strm%d.playback.volume", stream), defaults.height);
    const int volume = RegisterInt(KeyOf("strm%d.rec.volume", stream), defaults.width);
    const int source = RegisterInt(KeyOf("strm%d.audio.source", stream), defaults.rate_cntrl);
    const int rate = RegisterInt(KeyOf("strm%d.sample.rate", stream), defaults.fr_div);
    const int size = RegisterInt(KeyOf("strm%d.audio.size", stream), defaults.profile);
    set_audio_type(s, 1, format, this);
    set_audio_rate(s, 1, rate, this);
    set_audio_volume(s, 1, volume, this);
    set_audio_playback_volume(s, 1, playback, this);
    set_audio_source(s, 1, source, this);
    return set_audio_frame_size(s, 1, size, this);
  }

  const int width = RegisterInt(KeyOf("strm%d.width", stream), defaults.width);
  const int height = RegisterInt(KeyOf("strm%d.height", stream), defaults.height);
  const int divisor = RegisterInt(KeyOf("strm%d.div", stream), defaults.fr_div);
  // A stored divisor of 0 (which the settings functions refuse) counts as 1
  // here rather than dividing by zero.
  const int stream_rate = sensor_frame_rate / (divisor != 0 ? divisor : 1);
  int gop = stream_rate / 1000;
  if (gop == 0)
    gop = 1;
  const int bit_rate = imagelink_default_bit_rate(width, height, stream_rate, compression_ratio);

  stream_params v{};
  v.bit_rate = RegisterInt(KeyOf("strm%d.bit.rate", stream), bit_rate);
  v.quality = RegisterInt(KeyOf("strm%d.qp", stream), defaults.quality);
  v.gop = RegisterInt(KeyOf("strm%d.gop", stream), gop);
  v.crop_width = RegisterInt(KeyOf("strm%d.crop.width", stream), defaults.crop_width);
  v.crop_height = RegisterInt(KeyOf("strm%d.crop.height", stream), defaults.crop_height);
  v.crop_x0 = RegisterInt(KeyOf("strm%d.crop.x0", stream), defaults.crop_x0);
  v.crop_y0 = RegisterInt(KeyOf("strm%d.crop.y0", stream), defaults.crop_y0);
  v.date_time_en = RegisterInt(KeyOf("strm%d.date.time.en", stream), defaults.date_time_en);
  v.osd_position = RegisterInt(KeyOf("strm%d.osd.position", stream), defaults.osd_position);
  char* user = RegisterString(KeyOf("strm%d.user.string", stream), defaults.user_string);
  char* time_format = RegisterString(KeyOf("strm%d.strftime.str", stream), defaults.strftime_str);
  v.logo_en = RegisterInt(KeyOf("strm%d.logo.en", stream), defaults.logo_en);
  v.logo_position = RegisterInt(KeyOf("strm%d.logo.position", stream), defaults.logo_position);
  char* logo = RegisterString(KeyOf("strm%d.logo.filename", stream), defaults.logo_filename);
  v.profile = RegisterInt(KeyOf("strm%d.profile", stream), defaults.profile);
  v.rate_cntrl = RegisterInt(KeyOf("strm%d.rate.cntrl", stream), defaults.rate_cntrl);
  v.inter = RegisterInt(KeyOf("strm%d.inter", stream), defaults.inter);
  // Registered and read, applied only through set_usr_rate_cntrl_settings.
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.alg", stream), defaults.usr_alg);
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.overshoot", stream), defaults.usr_overshoot);
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.max.qual.i", stream), defaults.usr_max_qual_i);
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.max.qual.p", stream), defaults.usr_max_qual_p);
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.max.qual.b", stream), defaults.usr_max_qual_b);
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.vbr.dur.sec", stream), defaults.usr_vbr_dur_sec);
  RegisterInt(KeyOf("strm%d.rate.cntrl.usr.vbr.sensitivity", stream),
              defaults.usr_vbr_sensitivity);
  static const char* const kBoxKeys[8] = {"strm%d.box%d.en",   "strm%d.box%d.x.ul",
                                          "strm%d.box%d.y.ul", "strm%d.box%d.x.lr",
                                          "strm%d.box%d.y.lr", "strm%d.box%d.luma",
                                          "strm%d.box%d.cr",   "strm%d.box%d.cb"};
  int box[2][8];
  for (int b = 0; b < 2; ++b) {
    const int fallback[8] = {defaults.box_en[b],   defaults.box_x_ul[b], defaults.box_y_ul[b],
                             defaults.box_x_lr[b], defaults.box_y_lr[b], defaults.box_luma[b],
                             defaults.box_cr[b],   defaults.box_cb[b]};
    for (int k = 0; k < 8; ++k)
      box[b][k] = RegisterInt(KeyOf(kBoxKeys[k], stream, b), fallback[k]);
  }

  set_stream_dim(s, 1, width, height, this);
  set_stream_fr_div(s, 1, divisor, this);
  set_encode(s, 1, format, v.bit_rate, v.gop, this);
  set_quality(s, 1, v.quality, this);
  set_crop(s, 1, v.crop_width, v.crop_height, v.crop_x0, v.crop_y0, this);
  set_osd_settings(s, 1, v.date_time_en, v.osd_position, user, time_format, this);
  set_logo_settings(s, 1, v.logo_en, v.logo_position, logo, this);
  set_h264_settings(s, 1, v.profile, v.rate_cntrl, v.inter, this);
  int status = 0;
  for (int b = 0; b < 2; ++b)
    status = set_view_box_settings(s, 1, b, box[b][0], box[b][1], box[b][2], box[b][3],
                                   box[b][4], box[b][5], box[b][6], box[b][7], this);
  std::free(user);
  std::free(time_format);
  std::free(logo);
  return status;
}

void ImageLink::ReadStartupSettings() {
  set_sensor_framerate_milli_hz(3, RegisterInt("sensor.frame.rate", 30000), this);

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

  set_pipeline_type(1, RegisterInt("pipeline.type", 0), this);

  static const char* const kRegionKeys[] = {"en", "x.ul", "y.ul", "x.lr",
                                            "y.lr", "luma", "cr", "cb"};
  for (int region = 0; region < IMAGELINK_WB_REGIONS; ++region) {
    int v[8];
    for (int k = 0; k < 8; ++k) {
      char key[64];
      std::snprintf(key, sizeof key, "wb.region%d.%s", region, kRegionKeys[k]);
      v[k] = RegisterInt(key, 0);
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
