#include "Support.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<imagelink_test::LogLine> g_lines;  // Guarded by g_mutex.

}  // namespace

// This executable's own syslog: what the library logs lands in g_lines.
extern "C" {
void openlog(const char*, int, int) {}
void closelog(void) {}
void vsyslog(int priority, const char* format, va_list arguments) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({priority & 7, buffer});
}
}

namespace imagelink_test {

std::vector<LogLine> TakeLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<LogLine> lines;
  lines.swap(g_lines);
  return lines;
}

bool Logged(const std::vector<LogLine>& lines, int priority, const std::string& text) {
  for (const auto& l : lines)
    if (l.priority == priority && l.text == text)
      return true;
  return false;
}

void OpenVerboseLog() {
  test_for_init();
  static_cast<vmark::core::_vmark_core_logCookie*>(g_log_cookie)->updateSettings(nullptr, 7, 9, 9);
}

void DummyCallback(void*) {}

void OpenSettingsStore() {
  ASSERT_EQ(vmark_core_settings_init("imagelink"), 0);
  const char* stream_ints[] = {
      "strm%d.enc.type", "strm%d.div", "strm%d.width", "strm%d.height", "strm%d.profile",
      "strm%d.rate.cntrl", "strm%d.bit.rate", "strm%d.qp", "strm%d.gop", "strm%d.inter",
      "strm%d.date.time.en", "strm%d.osd.position", "strm%d.logo.en", "strm%d.logo.position",
      "strm%d.crop.width", "strm%d.crop.height", "strm%d.crop.x0", "strm%d.crop.y0",
      "strm%d.rate.cntrl.usr.alg", "strm%d.rate.cntrl.usr.overshoot",
      "strm%d.rate.cntrl.usr.max.qual.i", "strm%d.rate.cntrl.usr.max.qual.p",
      "strm%d.rate.cntrl.usr.max.qual.b", "strm%d.rate.cntrl.usr.vbr.dur.sec",
      "strm%d.rate.cntrl.usr.vbr.sensitivity"};
  const char* box_ints[] = {"en", "x.ul", "y.ul", "x.lr", "y.lr", "luma", "cr", "cb"};
  char key[64];
  for (int s = 0; s < 7; ++s) {
    for (const char* k : stream_ints) {
      std::string pattern(k);
      pattern.replace(pattern.find("%d"), 2, std::to_string(s));
      vmark_core_settings_set_default_int_value(pattern.c_str(), 0);
    }
    for (const char* k : {"user.string", "strftime.str", "logo.filename"}) {
      std::snprintf(key, sizeof key, "strm%d.%s", s, k);
      vmark_core_settings_set_default_string_value(key, "");
    }
    for (int b = 0; b < 2; ++b)
      for (const char* k : box_ints) {
        std::snprintf(key, sizeof key, "strm%d.box%d.%s", s, b, k);
        vmark_core_settings_set_default_int_value(key, 0);
      }
  }
  for (int r = 0; r < 16; ++r)
    for (const char* k : box_ints) {
      std::snprintf(key, sizeof key, "wb.region%d.%s", r, k);
      vmark_core_settings_set_default_int_value(key, 0);
    }
  for (const char* k : {"pipeline.type", "sensor.frame.rate", "sensor.width", "sensor.height"})
    vmark_core_settings_set_default_int_value(k, 0);
}

int StoredInt(const std::string& key) {
  int value = -12345;
  vmark_core_settings_get_int_value(key.c_str(), &value);
  return value;
}

void ConfigureStored() {
  set_sensor_framerate_milli_hz(1, 30000, nullptr);
  set_sensor_dim(1, 640, 480, nullptr);
  struct {
    const char* format;
    int width, height, divisor, bit_rate, gop, profile, mode, inter, quality;
  } kStreams[] = {
      {"H264", 640, 360, 1, 2000000, 30, 2, 0, 1, 50},
      {"JPEG", 320, 240, 2, 1000000, 15, 1, 1, 2, 60},
      {"H264", 320, 180, 3, 500000, 10, 0, 2, 1, 50},
      {"S420", 160, 120, 4, 1, 1, 0, 0, 1, 50},
      {"JPEG", 640, 480, 30000, 1, 1, 0, 0, 1, 70},
  };
  for (unsigned s = 0; s < 5; ++s) {
    const auto& c = kStreams[s];
    char code[5];
    std::snprintf(code, sizeof code, "%s", c.format);
    set_stream_dim(s, 1, c.width, c.height, nullptr);
    set_stream_fr_div(s, 1, c.divisor, nullptr);
    set_encode(s, 1, static_cast<int>(Fourcc(*reinterpret_cast<const char(*)[5]>(code))),
               c.bit_rate, c.gop, nullptr);
    set_quality(s, 1, c.quality, nullptr);
    set_h264_settings(s, 1, c.profile, c.mode, c.inter, nullptr);
    if (s == 1)
      set_crop(s, 1, 5000, 5000, 100, 200, nullptr);
    else
      set_crop(s, 1, 10000, 10000, 5000, 5000, nullptr);
  }
  set_h264_settings(2, 1, -1, 3, -1, nullptr);
  set_usr_rate_cntrl_settings(2, 1, 1, 120, 80, 60, 100, 5, 50, nullptr);
  set_wblank_settings(1, 0, 1, 100, 600, 300, 900, 200, 60, 180, nullptr);
  set_wblank_settings(1, 15, 0, 1, 2, 3, 4, 5, 6, 7, nullptr);
  set_callbacks(&DummyCallback, reinterpret_cast<void*>(0x10), &DummyCallback,
                reinterpret_cast<void*>(0x20), &DummyCallback, reinterpret_cast<void*>(0x30),
                &DummyCallback, reinterpret_cast<void*>(0x40));
}

}  // namespace imagelink_test
