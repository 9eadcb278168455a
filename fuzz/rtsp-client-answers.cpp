// Answers of a remote RTSP server to the client source: the SDP of DESCRIBE
// and the session of SETUP. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "RtspCmds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    std::list<RtspCmds::MediaInfo> media;
    RtspCmds::ParseDescribe(text, media);
  } else {
    std::string session;
    int timeout = 0;
    int port = 0;
    RtspCmds::ParseSetup(text, session, timeout, port);
  }
  return 0;
}
