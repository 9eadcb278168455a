#include "tavik/vorlan/AudioStreamHelpers.h"

#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/imp/RtpImp.h"

namespace tavik::vorlan {

void SetRtpAudioEnabledForAudioStreams(bool enabled) {
  imp::RtpImp* rtp = imp::RtpImp::Get();
  rtp->SetAudioEnabled(tStream::kFirst, enabled);
  rtp->SetAudioEnabled(tStream::kThird, enabled);
}

bool IsNameInList(const char* const* list, const std::string& text) {
  for (const char* const* entry = list; entry != nullptr && *entry != nullptr; ++entry) {
    if (text == *entry)
      return true;
  }
  return false;
}

std::string AudioSourceIdToName(int id) {
  switch (id) {
    case 0:
      return "NATIVE_LINEIN";
    case 1:
      return "NATIVE_MIC";
    default:
      throw ClientFaultException("Invalid audio source id");
  }
}

}  // namespace tavik::vorlan
