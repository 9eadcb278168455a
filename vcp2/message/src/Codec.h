#pragma once

// Byte-by-byte little-endian access to frame bytes, shared by the frame
// functions and the generated class codecs. Offsets are frame byte offsets.

#include <cstddef>
#include <cstdint>

#include "vcp2/message/vcp2_frame.h"

namespace vcp2::codec {

inline std::uint8_t* Bytes(vcp2_message* message) {
  return reinterpret_cast<std::uint8_t*>(message);
}
inline const std::uint8_t* Bytes(const vcp2_message* message) {
  return reinterpret_cast<const std::uint8_t*>(message);
}

inline void Put8(std::uint8_t* b, std::size_t at, std::uint8_t value) {
  b[at] = value;
}
inline void Put16(std::uint8_t* b, std::size_t at, std::uint16_t value) {
  b[at] = static_cast<std::uint8_t>(value);
  b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void Put32(std::uint8_t* b, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}
inline void PutVersion(std::uint8_t* b, std::size_t at, vcp2_version value) {
  b[at] = value.major;
  b[at + 1] = value.minor;
}

inline std::uint8_t Get8(const std::uint8_t* b, std::size_t at) {
  return b[at];
}
inline std::uint16_t Get16(const std::uint8_t* b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* b, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  }
  return value;
}
inline vcp2_version GetVersion(const std::uint8_t* b, std::size_t at) {
  return vcp2_version{b[at], b[at + 1]};
}

// Arrays of integer elements; a NULL array writes zeros (reads nothing).
template <typename T>
void PutArray(std::uint8_t* b, std::size_t at, const T* values, std::size_t count) {
  if (values == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (sizeof(T) == 1) {
      Put8(b, at + i, static_cast<std::uint8_t>(values[i]));
    } else if constexpr (sizeof(T) == 2) {
      Put16(b, at + 2 * i, static_cast<std::uint16_t>(values[i]));
    } else {
      Put32(b, at + 4 * i, static_cast<std::uint32_t>(values[i]));
    }
  }
}
template <typename T>
void GetArray(const std::uint8_t* b, std::size_t at, T* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (sizeof(T) == 1) {
      values[i] = static_cast<T>(Get8(b, at + i));
    } else if constexpr (sizeof(T) == 2) {
      values[i] = static_cast<T>(Get16(b, at + 2 * i));
    } else {
      values[i] = static_cast<T>(Get32(b, at + 4 * i));
    }
  }
}

}  // namespace vcp2::codec
