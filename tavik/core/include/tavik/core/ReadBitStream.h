#pragma once

#include <cstdint>

namespace tavik::core {

// Reads fields of 0 to 25 bits, most significant bit first, out of a caller's
// byte buffer. Bytes are loaded only when needed, so reading never touches a
// byte beyond the last bit asked for.
//
// Preconditions (asserted): nbits <= 25 and the bits read so far plus nbits do
// not exceed the data's size. The data is not owned and must outlive the
// stream. One owner; not thread-safe.
class ReadBitStream {
 public:
  ReadBitStream(unsigned char* data, unsigned buffer_len_bits);
  ~ReadBitStream();

  ReadBitStream(const ReadBitStream&) = delete;
  ReadBitStream& operator=(const ReadBitStream&) = delete;

  // The next nbits bits as an unsigned number; the first bit read is the most
  // significant. ReadBits(0) returns 0 and loads nothing.
  std::uint32_t ReadBits(std::uint32_t nbits);

 private:
  const unsigned char* next_;
  std::uint32_t m_bufferLenBits;
  std::uint32_t accumulator_;  // Loaded bits not yet returned, least significant end.
  std::uint32_t m_bitPos;
  std::uint8_t available_;
};

}  // namespace tavik::core
