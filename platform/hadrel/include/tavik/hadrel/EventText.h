#pragma once

#include <string>

namespace tavik::hadrel {

// Keys and values of an event block live on one line each, so the event
// client carries the three bytes that would break a line in escaped form:
// "%" as "%25", carriage return as "%0D" and line feed as "%0A". Every other
// byte goes unchanged, so a block written by hand (a shell's printf) reads the
// same through the client as through any other reader.

// The text with "%", CR and LF escaped; the result holds no CR or LF.
std::string EscapeEventText(const std::string& text);

// Turns every "%" followed by two hex digits (either case) into that byte. A
// "%" not followed by two hex digits stays as it stands. Reverses
// EscapeEventText for every text.
std::string UnescapeEventText(const std::string& text);

}  // namespace tavik::hadrel
