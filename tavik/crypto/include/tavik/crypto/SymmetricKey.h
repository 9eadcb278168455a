#pragma once

#include <string>

#include "tavik/crypto/Types.h"

namespace tavik::crypto {

// The bytes of a secret key.
class SymmetricKey {
 public:
  SymmetricKey() = default;
  explicit SymmetricKey(const _bigint_t& key) : key_(key) {}
  // A null pointer gives the empty key whatever the length.
  SymmetricKey(const UINT8* data, UINT32 length) : key_(data, length) {}
  SymmetricKey(const SymmetricKey&) = default;
  SymmetricKey& operator=(const SymmetricKey&) = default;
  virtual ~SymmetricKey() = default;

  bool operator==(const SymmetricKey& other) const { return key_ == other.key_; }

  virtual const _bigint_t& GetKey() const { return key_; }
  // "{SymmetricKey:" + the key size in bits + " bits}" ("{SymmetricKey:}" when
  // empty). The key bytes themselves are never printed.
  virtual std::string ToString() const;

  // A key of bits/8 bytes from libgcrypt's strong random generator.
  static SymmetricKey Generate(UINT32 bits);

 private:
  _bigint_t key_;
};

}  // namespace tavik::crypto
