// The on-screen display: overlay text, logos and their colour conversion
// and resampling.

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Internal.h"
#include "chip/link_api.h"
#include "vmark/core/Settings.h"

using namespace imagelink;

namespace {

constexpr uint32_t kMaxLogoSide = 8192;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Only blanks may follow the numbers a header line holds.
bool OnlyBlanks(const char* rest) {
  for (; *rest != '\0'; ++rest) {
    if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n')
      return false;
  }
  return true;
}

// The next line that is no comment; false at the end of the file.
bool NextHeaderLine(FILE* file, char (&line)[256]) {
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (line[0] != '#')
      return true;
  }
  return false;
}

struct Picture {
  unsigned int width = 0, height = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> rgb{nullptr, &std::free};
};

// A binary PPM with 8-bit samples. A file from outside: sizes of 0, beyond
// 8192 a side, or a pixel section shorter than promised are refused.
bool LoadPpm(const char* path, Picture& picture) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file)
    return false;
  char line[256];
  char magic[3] = {};
  if (std::fgets(line, sizeof line, file.get()) == nullptr ||
      std::sscanf(line, "%2s", magic) != 1 || std::strcmp(magic, "P6") != 0)
    return false;
  unsigned int width = 0, height = 0;
  int used = 0;
  if (!NextHeaderLine(file.get(), line) ||
      std::sscanf(line, "%u %u%n", &width, &height, &used) != 2 || !OnlyBlanks(line + used))
    return false;
  unsigned int max_value = 65535;
  if (NextHeaderLine(file.get(), line)) {
    if (std::sscanf(line, "%u%n", &max_value, &used) != 1 || !OnlyBlanks(line + used))
      return false;
  }
  if (max_value >= 256 || width == 0 || height == 0 || width > kMaxLogoSide ||
      height > kMaxLogoSide)
    return false;
  const std::size_t size = std::size_t{width} * height * 3;
  picture.rgb.reset(static_cast<unsigned char*>(std::malloc(size)));
  if (!picture.rgb || std::fread(picture.rgb.get(), 1, size, file.get()) != size)
    return false;
  picture.width = width;
  picture.height = height;
  return true;
}

// Loads, scales and converts a logo and hands it to the overlay link; a
// failure leaves the link's logo as it was.
void SendLogo(unsigned int stream, int scaler_channel, const char* path) {
  if (path == nullptr || path[0] == '\0')
    return;
  Picture picture;
  if (!LoadPpm(path, picture)) {
    Log(4, "logo %s could not be loaded", path);
    return;
  }
  int stream_width = 0;
  get_stream_dim(stream, 2, &stream_width, nullptr, nullptr);
  // Drawn for a 2048-pixel-wide stream, scaled by W / 2048 to even sizes.
  const uint32_t w = static_cast<uint32_t>(stream_width);
  const uint32_t logo_width = ((picture.width * w) >> 11) & ~1u;
  const uint32_t logo_height = ((picture.height * w) >> 11) & ~1u;
  if (logo_width == 0 || logo_height == 0 || logo_width > kMaxLogoSide ||
      logo_height > kMaxLogoSide)
    return;
  unsigned char* scaled_raw = nullptr;
  if (resizeRGB(picture.rgb.get(), picture.width, picture.height, &scaled_raw, logo_width,
                logo_height) != 0)
    return;
  std::unique_ptr<unsigned char, decltype(&std::free)> scaled(scaled_raw, &std::free);
  void* heap = SharedRegion_getHeap(1);
  if (heap == nullptr)
    return;
  const uint32_t size = logo_width * logo_height * 2;
  auto* buffer = static_cast<uint8_t*>(Memory_alloc(heap, size, 32, nullptr));
  if (buffer == nullptr)
    return;
  const uint32_t address = Memory_translate(buffer, 0);
  if (address != 0) {
    const bool uyvy = stream == 4;
    auto pixel = [&](uint32_t x, uint32_t y, int& yy, int& cb, int& cr) {
      const unsigned char* p = scaled.get() + (std::size_t{y} * logo_width + x) * 3;
      rgb2ycc(p[0], p[1], p[2], yy, cb, cr);
    };
    for (uint32_t y = 0; y < logo_height; y += 2) {
      for (uint32_t x = 0; x < logo_width; x += 2) {
        int ys[4], cbs[4], crs[4];
        pixel(x, y, ys[0], cbs[0], crs[0]);
        pixel(x + 1, y, ys[1], cbs[1], crs[1]);
        pixel(x, y + 1, ys[2], cbs[2], crs[2]);
        pixel(x + 1, y + 1, ys[3], cbs[3], crs[3]);
        if (!uyvy) {
          uint8_t* luma = buffer + std::size_t{y} * logo_width + x;
          luma[0] = static_cast<uint8_t>(ys[0]);
          luma[1] = static_cast<uint8_t>(ys[1]);
          luma[logo_width] = static_cast<uint8_t>(ys[2]);
          luma[logo_width + 1] = static_cast<uint8_t>(ys[3]);
          uint8_t* chroma =
              buffer + std::size_t{logo_width} * logo_height + std::size_t{y / 2} * logo_width + x;
          chroma[0] = static_cast<uint8_t>((cbs[0] + cbs[1] + cbs[2] + cbs[3]) / 4);
          chroma[1] = static_cast<uint8_t>((crs[0] + crs[1] + crs[2] + crs[3]) / 4);
        } else {
          for (int row = 0; row < 2; ++row) {
            uint8_t* out = buffer + (std::size_t{y} + row) * logo_width * 2 + std::size_t{x} * 2;
            const int a = 2 * row, b = 2 * row + 1;
            out[0] = static_cast<uint8_t>((cbs[a] + cbs[b]) / 2);
            out[1] = static_cast<uint8_t>(ys[a]);
            out[2] = static_cast<uint8_t>((crs[a] + crs[b]) / 2);
            out[3] = static_cast<uint8_t>(ys[b]);
          }
        }
      }
    }
    Cache_wbInv(buffer, size, 0xffff, 1);
    Control(static_cast<uint32_t>(get_id(2, kElemOsd)), 0x8002,
            {static_cast<uint32_t>(scaler_channel), logo_width, logo_height, address,
             uyvy ? 0u : 1u});
  }
  Memory_free(heap, buffer, size);
}

}  // namespace

void rgb2ycc(int r, int g, int b, int& y, int& cb, int& cr) {
  auto clamp = [](double v) {
    const int t = static_cast<int>(v);  // toward zero
    return t < 0 ? 0 : t > 255 ? 255 : t;
  };
  y = clamp(0.299 * r + 0.587 * g + 0.114 * b);
  cb = clamp(-0.16873589164786 * r - 0.33126410835214 * g + 0.5 * b + 128);
  cr = clamp(0.5 * r - 0.41868758915835 * g - 0.08131241084165 * b + 128);
}

namespace {

// One pass of the 5-tap resampler over `count` lines of `in_size` samples
// (spaced `in_step` apart, lines `in_line` apart) into `out_size` samples.
void ResamplePass(const unsigned char* in, unsigned in_size, std::size_t in_step,
                  std::size_t in_line, unsigned char* out, unsigned out_size, std::size_t out_step,
                  std::size_t out_line, unsigned count) {
  for (unsigned line = 0; line < count; ++line) {
    for (unsigned o = 0; o < out_size; ++o) {
      const uint64_t pos = uint64_t{o} * in_size * 8 / out_size;
      const int f = static_cast<int>(pos % 8);
      const int64_t c = static_cast<int64_t>(pos / 8);
      const float weights[5] = {0.0f, f / 16.0f, 1.0f - f / 8.0f, f / 16.0f, 0.0f};
      for (int channel = 0; channel < 3; ++channel) {
        float sum = 0;
        for (int t = 0; t < 5; ++t) {
          int64_t i = c - 2 + t;
          if (i < 0)
            i = 0;
          if (i >= in_size)
            i = in_size - 1;
          sum += weights[t] * in[line * in_line + static_cast<std::size_t>(i) * in_step + channel];
        }
        const int v = static_cast<int>(sum);
        out[line * out_line + o * out_step + channel] =
            static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

}  // namespace

int resizeRGB(unsigned char* src, unsigned in_width, unsigned in_height, unsigned char** dst,
              unsigned out_width, unsigned out_height) {
  if (dst == nullptr)
    return 1;
  auto* wide = static_cast<unsigned char*>(
      std::malloc(std::size_t{out_width} * in_height * 3 + 1));
  auto* out = static_cast<unsigned char*>(
      std::malloc(std::size_t{out_width} * out_height * 3 + 1));
  if (wide == nullptr || out == nullptr) {
    std::free(wide);
    std::free(out);
    return 1;
  }
  if (in_width > 0 && in_height > 0) {
    // Along rows into out_width x in_height, then along columns.
    ResamplePass(src, in_width, 3, std::size_t{in_width} * 3, wide, out_width, 3,
                 std::size_t{out_width} * 3, in_height);
    ResamplePass(wide, in_height, std::size_t{out_width} * 3, 3, out, out_height,
                 std::size_t{out_width} * 3, 3, out_width);
  }
  std::free(wide);
  *dst = out;
  return 0;
}

std::string ComposeOverlayText(const stream_params& s, long now, bool* text_on) {
  char user[sizeof s.user_string + 1] = {};
  std::memcpy(user, s.user_string, sizeof s.user_string);
  if (s.date_time_en != 0) {
    *text_on = true;
    char format[sizeof s.strftime_str + 1] = {};
    std::memcpy(format, s.strftime_str, sizeof s.strftime_str);
    char time_text[80] = {};
    tzset();
    const time_t t = static_cast<time_t>(now);
    struct tm local;
    // The format is a setting; strftime writes at most the buffer's size
    // whatever it holds (and nothing usable when it does not fit).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (localtime_r(&t, &local) == nullptr ||
        std::strftime(time_text, sizeof time_text, format, &local) == 0)
      time_text[0] = '\0';
#pragma GCC diagnostic pop
    std::string text = user;
    if (!text.empty())
      text += ' ';
    return text + time_text;
  }
  *text_on = user[0] != '\0';
  return user;
}

void update_osd_overlays(unsigned int stream) {
  std::lock_guard<std::recursive_timed_mutex> lock(VideoLock());
  int sc, ec;
  get_channels(2, stream, sc, ec);
  if (sc < 0)
    return;
  const bool update = g_osd_update_required[stream];
  const stream_params& s = gPipeConfigDynamic.streams[stream];
  bool text_on = false;
  const std::string text = ComposeOverlayText(s, static_cast<long>(time(nullptr)), &text_on);
  std::vector<uint32_t> words(26, 0);
  words[0] = static_cast<uint32_t>(sc);
  if (s.logo_en != 0) {
    words[1] = 1;
    words[2] = static_cast<uint32_t>(s.logo_position);
  }
  if (text_on) {
    words[3] = 1;
    words[4] = static_cast<uint32_t>(s.osd_position);
    std::strncpy(reinterpret_cast<char*>(&words[5]), text.c_str(), 80);
  }
  words[25] = stream == static_cast<unsigned>(get_id(2, kElemJpegLayoutStream)) ? 0 : 1;
  if (s.date_time_en != 0 || update)
    Control(static_cast<uint32_t>(get_id(2, kElemOsd)), 0x8001, words);
  g_osd_update_required[stream] = false;
}

extern "C" vmark_core_status set_logo_settings(unsigned int stream, int set_type, int enable,
                                               int position, const char* file_name, void*) {
  int sc, ec;
  get_channels(set_type, stream, sc, ec);
  if (sc < 0)
    return VMARK_CORE_STATUS_INVALID_PARAMS;
  const bool has_name = file_name != nullptr && file_name[0] != '\0';
  vmark_core_status status = VMARK_CORE_STATUS_NO_ERROR;
  if (set_type & 1) {
    std::lock_guard<std::recursive_timed_mutex> lock(VideoLock());
    test_for_init();
    stream_params& s = gPipeConfigStatic.streams[stream];
    char key[64];
    s.logo_en = enable;
    std::snprintf(key, sizeof key, "strm%d.logo.en", stream);
    status = vmark_core_settings_set_int_value(key, enable);
    s.logo_position = position;
    std::snprintf(key, sizeof key, "strm%d.logo.position", stream);
    status = vmark_core_settings_set_int_value(key, position);
    if (has_name) {
      std::strncpy(s.logo_filename, file_name, sizeof s.logo_filename);
      s.logo_filename[sizeof s.logo_filename - 1] = '\0';
      std::snprintf(key, sizeof key, "strm%d.logo.filename", stream);
      status = vmark_core_settings_set_string_value(key, s.logo_filename);
    }
  }
  if (set_type & 2) {
    SendLogo(stream, sc, file_name);
    std::lock_guard<std::recursive_timed_mutex> lock(VideoLock());
    stream_params& s = gPipeConfigDynamic.streams[stream];
    s.logo_en = enable;
    s.logo_position = position;
    if (has_name) {
      std::strncpy(s.logo_filename, file_name, sizeof s.logo_filename);
      s.logo_filename[sizeof s.logo_filename - 1] = '\0';
      g_osd_update_required[stream] = true;
    }
  }
  return status;
}
