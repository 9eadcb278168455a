#pragma once

// What the front end's tests share: the syslog lines the library wrote, the
// settings store opened with every key the front end writes, and a small
// standard configuration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelink/video_settings.h"
#include "vmark/core/Logging.h"
#include "vmark/core/Settings.h"

namespace imagelink_test {

struct LogLine {
  int priority;  // syslog priority, facility stripped
  std::string text;
};

// Lines written to the system log since the last call.
std::vector<LogLine> TakeLog();
bool Logged(const std::vector<LogLine>& lines, int priority, const std::string& text);

// Opens the library's log cookie with every priority written.
void OpenVerboseLog();

// Opens the settings store "imagelink" with every key of the video settings
// present (value 0 or ""), as the front end's start-up leaves it.
void OpenSettingsStore();

int StoredInt(const std::string& key);

constexpr image_data_type Fourcc(const char (&s)[5]) {
  return static_cast<image_data_type>(static_cast<uint8_t>(s[0])) |
         static_cast<image_data_type>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<image_data_type>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<image_data_type>(static_cast<uint8_t>(s[3])) << 24;
}

void DummyCallback(void*);

// The stored configuration the chain tests build from (set type 1): a
// 640 x 480 sensor at 30 Hz and
//   0: H.264 high, 640 x 360, divisor 1, 2 Mbit/s, GOP 30, inter 1, mode 0
//   1: JPEG, 320 x 240, divisor 2, 1 Mbit/s, GOP 15, inter 2, mode 1
//   2: H.264 baseline, 320 x 180, divisor 3, 500 kbit/s, GOP 10, inter 1,
//      mode 3 with user values 1, 120, 80, 60, 100, 5, 50
//   3: S420, 160 x 120, divisor 4
//   4: JPEG, 640 x 480, divisor 30000, quality 70
// crops (w, h, x0, y0) 10000 10000 5000 5000 except stream 1: 5000 5000 100
// 200; region 0 on at 100,600-300,900 in 200/60/180 (luma, Cr, Cb); region
// 15 off at 1,2-3,4 in 5/6/7; callbacks DummyCallback with contexts 0x10,
// 0x20, 0x30, 0x40 for the first and second bit-stream and the first and
// second frame input links.
void ConfigureStored();

}  // namespace imagelink_test
