#include "tavik/core/WriteBitStream.h"

#include <cassert>

namespace tavik::core {

WriteBitStream::WriteBitStream(unsigned char* buffer, unsigned buffer_len_bits)
    : buffer_(buffer),
      bytes_written_(0),
      m_bufferLenBits(buffer_len_bits),
      m_bitPos(0),
      accumulator_(0),
      pending_(0) {}

WriteBitStream::~WriteBitStream() {
  buffer_ = nullptr;
}

void WriteBitStream::WriteBits(std::uint32_t value, std::uint32_t nbits) {
  assert(25 >= nbits);
  assert(m_bufferLenBits >= (m_bitPos + nbits));
  m_bitPos += nbits;
  if (nbits == 0) {
    return;  // Shifting by 32 below would be undefined.
  }
  std::uint32_t n = pending_ + nbits;
  const std::uint32_t field = value & ((1u << nbits) - 1u);
  accumulator_ |= field << (32 - n);
  while (n >= 8) {
    buffer_[bytes_written_++] = static_cast<unsigned char>(accumulator_ >> 24);
    accumulator_ <<= 8;
    n -= 8;
  }
  pending_ = static_cast<std::uint8_t>(n);
}

}  // namespace tavik::core
