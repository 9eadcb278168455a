#include "vmark/rtsp/InterleavedDataParser.h"

#include <algorithm>
#include <utility>

namespace vmark::rtsp {

InterleavedDataParser::InterleavedDataParser(std::shared_ptr<InterleavedDataHandler> handler)
    : handler_(std::move(handler)) {}

InterleavedDataParser::~InterleavedDataParser() = default;

void InterleavedDataParser::processStreamData(const char* data, std::size_t length,
                                              std::size_t& consumed) {
  consumed = 0;
  if (length == 0)
    return;
  if (!inFrame_) {
    if (data[0] != '$')
      return;
    inFrame_ = true;
    consumed = 1;
  }
  std::size_t n = 0;
  try {
    processNextInterleavedPacket(data + consumed, length - consumed, n);
  } catch (...) {
    consumed += n;
    throw;
  }
  consumed += n;
}

void InterleavedDataParser::processNextInterleavedPacket(const char* data, std::size_t length,
                                                         std::size_t& consumed) {
  consumed = 0;
  while (frameProgress_ < 3) {
    if (consumed == length)
      return;
    frameHeader_[frameProgress_++] = static_cast<std::uint8_t>(data[consumed++]);
  }
  const std::size_t frame_length = (std::size_t{frameHeader_[1]} << 8) | frameHeader_[2];
  if (frameProgress_ == 3)
    payload_.resize(frame_length);
  const std::size_t have = frameProgress_ - 3;
  const std::size_t n = std::min(frame_length - have, length - consumed);
  std::copy_n(data + consumed, n, payload_.begin() + static_cast<std::ptrdiff_t>(have));
  frameProgress_ += n;
  consumed += n;
  if (frameProgress_ - 3 < frame_length)
    return;
  inFrame_ = false;
  frameProgress_ = 0;
  handler_->handleInterleavedDataPacket(frameHeader_[0], payload_.data(),
                                        static_cast<int>(frame_length));
}

}  // namespace vmark::rtsp
