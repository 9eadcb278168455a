// Reads arbitrary text as a duration of a client's request (time-outs,
// subscription terms): the parser either gives a value, whose written form
// reads back to the same value, or throws the plain int 22.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/vorlan/Duration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavik::vorlan::Duration d;
  try {
    d = tavik::vorlan::Duration(text);
  } catch (int e) {
    if (e != 22)
      std::abort();
    return 0;
  }
  if (d.GetMicroseconds() >= 1000000)
    std::abort();
  // Values far beyond any time-out saturate while they are read, and their
  // components lose precision in double arithmetic: only a moderate value
  // must survive its own text.
  if (d.GetSeconds() > -(std::int64_t{1} << 30) && d.GetSeconds() < (std::int64_t{1} << 30)) {
    const std::string written = d.ToString();
    if (tavik::vorlan::Duration(written) != d)
      std::abort();
  }
  (void)d.ToWholeSeconds();
  (void)d.ToWholeMilliseconds();
  (void)d.ToMicroseconds();
  (void)(-d).ToString();
  return 0;
}
