#pragma once

// Frames written as byte lists, so that tests compare wire bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vcp2/message/vcp2_frame.h"

namespace vcp2::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FrameBytes(const vcp2_message& frame) {
  Bytes bytes(sizeof frame);
  std::memcpy(bytes.data(), &frame, sizeof frame);
  return bytes;
}

// The payload bytes (frame bytes 10 to 31).
inline Bytes PayloadBytes(const vcp2_message& frame) {
  const Bytes all = FrameBytes(frame);
  return Bytes(all.begin() + 10, all.end());
}

// A frame whose first bytes are the given ones and whose other bytes are zero.
inline vcp2_message FrameOf(const Bytes& head) {
  vcp2_message frame;
  std::memset(&frame, 0, sizeof frame);
  std::memcpy(&frame, head.data(), head.size() < sizeof frame ? head.size() : sizeof frame);
  return frame;
}

// The given bytes followed by zeros up to the length.
inline Bytes Padded(Bytes bytes, std::size_t length) {
  bytes.resize(length, 0);
  return bytes;
}

// a followed by b. (A loop: GCC 12 warns wrongly on vector range inserts of
// constant-sized lists.)
inline Bytes Concat(Bytes a, const Bytes& b) {
  for (std::uint8_t byte : b) {
    a.push_back(byte);
  }
  return a;
}

// A frame of 0xEE bytes, so that a builder's zeroing shows.
inline vcp2_message Dirty() {
  vcp2_message frame;
  std::memset(&frame, 0xEE, sizeof frame);
  return frame;
}

}  // namespace vcp2::test
