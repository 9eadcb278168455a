#pragma once

#include <cstdint>

namespace tavik::vorlan {

// The media of a stream.
namespace tMedia {
enum Type : int32_t {
  kVideo = 0,
  kAudio = 1,
  kMetadata = 2,
};
}  // namespace tMedia

// Which stream of its media: video 0 is the record stream, 1 the view stream,
// 2 the quick-view stream; audio 0 and 1 are the two audio streams (sharing
// one RTP target), 2 the Castrel audio stream; metadata has only stream 0.
namespace tStream {
enum Type : int32_t {
  kFirst = 0,
  kSecond = 1,
  kThird = 2,
};
}  // namespace tStream

// Step a stream type in place by one, without wrapping or range check (loops
// step past either end to stop); return the operand.
inline tStream::Type& operator++(tStream::Type& type) {
  type = static_cast<tStream::Type>(static_cast<int32_t>(type) + 1);
  return type;
}
inline tStream::Type& operator--(tStream::Type& type) {
  type = static_cast<tStream::Type>(static_cast<int32_t>(type) - 1);
  return type;
}

}  // namespace tavik::vorlan
