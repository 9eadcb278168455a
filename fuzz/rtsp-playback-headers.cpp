// The replay headers of a PLAY request from a client: Rate-Control and
// Immediate, Frames and CSeq. The first byte picks the header; a refused
// value is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "RtspClientPlaybackSession.h"

using tavik::pemberk::RtspClientPlaybackSession;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        RtspClientPlaybackSession::getYesNoBoolean({{"Immediate", value}}, "immediate", false);
        break;
      case 1: {
        RtspClientPlaybackSession::FramerateMode mode = RtspClientPlaybackSession::kFramesAll;
        unsigned int interval = 0;
        RtspClientPlaybackSession::getFramerateSettings({{"Frames", value}}, mode, interval);
        if (mode == RtspClientPlaybackSession::kFramesIntraInterval &&
            (interval < 100 || interval > 10000))
          __builtin_trap();
        break;
      }
      case 2:
        RtspClientPlaybackSession::getCSeq({{"CSeq", value}});
        break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
