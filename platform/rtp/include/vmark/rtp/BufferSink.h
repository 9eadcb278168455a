#pragma once

#include <sys/time.h>

namespace vmark::rtp {

// Receiver of media units: access units, NAL units, JPEG frames, audio
// samples or parts of a metadata document. `last` marks the end of a frame or
// document; `time` is the capture time (wall clock).
//
// Implementations are confined to the thread that feeds them.
class BufferSink {
 public:
  virtual ~BufferSink() = default;
  virtual void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                          bool last) = 0;
  // Sends what is held back, if anything.
  virtual void flush() = 0;
};

// A sink that drops everything; a base for sinks that only look at units.
class NullBufferSink : public BufferSink {
 public:
  void sendBuffer(const unsigned char*, unsigned int, const timeval&, bool) override {}
  void flush() override {}
};

}  // namespace vmark::rtp
