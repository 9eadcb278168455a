#pragma once

#include <cstdint>

namespace tavik::core {

// Writes fields of 0 to 25 bits, most significant bit first, into a caller's
// byte buffer. Whole bytes are stored as soon as they are complete; the last 1
// to 7 bits of a stream whose length is not a multiple of 8 stay pending and
// are never stored, so callers write a multiple of 8 bits in total.
//
// Preconditions (asserted): nbits <= 25 and the bits written so far plus nbits
// fit in the buffer's capacity. The buffer is not owned and must outlive the
// stream. One owner; not thread-safe.
class WriteBitStream {
 public:
  WriteBitStream(unsigned char* buffer, unsigned buffer_len_bits);
  ~WriteBitStream();

  WriteBitStream(const WriteBitStream&) = delete;
  WriteBitStream& operator=(const WriteBitStream&) = delete;

  // Appends the low nbits bits of value.
  void WriteBits(std::uint32_t value, std::uint32_t nbits);

 private:
  unsigned char* buffer_;
  std::uint32_t bytes_written_;
  std::uint32_t m_bufferLenBits;
  std::uint32_t m_bitPos;
  std::uint32_t accumulator_;  // Pending bits, aligned to the most significant end.
  std::uint8_t pending_;       // 0 to 7 between calls.
};

}  // namespace tavik::core
