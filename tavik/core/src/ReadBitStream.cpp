#include "tavik/core/ReadBitStream.h"

#include <cassert>

namespace tavik::core {

ReadBitStream::ReadBitStream(unsigned char* data, unsigned buffer_len_bits)
    : next_(data), m_bufferLenBits(buffer_len_bits), accumulator_(0), m_bitPos(0), available_(0) {}

ReadBitStream::~ReadBitStream() {
  next_ = nullptr;
}

std::uint32_t ReadBitStream::ReadBits(std::uint32_t nbits) {
  assert(25 >= nbits);
  assert(m_bufferLenBits >= (m_bitPos + nbits));
  m_bitPos += nbits;
  // Before each load fewer than nbits <= 25 bits are held, so the shift by 8
  // never loses a bit.
  while (available_ < nbits) {
    accumulator_ = (accumulator_ << 8) | *next_++;
    available_ = static_cast<std::uint8_t>(available_ + 8);
  }
  available_ = static_cast<std::uint8_t>(available_ - nbits);
  const std::uint32_t result = accumulator_ >> available_;
  accumulator_ &= (1u << available_) - 1u;
  return result;
}

}  // namespace tavik::core
