// The video settings functions: the stored and running configurations, the
// settings store, and the controls that reach a running chain.

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Internal.h"
#include "vmark/core/Settings.h"

namespace imagelink {

namespace {

constexpr vmark_core_status kOk = VMARK_CORE_STATUS_NO_ERROR;
constexpr vmark_core_status kRejected = VMARK_CORE_STATUS_INVALID_PARAMS;
constexpr uint32_t kScalerLink = 0x20000042;

using Guard = std::lock_guard<std::recursive_timed_mutex>;

// A settings key: each "%d" of the pattern replaced by the next number.
std::string Key(const char* pattern, std::initializer_list<int> numbers) {
  std::string key;
  auto next = numbers.begin();
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd' && next != numbers.end()) {
      key += std::to_string(*next++);
      ++p;
    } else {
      key += *p;
    }
  }
  return key.substr(0, 63);  // keys are formatted into 64 bytes
}

template <typename... Numbers>
vmark_core_status WriteInt(int value, const char* pattern, Numbers... numbers) {
  return vmark_core_settings_set_int_value(Key(pattern, {static_cast<int>(numbers)...}).c_str(),
                                           value);
}

template <typename... Numbers>
vmark_core_status WriteString(const char* value, const char* pattern, Numbers... numbers) {
  return vmark_core_settings_set_string_value(
      Key(pattern, {static_cast<int>(numbers)...}).c_str(), value);
}

void CopyString(char* field, std::size_t size, const char* value) {
  std::strncpy(field, value != nullptr ? value : "", size);
  field[size - 1] = '\0';
}

bool IsSet(int set_type, int bit) { return (set_type & bit) != 0; }
bool GetterArgs(unsigned int stream, int set_type) {
  return stream < IMAGELINK_STREAMS && (set_type == 1 || set_type == 2);
}
pipeline_config& Config(int set_type) {
  return set_type == 1 ? gPipeConfigStatic : gPipeConfigDynamic;
}
template <typename T>
void Out(T* to, T value) {
  if (to != nullptr)
    *to = value;
}
void OutString(char** to, const char* value) {
  if (to != nullptr)
    *to = strdup(value);
}

bool KnownFormat(int format) {
  const auto f = static_cast<image_data_type>(format);
  return f == kFormatH264 || f == kFormatJpeg || f == kFormatMpg4 || f == kFormatS420 ||
         f == kFormatUnkn;
}

uint32_t Link(int element) { return static_cast<uint32_t>(get_id(2, element)); }

}  // namespace
}  // namespace imagelink

using namespace imagelink;

extern "C" {

vmark_core_status set_stream_fr_div(unsigned int stream, int set_type, int divisor, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (sc < 0 || ec < 0 || divisor < 1)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    gPipeConfigStatic.streams[stream].fr_div = divisor;
    status = WriteInt(divisor, "strm%d.div", stream);
  }
  if (IsSet(set_type, 2)) {
    stream_params& s = gPipeConfigDynamic.streams[stream];
    s.fr_div = divisor;
    const uint32_t on = divisor < 30000 ? 1 : 0;
    Control(kScalerLink, 0x9000,
            {static_cast<uint32_t>(divisor), static_cast<uint32_t>(sc), on});
    if (on && stream != 3 && stream != 4)
      Control(Link(kElemEncoder), 0x5004,
              {static_cast<uint32_t>(ec),
               static_cast<uint32_t>(gPipeConfigDynamic.sensor_frame_rate / divisor),
               static_cast<uint32_t>(s.bit_rate)});
  }
  return status;
}

vmark_core_status get_stream_fr_div(unsigned int stream, int set_type, int* divisor, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  Out(divisor, static_cast<int>(Config(set_type).streams[stream].fr_div));
  return kOk;
}

vmark_core_status set_stream_dim(unsigned int stream, int set_type, int width, int height, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (sc < 0 || ec < 0 || width < 1 || height < 1)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    gPipeConfigStatic.streams[stream].width = width;
    status = WriteInt(width, "strm%d.width", stream);
    gPipeConfigStatic.streams[stream].height = height;
    status = WriteInt(height, "strm%d.height", stream);
  }
  return status;
}

vmark_core_status get_stream_dim(unsigned int stream, int set_type, int* width, int* height,
                                 void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  Out(width, static_cast<int>(Config(set_type).streams[stream].width));
  Out(height, static_cast<int>(Config(set_type).streams[stream].height));
  return kOk;
}

vmark_core_status set_encode(unsigned int stream, int set_type, int format, int bit_rate, int gop,
                             void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (ec < 0)
    return kRejected;
  vmark_core_status status = kOk;
  // Format, GOP, bit rate in this order; the first refusal ends the call.
  if (format != -1) {
    if (!KnownFormat(format))
      return kRejected;
    if (IsSet(set_type, 1)) {
      gPipeConfigStatic.streams[stream].format = static_cast<image_data_type>(format);
      status = WriteInt(format, "strm%d.enc.type", stream);
    }
    if (IsSet(set_type, 2))
      return kRejected;
  }
  if (gop != -1) {
    if (gop < 1)
      return kRejected;
    if (IsSet(set_type, 1)) {
      gPipeConfigStatic.streams[stream].gop = gop;
      status = WriteInt(gop, "strm%d.gop", stream);
    }
    if (IsSet(set_type, 2))
      return kRejected;
  }
  if (bit_rate != -1) {
    if (bit_rate < 1)
      return kRejected;
    if (IsSet(set_type, 1)) {
      gPipeConfigStatic.streams[stream].bit_rate = bit_rate;
      status = WriteInt(bit_rate, "strm%d.bit.rate", stream);
    }
    if (IsSet(set_type, 2)) {
      Control(Link(kElemEncoder), 0x5003,
              {static_cast<uint32_t>(ec), static_cast<uint32_t>(bit_rate)});
      gPipeConfigDynamic.streams[stream].bit_rate = bit_rate;
    }
  }
  return status;
}

vmark_core_status get_encode(unsigned int stream, int set_type, int* format, int* bit_rate,
                             int* gop, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(format, static_cast<int>(s.format));
  Out(bit_rate, static_cast<int>(s.bit_rate));
  Out(gop, static_cast<int>(s.gop));
  return kOk;
}

vmark_core_status set_quality(unsigned int stream, int set_type, int quality, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (ec < 0 || quality < 2 || quality > 100)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    gPipeConfigStatic.streams[stream].quality = quality;
    status = WriteInt(quality, "strm%d.qp", stream);
  }
  if (IsSet(set_type, 2) && gPipeConfigDynamic.streams[stream].format == kFormatJpeg) {
    gPipeConfigDynamic.streams[stream].quality = quality;
    const auto q = static_cast<uint32_t>(quality);
    if (stream == 4)
      Control(Link(kElemJpegEncoder), 0x6008, {static_cast<uint32_t>(ec), q});
    else
      Control(Link(kElemEncoder), 0x5009, {static_cast<uint32_t>(ec), q, q, q});
  }
  return status;
}

vmark_core_status get_quality(unsigned int stream, int set_type, int* quality, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  Out(quality, static_cast<int>(Config(set_type).streams[stream].quality));
  return kOk;
}

vmark_core_status set_crop(unsigned int stream, int set_type, int width, int height, int x0, int y0,
                           void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (sc < 0 || ec < 0 || width < 1 || height < 1 || x0 < 1 || y0 < 1)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    stream_params& s = gPipeConfigStatic.streams[stream];
    s.crop_width = width;
    status = WriteInt(width, "strm%d.crop.width", stream);
    s.crop_height = height;
    status = WriteInt(height, "strm%d.crop.height", stream);
    s.crop_x0 = x0;
    status = WriteInt(x0, "strm%d.crop.x0", stream);
    s.crop_y0 = y0;
    status = WriteInt(y0, "strm%d.crop.y0", stream);
  }
  if (IsSet(set_type, 2)) {
    stream_params& s = gPipeConfigDynamic.streams[stream];
    s.crop_width = width;
    s.crop_height = height;
    s.crop_x0 = x0;
    s.crop_y0 = y0;
    Control(kScalerLink, 0x9001,
            {static_cast<uint32_t>(sc), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
             static_cast<uint32_t>(x0), static_cast<uint32_t>(y0)});
  }
  return status;
}

vmark_core_status get_crop(unsigned int stream, int set_type, int* width, int* height, int* x0,
                           int* y0, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(width, static_cast<int>(s.crop_width));
  Out(height, static_cast<int>(s.crop_height));
  Out(x0, static_cast<int>(s.crop_x0));
  Out(y0, static_cast<int>(s.crop_y0));
  return kOk;
}

vmark_core_status set_osd_settings(unsigned int stream, int set_type, int time_on, int position,
                                   const char* user_string, const char* time_format, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (sc < 0)
    return kRejected;
  const bool has_format = time_format != nullptr && time_format[0] != '\0';
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    stream_params& s = gPipeConfigStatic.streams[stream];
    s.date_time_en = time_on;
    status = WriteInt(time_on, "strm%d.date.time.en", stream);
    s.osd_position = position;
    status = WriteInt(position, "strm%d.osd.position", stream);
    CopyString(s.user_string, sizeof s.user_string, user_string);
    status = WriteString(s.user_string, "strm%d.user.string", stream);
    if (has_format) {
      CopyString(s.strftime_str, sizeof s.strftime_str, time_format);
      status = WriteString(s.strftime_str, "strm%d.strftime.str", stream);
    }
  }
  if (IsSet(set_type, 2)) {
    stream_params& s = gPipeConfigDynamic.streams[stream];
    s.date_time_en = time_on;
    s.osd_position = position;
    CopyString(s.user_string, sizeof s.user_string, user_string);
    if (has_format)
      CopyString(s.strftime_str, sizeof s.strftime_str, time_format);
    g_osd_update_required[stream] = true;
  }
  return status;
}

vmark_core_status get_osd_settings(unsigned int stream, int set_type, int* time_on, int* position,
                                   char** user_string, char** time_format, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(time_on, static_cast<int>(s.date_time_en));
  Out(position, static_cast<int>(s.osd_position));
  OutString(user_string, s.user_string);
  OutString(time_format, s.strftime_str);
  return kOk;
}

vmark_core_status get_logo_settings(unsigned int stream, int set_type, int* enable, int* position,
                                    char** file_name, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(enable, static_cast<int>(s.logo_en));
  Out(position, static_cast<int>(s.logo_position));
  OutString(file_name, s.logo_filename);
  return kOk;
}

vmark_core_status set_h264_settings(unsigned int stream, int set_type, int profile,
                                    int rate_control, int inter, void*) {
  Guard lock(VideoLock());
  test_for_init();
  if (stream >= IMAGELINK_STREAMS || profile < -1 || profile > 2 || rate_control < -1 ||
      rate_control > 3 || (inter < 1 && inter != -1))
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    stream_params& s = gPipeConfigStatic.streams[stream];
    if (profile != -1) {
      s.profile = profile;
      status = WriteInt(profile, "strm%d.profile", stream);
    }
    if (rate_control != -1) {
      s.rate_cntrl = rate_control;
      status = WriteInt(rate_control, "strm%d.rate.cntrl", stream);
    }
    if (inter != -1) {
      s.inter = inter;
      status = WriteInt(inter, "strm%d.inter", stream);
    }
  }
  if (IsSet(set_type, 2))
    return kRejected;
  return status;
}

vmark_core_status get_h264_settings(unsigned int stream, int set_type, int* profile,
                                    int* rate_control, int* inter, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(profile, static_cast<int>(s.profile));
  Out(rate_control, static_cast<int>(s.rate_cntrl));
  Out(inter, static_cast<int>(s.inter));
  return kOk;
}

vmark_core_status set_usr_rate_cntrl_settings(unsigned int stream, int set_type, int algorithm,
                                              int overshoot, int max_i, int max_p, int max_b,
                                              int vbr_duration, int vbr_sensitivity, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (ec < 0)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    stream_params& s = gPipeConfigStatic.streams[stream];
    s.usr_alg = algorithm;
    status = WriteInt(algorithm, "strm%d.rate.cntrl.usr.alg", stream);
    s.usr_overshoot = overshoot;
    status = WriteInt(overshoot, "strm%d.rate.cntrl.usr.overshoot", stream);
    s.usr_max_qual_i = max_i;
    status = WriteInt(max_i, "strm%d.rate.cntrl.usr.max.qual.i", stream);
    s.usr_max_qual_p = max_p;
    status = WriteInt(max_p, "strm%d.rate.cntrl.usr.max.qual.p", stream);
    s.usr_max_qual_b = max_b;
    status = WriteInt(max_b, "strm%d.rate.cntrl.usr.max.qual.b", stream);
    s.usr_vbr_dur_sec = vbr_duration;
    status = WriteInt(vbr_duration, "strm%d.rate.cntrl.usr.vbr.dur.sec", stream);
    s.usr_vbr_sensitivity = vbr_sensitivity;
    status = WriteInt(vbr_sensitivity, "strm%d.rate.cntrl.usr.vbr.sensitivity", stream);
  }
  if (IsSet(set_type, 2)) {
    stream_params& s = gPipeConfigDynamic.streams[stream];
    s.usr_alg = algorithm;
    s.usr_overshoot = overshoot;
    s.usr_max_qual_i = max_i;
    s.usr_max_qual_p = max_p;
    s.usr_max_qual_b = max_b;
    s.usr_vbr_dur_sec = vbr_duration;
    s.usr_vbr_sensitivity = vbr_sensitivity;
    const uint32_t enc = Link(kElemEncoder);
    const auto e = static_cast<uint32_t>(ec);
    Control(enc, 0x5017, {e, static_cast<uint32_t>(algorithm)});
    Control(enc, 0x5009, {e, static_cast<uint32_t>(50 - max_i * 45 / 100), 50, 0xFFFFFFFF});
    Control(enc, 0x500a, {e, static_cast<uint32_t>(50 - max_p * 45 / 100), 50, 0xFFFFFFFF});
    Control(enc, 0x500c, {e, static_cast<uint32_t>(vbr_duration)});
    Control(enc, 0x500d, {e, static_cast<uint32_t>(vbr_sensitivity * 8 / 100)});
  }
  return status;
}

vmark_core_status get_usr_rate_cntrl_settings(unsigned int stream, int set_type, int* algorithm,
                                              int* overshoot, int* max_i, int* max_p, int* max_b,
                                              int* vbr_duration, int* vbr_sensitivity, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type))
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(algorithm, static_cast<int>(s.usr_alg));
  Out(overshoot, static_cast<int>(s.usr_overshoot));
  Out(max_i, static_cast<int>(s.usr_max_qual_i));
  Out(max_p, static_cast<int>(s.usr_max_qual_p));
  Out(max_b, static_cast<int>(s.usr_max_qual_b));
  Out(vbr_duration, static_cast<int>(s.usr_vbr_dur_sec));
  Out(vbr_sensitivity, static_cast<int>(s.usr_vbr_sensitivity));
  return kOk;
}

vmark_core_status set_view_box_settings(unsigned int stream, int set_type, int box, int enable,
                                        int x_ul, int y_ul, int x_lr, int y_lr, int luma, int cr,
                                        int cb, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (sc < 0 || box < 0 || box > 1)
    return kRejected;
  const int values[8] = {enable, x_ul, y_ul, x_lr, y_lr, luma, cr, cb};
  static const char* const kKeys[8] = {"strm%d.box%d.en",   "strm%d.box%d.x.ul", "strm%d.box%d.y.ul",
                                       "strm%d.box%d.x.lr", "strm%d.box%d.y.lr", "strm%d.box%d.luma",
                                       "strm%d.box%d.cr",   "strm%d.box%d.cb"};
  auto fields = [box](stream_params& s) {
    return std::array<int32_t*, 8>{&s.box_en[box],   &s.box_x_ul[box], &s.box_y_ul[box],
                                   &s.box_x_lr[box], &s.box_y_lr[box], &s.box_luma[box],
                                   &s.box_cr[box],   &s.box_cb[box]};
  };
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    auto f = fields(gPipeConfigStatic.streams[stream]);
    for (int i = 0; i < 8; ++i) {
      *f[i] = values[i];
      status = WriteInt(values[i], kKeys[i], stream, box);
    }
  }
  if (IsSet(set_type, 2)) {
    auto f = fields(gPipeConfigDynamic.streams[stream]);
    for (int i = 0; i < 8; ++i)
      *f[i] = values[i];
    std::vector<uint32_t> words = {static_cast<uint32_t>(sc), static_cast<uint32_t>(box)};
    for (int v : values)
      words.push_back(static_cast<uint32_t>(v));
    words.push_back(stream == 4 ? 0 : 1);
    Control(Link(kElemOsd), 0x8003, words);
  }
  return status;
}

vmark_core_status get_view_box_settings(unsigned int stream, int set_type, int box, int* enable,
                                        int* x_ul, int* y_ul, int* x_lr, int* y_lr, int* luma,
                                        int* cr, int* cb, void*) {
  Guard lock(VideoLock());
  if (!GetterArgs(stream, set_type) || box < 0 || box > 1)
    return kRejected;
  const stream_params& s = Config(set_type).streams[stream];
  Out(enable, static_cast<int>(s.box_en[box]));
  Out(x_ul, static_cast<int>(s.box_x_ul[box]));
  Out(y_ul, static_cast<int>(s.box_y_ul[box]));
  Out(x_lr, static_cast<int>(s.box_x_lr[box]));
  Out(y_lr, static_cast<int>(s.box_y_lr[box]));
  Out(luma, static_cast<int>(s.box_luma[box]));
  Out(cr, static_cast<int>(s.box_cr[box]));
  Out(cb, static_cast<int>(s.box_cb[box]));
  return kOk;
}

vmark_core_status force_idr_frame(unsigned int stream, void*) {
  Guard lock(VideoLock());
  test_for_init();
  int sc, ec;
  get_channels(2, stream, sc, ec);
  if (sc < 0)
    return kRejected;
  Control(Link(kElemEncoder), 0x5007, {static_cast<uint32_t>(ec)});
  return kOk;
}

vmark_core_status set_pipeline_type(int set_type, int type, void*) {
  Guard lock(VideoLock());
  test_for_init();
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    gPipeConfigStatic.pipeline_type = type;
    status = WriteInt(type, "pipeline.type");
  }
  if (IsSet(set_type, 2)) {
    gPipeConfigDynamic.pipeline_type = type;
    return kRejected;
  }
  return status;
}

vmark_core_status get_pipeline_type(int set_type, int* type, void*) {
  Guard lock(VideoLock());
  if (set_type != 1 && set_type != 2)
    return kRejected;
  Out(type, static_cast<int>(Config(set_type).pipeline_type));
  return kOk;
}

vmark_core_status set_sensor_framerate_milli_hz(int set_type, int rate, void*) {
  Guard lock(VideoLock());
  test_for_init();
  if (rate < 1)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    gPipeConfigStatic.sensor_frame_rate = rate;
    status = WriteInt(rate, "sensor.frame.rate");
  }
  if (IsSet(set_type, 2))
    gPipeConfigDynamic.sensor_frame_rate = rate;
  return status;
}

vmark_core_status get_sensor_framerate_milli_hz(int set_type, int* rate, void*) {
  Guard lock(VideoLock());
  if (set_type != 1 && set_type != 2)
    return kRejected;
  Out(rate, static_cast<int>(Config(set_type).sensor_frame_rate));
  return kOk;
}

vmark_core_status set_sensor_dim(int set_type, int width, int height, void*) {
  Guard lock(VideoLock());
  test_for_init();
  if (width < 1 && height < 1)
    return kRejected;
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    gPipeConfigStatic.sensor_width = width;
    status = WriteInt(width, "sensor.width");
    gPipeConfigStatic.sensor_height = height;
    status = WriteInt(height, "sensor.height");
  }
  if (IsSet(set_type, 2)) {
    gPipeConfigDynamic.sensor_width = width;
    gPipeConfigDynamic.sensor_height = height;
  }
  return status;
}

vmark_core_status get_sensor_dim(int set_type, int* width, int* height, void*) {
  Guard lock(VideoLock());
  if (set_type != 1 && set_type != 2)
    return kRejected;
  Out(width, static_cast<int>(Config(set_type).sensor_width));
  Out(height, static_cast<int>(Config(set_type).sensor_height));
  return kOk;
}

vmark_core_status set_wblank_settings(int set_type, int region, int enable, int x_ul, int y_ul,
                                      int x_lr, int y_lr, int luma, int cr, int cb, void*) {
  Guard lock(VideoLock());
  test_for_init();
  if (region < 0 || region >= IMAGELINK_WB_REGIONS)
    return kRejected;
  const int values[8] = {enable, x_ul, y_ul, x_lr, y_lr, luma, cr, cb};
  static const char* const kKeys[8] = {"wb.region%d.en",   "wb.region%d.x.ul", "wb.region%d.y.ul",
                                       "wb.region%d.x.lr", "wb.region%d.y.lr", "wb.region%d.luma",
                                       "wb.region%d.cr",   "wb.region%d.cb"};
  auto fields = [region](pipeline_config& c) {
    return std::array<int32_t*, 8>{&c.wb_en[region],   &c.wb_x_ul[region], &c.wb_y_ul[region],
                                   &c.wb_x_lr[region], &c.wb_y_lr[region], &c.wb_luma[region],
                                   &c.wb_cr[region],   &c.wb_cb[region]};
  };
  vmark_core_status status = kOk;
  if (IsSet(set_type, 1)) {
    auto f = fields(gPipeConfigStatic);
    for (int i = 0; i < 8; ++i) {
      *f[i] = values[i];
      status = WriteInt(values[i], kKeys[i], region);
    }
  }
  if (IsSet(set_type, 2)) {
    auto f = fields(gPipeConfigDynamic);
    for (int i = 0; i < 8; ++i)
      *f[i] = values[i];
    std::vector<uint32_t> words = {0, static_cast<uint32_t>(region)};
    for (int v : values)
      words.push_back(static_cast<uint32_t>(v));
    Control(Link(kElemWindowBlanking), 0x8100, words);
  }
  return status;
}

vmark_core_status get_wblank_settings(int set_type, int region, int* enable, int* x_ul, int* y_ul,
                                      int* x_lr, int* y_lr, int* luma, int* cr, int* cb, void*) {
  Guard lock(VideoLock());
  if ((set_type != 1 && set_type != 2) || region < 0 || region >= IMAGELINK_WB_REGIONS)
    return kRejected;
  const pipeline_config& c = Config(set_type);
  Out(enable, static_cast<int>(c.wb_en[region]));
  Out(x_ul, static_cast<int>(c.wb_x_ul[region]));
  Out(y_ul, static_cast<int>(c.wb_y_ul[region]));
  Out(x_lr, static_cast<int>(c.wb_x_lr[region]));
  Out(y_lr, static_cast<int>(c.wb_y_lr[region]));
  Out(luma, static_cast<int>(c.wb_luma[region]));
  Out(cr, static_cast<int>(c.wb_cr[region]));
  Out(cb, static_cast<int>(c.wb_cb[region]));
  return kOk;
}

}  // extern "C"

int set_callbacks(void (*cb0)(void*), void* ctx0, void (*cb1)(void*), void* ctx1,
                  void (*cb2)(void*), void* ctx2, void (*cb3)(void*), void* ctx3) {
  Guard lock(VideoLock());
  // The configuration keeps them in link order: first and second frame
  // input, first and second bit-stream input.
  gPipeConfigStatic.callbacks[2] = {cb0, ctx0};
  gPipeConfigStatic.callbacks[3] = {cb1, ctx1};
  gPipeConfigStatic.callbacks[0] = {cb2, ctx2};
  gPipeConfigStatic.callbacks[1] = {cb3, ctx3};
  return 0;
}

int platform_specific_tweak(unsigned int cmd, unsigned int arg, void*) {
  constexpr uint32_t kVpss = 0x2000004e, kVideo = 0x1000004e, kCapture = 0x2000003a;
  switch (cmd) {
    case 1:
      if (arg == 1) {
        Control(kVpss, 0x9000, {});
        Control(kVideo, 0x9000, {});
      } else {
        Control(kVpss, 0x9001, {});
        Control(kVideo, 0x9001, {});
        Control(kVpss, 0x9004, {1, 1, 0});
        Control(kVideo, 0x9004, {1, 1, 0});
        Control(kVpss, 0x9002, {});
        Control(kVideo, 0x9002, {});
      }
      break;
    case 2:
      Control(kCapture, 0x1002, {});
      break;
    case 3:
      Control(kCapture, 0x1001, {});
      [[fallthrough]];
    case 4:
      Control(static_cast<uint32_t>(get_id(2, kElemEncoder)), 0x5002, {arg, 0, 0, 0, 0, 0});
      break;
    default:
      break;
  }
  return 0;
}
