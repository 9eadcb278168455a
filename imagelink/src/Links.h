#pragma once

// The ids of the chip's links that the two chains are built from, shared by
// the chain and the element table.

#include <cstdint>

namespace imagelink {

inline constexpr uint32_t kCapture = 0x2000003a;
inline constexpr uint32_t kBlanking = 0x20000046;
inline constexpr uint32_t kScaler = 0x20000042;
inline constexpr uint32_t kOsd = 0x2000003d;
inline constexpr uint32_t kSelector = 0x20000020;
inline constexpr uint32_t kJpeg = 0x2000003b;
inline constexpr uint32_t kFramesOutVpss = 0x20000017;
inline constexpr uint32_t kBitsOutVpss = 0x2000001c;
inline constexpr uint32_t kToVideo = 0x20000000;
inline constexpr uint32_t kFromVpss = 0x10000002;
inline constexpr uint32_t kEncoder = 0x10000025;
inline constexpr uint32_t kBitsOutVideo = 0x1000001c;
inline constexpr uint32_t kSelectorIn = 0x10000020;
inline constexpr uint32_t kSelectorOut = 0x10000021;
inline constexpr uint32_t kDecoder = 0x10000027;
inline constexpr uint32_t kFramesOut1 = 0x10000017;
inline constexpr uint32_t kFramesOut2 = 0x10000018;
inline constexpr uint32_t kBitsIn1 = 0x3000001e;
inline constexpr uint32_t kBitsIn2 = 0x3000001f;
inline constexpr uint32_t kFramesIn1 = 0x3000001a;
inline constexpr uint32_t kFramesIn2 = 0x3000001b;

}  // namespace imagelink
