// Reads arbitrary bytes as a logo file (its name arrives over IPC): a logo
// is loaded or refused, never read past its allocation, and the running
// settings take enable, position and name either way.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelink/video_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/imagelink-logo-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
      close(fd);
    return std::string(name);
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  // A narrow stream keeps the scaled logo small: (width x 64) >> 11.
  gPipeConfigDynamic.streams[0].width = 64;
  if (set_logo_settings(0, 2, 1, 3, path.c_str(), nullptr) != 0)
    std::abort();
  if (std::strcmp(gPipeConfigDynamic.streams[0].logo_filename, path.c_str()) != 0)
    std::abort();
  return 0;
}
