#pragma once

namespace tavik::vorlan {

// The stream URIs of the device that the media services hand out.
class StreamUriManager {
 public:
  // The RTSP port when the network configuration service cannot be asked.
  static constexpr int kDefaultRtspPort = 554;
};

}  // namespace tavik::vorlan
