#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vmark/trackvault/Errors.h"

// Byte images and descriptor reads shared by the record and block encodings.
// Integers are stored as they lie in memory: little-endian on every machine
// the store runs on.
namespace vmark::trackvault::detail {

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}

inline std::uint32_t GetU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::string ErrnoText() {
  return std::strerror(errno);
}

// Takes `n` bytes from a read budget; a record that runs past it is damaged.
inline void Spend(std::uint32_t& budget, std::uint32_t n) {
  if (n > budget)
    throw corrupt_data_error("Corrupt data");
  budget -= n;
}

// Reads exactly `n` bytes; a short read (also at the end of the file) throws
// "read error: " with the text of errno, whatever it holds.
inline void ReadFully(int fd, void* out, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, p + done, n - done);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      throw std::runtime_error("read error: " + ErrnoText());
    done += static_cast<std::size_t>(r);
  }
}

inline std::uint32_t ReadU32(int fd) {
  std::uint8_t b[4];
  ReadFully(fd, b, 4);
  return GetU32(b);
}

}  // namespace vmark::trackvault::detail
