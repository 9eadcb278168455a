#pragma once

#include <string>

namespace tavik::vorlan {

// Turns the RTP audio of audio streams 0 and 2 on or off together (the audio
// line in counts as on only when both are). Both are tried whatever the
// first gives; failures are logged by RtpImp. RtpImp::Get's exceptions pass
// out before anything changes.
void SetRtpAudioEnabledForAudioStreams(bool enabled);

// Whether `text` equals one entry of the null-terminated `list` exactly.
bool IsNameInList(const char* const* list, const std::string& text);

// "NATIVE_LINEIN" for 0, "NATIVE_MIC" for 1; ClientFaultException "Invalid
// audio source id" otherwise.
std::string AudioSourceIdToName(int id);

}  // namespace tavik::vorlan
