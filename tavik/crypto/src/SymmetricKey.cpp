#include "tavik/crypto/SymmetricKey.h"

#include <gcrypt.h>

#include <vector>

namespace tavik::crypto {

std::string SymmetricKey::ToString() const {
  if (key_.length == 0) {
    return "{SymmetricKey:}";
  }
  return "{SymmetricKey:" + std::to_string(static_cast<unsigned long>(key_.length) * 8) + " bits}";
}

SymmetricKey SymmetricKey::Generate(UINT32 bits) {
  UINT32 length = bits / 8;
  if (length == 0) {
    return SymmetricKey();
  }
  std::vector<UINT8> bytes(length);
  gcry_randomize(bytes.data(), length, GCRY_STRONG_RANDOM);
  SymmetricKey key(bytes.data(), length);
  explicit_bzero(bytes.data(), length);
  return key;
}

}  // namespace tavik::crypto
