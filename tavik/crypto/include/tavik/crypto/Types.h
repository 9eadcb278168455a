#pragma once

#include <cstdint>
#include <string>

namespace tavik::crypto {

using UINT8 = std::uint8_t;
using UINT32 = std::uint32_t;

// An owned byte string carrying keys and key material; printed as upper-case
// hexadecimal.
class _bigint_t {
 public:
  _bigint_t() = default;
  // Copies the bytes; a null pointer gives the empty value whatever the length.
  _bigint_t(const UINT8* data, UINT32 length);
  // From hexadecimal text (either case): length/2 bytes, a final odd digit dropped.
  explicit _bigint_t(const char* hex);
  _bigint_t(const _bigint_t& other);
  _bigint_t& operator=(const _bigint_t& other);
  // The bytes are wiped before they are freed: values carry secret key material.
  virtual ~_bigint_t();

  void swap(_bigint_t& other) noexcept;
  bool operator==(const _bigint_t& other) const;

  // Upper-case hexadecimal, two digits per byte; empty for the empty value.
  std::string ToString() const;

  UINT32 length = 0;
  UINT8* data = nullptr;
};

using bigint_t = _bigint_t;

}  // namespace tavik::crypto
