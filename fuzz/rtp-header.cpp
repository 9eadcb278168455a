// RTP packets from a remote sender, wrapped and parsed by RtpHeader: a
// packet whose CSRC list or extension would pass its end is refused, and
// nothing of an accepted one is read outside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RtpHeader.h"
#include "tavik/osa/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the datagram's size, so that a read past it is caught.
  std::vector<unsigned char> packet(data, data + size);
  try {
    RtpHeader h(packet.data(), static_cast<int>(packet.size()), true);
    if (h.GetEndOfStandardHeader() > static_cast<int>(size))
      __builtin_trap();
    h.GetVersionNum();
    h.GetPayloadType();
    h.GetSequenceNumber();
    h.GetTimeStamp();
    h.GetSSRC();
    for (int i = 0; i < 15; ++i) {
      try {
        h.GetCSRC(i);
      } catch (const tavik::osa::Exception&) {
        break;
      }
    }
    unsigned char* ext = nullptr;
    const int length = h.GetExtension(&ext);
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
      sum += ext[i];
    RtpHeader copy(h);
    if (size > 0) {
      const unsigned char element[16] = {data[0]};
      copy.AddRfc5285Extension(1 + data[0] % 14, 1 + data[size - 1] % 16, element);
      copy.AddCSRC(sum);
    }
  } catch (const tavik::osa::Exception&) {
  }
  return 0;
}
