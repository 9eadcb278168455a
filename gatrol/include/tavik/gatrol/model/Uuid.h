#pragma once

#include <string>

namespace tavik::gatrol::model {

// A 16-byte identifier, the name of a permission. Bytes are held in the order
// in which the text forms print them. Plain value.
class _uuid_t {
 public:
  // Text forms of ToString.
  static constexpr int kBraced = 1;
  static constexpr int kDashed = 2;
  static constexpr int kPlain = 3;

  // 16 random bytes when `random` is true, all zero otherwise.
  explicit _uuid_t(bool random = false);
  // The braced form "{8-4-4-4-12}", the same without braces, or 32 digits,
  // tried in that order, digits of either case. Any other text gives the
  // all-zero identifier; nothing is thrown.
  explicit _uuid_t(const std::string& text);

  // Lower-case digits: kDashed and kPlain as named, every other value braced.
  std::string ToString(int format = kBraced) const;
  const unsigned char* Bytes() const { return bytes_; }
  bool IsZero() const;

  // Byte-wise comparison of the 16 bytes.
  bool operator<(const _uuid_t& other) const;
  bool operator==(const _uuid_t& other) const;

 private:
  unsigned char bytes_[16];
};

}  // namespace tavik::gatrol::model
