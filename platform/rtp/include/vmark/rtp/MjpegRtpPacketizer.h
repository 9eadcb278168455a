#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vmark/rtp/RtpPacketizer.h"

namespace vmark::rtp {

// RTP payload format for JPEG (payload type 26): one baseline JFIF frame per
// buffer, three components sampled 4:2:0 (type 1) or 4:2:2 (type 0), +64
// with a restart interval. Q is 255: the frame's own quantisation tables
// travel in its first packet. The marker ends each frame.
//
// Frames the format cannot carry (not baseline 8-bit, other sampling, Huffman
// tables other than the standard ones, wider or higher than 2040 pixels, or
// damaged) are dropped with a warning.
//
// The frame's size comes from its own header; setWidthHeight keeps what the
// caller knows for reading back.
class MjpegRtpPacketizer : public RtpPacketizer {
 public:
  MjpegRtpPacketizer(void* logCookie, std::shared_ptr<const StreamInfo> streamInfo,
                     std::shared_ptr<PacketSink> sink, int width, int height, bool live);

  void setWidthHeight(int width, int height);
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }

  void sendBuffer(const unsigned char* data, unsigned int length, const timeval& time,
                  bool last) override;

  // The pieces of one frame as the format carries it; exposed for tests.
  struct Frame {
    unsigned char type = 0;  // 0, 1, 64 or 65
    unsigned int width = 0;  // pixels
    unsigned int height = 0;
    unsigned int restartInterval = 0;
    unsigned char precision = 0;  // bit i set: table i has 16-bit entries
    std::vector<unsigned char> tables;
    const unsigned char* scan = nullptr;
    std::size_t scanLength = 0;
  };
  // Parses a JFIF frame; nothing (with the reason in `why`) when it cannot be carried.
  static std::optional<Frame> parseFrame(const unsigned char* data, std::size_t length,
                                         std::string& why);

 private:
  int width_;
  int height_;
};

}  // namespace vmark::rtp
