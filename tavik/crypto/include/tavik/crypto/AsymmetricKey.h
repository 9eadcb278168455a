#pragma once

#include <string>

#include "tavik/crypto/Types.h"

struct gcry_sexp;

namespace tavik::crypto {

// A public or private key held as a libgcrypt S-expression that the object
// owns (null for an empty key). Copies look the key list up again in the
// source. ToString never prints key material.
class AsymmetricKey {
 public:
  AsymmetricKey() = default;
  // As operator= from an S-expression; the argument stays the caller's.
  explicit AsymmetricKey(gcry_sexp* const& sexp);
  // Keeps the sub-list that starts with token; CryptoException "token not
  // found" when there is none.
  AsymmetricKey(gcry_sexp* const& sexp, const char* token);
  // Throws CryptoException "invalid sexp: no key found" for an empty source.
  AsymmetricKey(const AsymmetricKey& other);
  virtual ~AsymmetricKey();

  // Keeps the "private-key" list, else the "public-key" list; CryptoException
  // "invalid sexp: no key found" when neither exists (also for null). On
  // failure the key keeps what it held.
  AsymmetricKey& operator=(gcry_sexp* const& sexp);
  AsymmetricKey& operator=(const AsymmetricKey& other);

  // Equal when both are empty or both print to the same canonical text.
  bool operator==(const AsymmetricKey& other) const;
  bool operator==(gcry_sexp* const& sexp) const;
  bool operator!=(const AsymmetricKey& other) const { return !(*this == other); }

  gcry_sexp*& Raw() { return sexp_; }
  gcry_sexp* const& Raw() const { return sexp_; }

  virtual std::string ToString() const;
  virtual std::string ToString(char const* name) const;

 private:
  gcry_sexp* sexp_ = nullptr;
};

// An RSA key with a pass-phrase-protected storage form for private keys.
class RSAKey : public AsymmetricKey {
 public:
  RSAKey() = default;
  explicit RSAKey(gcry_sexp* const& sexp) : AsymmetricKey(sexp) {}
  RSAKey(gcry_sexp* const& sexp, const char* token) : AsymmetricKey(sexp, token) {}
  // A public key from the modulus n and the public exponent e.
  RSAKey(const _bigint_t& n, const _bigint_t& e);
  // A key recovered from its protected form (see GetPrivateKey) with the pass
  // phrase. CryptoException "Bad private key size" or "Bad private key version",
  // GCryptException when the recovered text does not parse.
  RSAKey(const _bigint_t& protected_key, const std::string& pass_phrase);
  RSAKey(const RSAKey& other);
  RSAKey& operator=(const RSAKey& other);
  ~RSAKey() override;

  std::string ToString() const override;
  using AsymmetricKey::ToString;

  // CryptoException "no E value found in public key" / "no N value ...".
  virtual const _bigint_t& GetPublicKeyEvalue() const;
  virtual const _bigint_t& GetPublicKeyNvalue() const;
  // The key protected with the pass phrase: "V100", four nonce bytes, the
  // text length L (big-endian, NUL included), the text, filling to a multiple
  // of 16; encrypted with AES-256-CBC under CreateSymmetricKey(pass_phrase),
  // each plain block first XORed with the last byte of the previous
  // ciphertext block.
  virtual _bigint_t GetPrivateKey(const std::string& pass_phrase) const;

  // The bytes of the first element whose name starts with name[0] ("n", "e",
  // "d", "p", "q", "u"); empty when there is none.
  _bigint_t GetPrivateKeyValue(char const* name) const;
  // SHA-256 of m || m where m is MD5 of p || p: 32 bytes.
  _bigint_t CreateSymmetricKey(const std::string& pass_phrase) const;

 private:
  mutable _bigint_t e_;
  mutable _bigint_t n_;
};

template <class T>
struct tKeyPair {
  // From a key generation result; CryptoException "token not found" when a
  // part is missing.
  explicit tKeyPair(gcry_sexp* const& sexp)
      : publicKey(sexp, "public-key"), privateKey(sexp, "private-key") {}
  T publicKey;
  T privateKey;
};

class RSAKeyFactory {
 public:
  RSAKeyFactory() = delete;
  // A new key pair of the given size in bits, public exponent 65537.
  static tKeyPair<RSAKey> GenerateUsingSexp(UINT32 bits);
  // Same result over the public-key interface with the exponent named.
  static tKeyPair<RSAKey> GenerateUsingACData(UINT32 bits);
};

}  // namespace tavik::crypto
