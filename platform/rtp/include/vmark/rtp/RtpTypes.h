#pragma once

#include <cstdint>

namespace vmark::rtp {

// An RTP payload type (0..127): static ones of the audio/video profile or a
// dynamic one (96 upward).
using RtpPayloadType = unsigned int;

// The payload type that the JPEG payload format has in the audio/video profile.
inline constexpr RtpPayloadType kJpegPayloadType = 26;

}  // namespace vmark::rtp
