#pragma once

#include <string>

namespace tavik::core {

// Base64 (standard alphabet with '+' and '/', '=' fill, no line breaks) over
// byte strings. Static operations only; any thread.
class Base64 {
 public:
  static std::string Encode(const void* data, unsigned size);
  static std::string Encode(const std::string& bytes);
  // Decodes `text` and stores at most `out_size` of the decoded bytes in
  // `out`; returns the number stored. Text outside the alphabet decodes as the
  // utility library does (no error).
  static unsigned Decode(const std::string& text, void* out, unsigned out_size);
  static std::string Decode(const std::string& text);
};

}  // namespace tavik::core
