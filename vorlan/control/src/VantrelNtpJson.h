#pragma once

#include <string>

namespace tavik::vorlan {

// The networking service's texts of the VantrelConfiguration service's NTP
// server (compact JSON, members in the order that service expects).

// Only "[NTP]Enabled" false for a null or empty address; otherwise NTP on,
// from the one manual server (escaped as a JSON string) and from nowhere else.
std::string VantrelNtpSetRequest(const char* ntpAddress);
// The manual NTP server of a "Get" answer: empty unless "[NTP]Enabled" and
// "[NTP/Manual]Enabled" are both true and "[NTP/Manual]Servers" holds one.
// Throws json::Exception for an answer that is no object, or whose members
// it reads are missing or of another kind.
std::string VantrelNtpAddressFromAnswer(const std::string& answer);
// Whether a "Set" answer is an object whose "success" is the boolean true.
bool VantrelSetSucceeded(const std::string& answer);

}  // namespace tavik::vorlan
