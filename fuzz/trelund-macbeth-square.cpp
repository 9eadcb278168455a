// The Macbeth-chart square value of the imaging settings and the rounding of
// every converted setting, on arbitrary texts and doubles.
#include <boost/lexical_cast.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tavik/trelund/VcpImagingControlInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::uint16_t corners[4];
  try {
    (void)tavik::trelund::ParseMacbethSquare(text, corners);
  } catch (const boost::bad_lexical_cast&) {
  }
  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    (void)tavik::trelund::roundToInt(value);
  }
  return 0;
}
