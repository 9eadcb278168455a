#pragma once

#include <openssl/types.h>

#include <string>

#include "tavik/vorlan/imp/CertificateUtil.h"

namespace tavik::vorlan::imp {

// A key pair of the certificate store: its id, alias, state and the OpenSSL
// key (private, or public only) with its modulus (RSA n, DSA public value).
//
// Not thread-safe: used under the store's key lock. Never throws; failures
// end in the Corrupt state. The store reads the fields directly.
class KeyInfo {
 public:
  // A key found on disk or generated again: Generating, RSA, private.
  explicit KeyInfo(const std::string& id);
  // A key about to be generated.
  KeyInfo(const std::string& id, bool is_rsa, const std::string& alias, unsigned length);
  ~KeyInfo();
  KeyInfo(const KeyInfo&) = delete;
  KeyInfo& operator=(const KeyInfo&) = delete;

  // Loads key material: from `pkey` (the caller keeps its reference), which
  // is then written to `file_name` (replaced atomically, mode 0600), or,
  // when `pkey` is null, from the PEM private or public key in `file_name`.
  // Afterwards `_state` is Ok or Corrupt.
  void SetValues(EVP_PKEY* pkey, const std::string& file_name);
  // Corrupt, length 0, no modulus and no key object.
  void SetCorrupt();
  // Only an Ok key with a modulus equals a non-null number.
  bool EqualModulus(const BIGNUM* other) const;
  bool EqualModulus(const KeyInfo& other) const;
  // The key object with one more reference (the caller frees it), or null.
  EVP_PKEY* GetPKey() const;
  // The modulus as hexadecimal text for an Ok key, else empty.
  std::string GetModulus() const;
  // One line for diagnostics; the key text is the public part only.
  std::string Dump() const;

  std::string _id;
  std::string _alias;
  CertificateUtil::KeyState _state = CertificateUtil::Generating;
  BIGNUM* _modulus = nullptr;  // owned
  unsigned _length = 0;
  EVP_PKEY* _pkey = nullptr;  // one reference owned
  bool _isRsa = true;
  bool _isPrivate = true;
};

}  // namespace tavik::vorlan::imp
