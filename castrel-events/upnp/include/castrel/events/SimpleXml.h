#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tavik/crypto/Digest.h"

namespace castrel::events {

// A streaming XML writer that digests (MD5) exactly the bytes it writes:
// the declaration and one line feed, then elements with no white space.
// Element and attribute names are written as given; values escaped.
//
// One owner.
class SimpleXml {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  SimpleXml();

  void Start(const std::string& name);
  void Start(const std::string& name, const std::pair<std::string, std::string>& attribute);
  void Start(const std::string& name, const Attributes& attributes);
  // Closes the innermost open element; nothing when none is open.
  void End();
  void Write(const std::string& name, const std::string& value);
  // Write when the value is not empty.
  void WriteOptional(const std::string& name, const std::string& value);
  // "&quot;", "&amp;", "&apos;", "&lt;", "&gt;"; bytes below 32 and from 128
  // as "&#<decimal>;" each.
  static std::string Encode(const std::string& text);
  const std::string& GetXml() const { return text_; }
  // The digest of everything written, as 32 lower-case hexadecimal digits.
  std::string GetMd5Sum();
  void UpdateStream(const std::string& text);

 private:
  std::string text_;
  tavik::crypto::MD5 md5_;
  std::vector<std::string> open_;
};

}  // namespace castrel::events
