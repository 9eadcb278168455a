#include "tavik/vorlan/onvif/MediaHelper.h"

namespace tavik::vorlan::onvif {

tStream::Type MediaHelper::GetStreamTypeFromVideoToken(const std::string& token) {
  if (token == "0")
    return tStream::kFirst;
  if (token == "1")
    return tStream::kSecond;
  return static_cast<tStream::Type>(-1);
}

std::string MediaHelper::GetVideoTokenFromStreamType(tStream::Type type) {
  switch (type) {
    case tStream::kFirst:
      return "0";
    case tStream::kSecond:
      return "1";
    default:
      return "";
  }
}

bool MediaHelper::ValidVideoSource(const std::string& token) {
  return token == "0";
}

bool MediaHelper::ValidAudioSource(const std::string& token) {
  return token == "0";
}

bool MediaHelper::ValidAudioEncoder(const std::string& token) {
  return token == "0";
}

bool MediaHelper::ValidVideoEncoder(const std::string& token) {
  return token == "0" || token == "1";
}

}  // namespace tavik::vorlan::onvif
