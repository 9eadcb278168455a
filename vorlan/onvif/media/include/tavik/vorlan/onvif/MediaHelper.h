#pragma once

#include <string>

#include "tavik/vorlan/StreamTypes.h"

namespace tavik::vorlan::onvif {

// The media service's way to the camera's stream configuration. So far its
// configuration tokens: video source (configuration) "0", video encoder
// configurations "0" (primary stream, stream type 0) and "1" (secondary
// stream, stream type 1), audio source (configuration) "0" and audio encoder
// configuration "0". The checks compare whole texts ("00" is no token).
//
// Static and stateless: safe from any thread.
class MediaHelper {
 public:
  // 0 for "0", 1 for "1", -1 for any other text (the empty one too).
  static tStream::Type GetStreamTypeFromVideoToken(const std::string& token);
  // "0" for stream type 0, "1" for 1, the empty text for any other type.
  static std::string GetVideoTokenFromStreamType(tStream::Type type);
  static bool ValidVideoSource(const std::string& token);
  static bool ValidAudioSource(const std::string& token);
  static bool ValidAudioEncoder(const std::string& token);
  // True for "0" and "1".
  static bool ValidVideoEncoder(const std::string& token);
};

}  // namespace tavik::vorlan::onvif
