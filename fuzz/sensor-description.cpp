// Reads arbitrary text as a sensor description: it is either refused with
// SensorDescriptionError or gives a sensor whose usable area holds a pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/platform/SensorDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const auto d = tavik::platform::SensorDescription::Parse(text, "fuzz");
    if (static_cast<long long>(d.width) + d.dx1 - d.x0 < 1 ||
        static_cast<long long>(d.height) + d.dy1 - d.y0 < 1 || d.width < 16 || d.height < 16)
      std::abort();
  } catch (const tavik::platform::SensorDescriptionError&) {
  }
  return 0;
}
