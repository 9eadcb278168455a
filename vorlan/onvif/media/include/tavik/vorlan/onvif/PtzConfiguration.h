#pragma once

#include <string>

namespace tavik::vorlan::onvif {

// The camera's one PTZ configuration: its token and the profile key that
// references it. Plain constants and checks, safe from any thread.
class PtzConfiguration {
 public:
  // The token of the only PTZ configuration.
  static constexpr const char* kTokenId = "0";
  // The media profile key that holds the PTZ configuration token.
  static constexpr const char* kConfigTokenKey = "PtzConfiguration";

  // True only for kTokenId.
  static bool ValidPtzToken(const std::string& token) { return token == kTokenId; }
};

}  // namespace tavik::vorlan::onvif
