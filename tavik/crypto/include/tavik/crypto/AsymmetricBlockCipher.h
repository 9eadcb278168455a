#pragma once

#include "tavik/crypto/AsymmetricKey.h"
#include "tavik/crypto/BlockCipher.h"

namespace tavik::crypto {

class AsymmetricBlockCipher : public BlockCipher {
 public:
  using BlockCipher::Reset;
  virtual void SetKey(const AsymmetricKey& key) = 0;
  virtual void Reset(CipherMode mode, const AsymmetricKey& key) = 0;
};

// Public-key cipher over libgcrypt S-expressions with a copy of its key.
// kEncrypt applies the raw public operation, kDecrypt the raw private one.
class GCryptPubKeyCipher : public AsymmetricBlockCipher {
 public:
  explicit GCryptPubKeyCipher(CipherMode mode) : mode_(mode) {}
  GCryptPubKeyCipher(CipherMode mode, const AsymmetricKey& key) : mode_(mode), key_(key) {}
  GCryptPubKeyCipher(const GCryptPubKeyCipher&) = default;
  GCryptPubKeyCipher& operator=(const GCryptPubKeyCipher&) = default;

  CipherMode GetMode() const override { return mode_; }
  void SetKey(const AsymmetricKey& key) override { key_ = key; }
  void Reset() override {}
  void Reset(CipherMode mode) override { mode_ = mode; }
  void Reset(CipherMode mode, const AsymmetricKey& key) override {
    key_ = key;
    mode_ = mode;
  }
  UINT32 ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out, UINT32 out_length) override;

  // Prints the result into out in libgcrypt's default text form; 0 when it
  // does not fit.
  virtual UINT32 ExtractCipherText(gcry_sexp* const& sexp, UINT8* out, UINT32 length);
  // Parses the bytes as an S-expression; the caller owns the result.
  virtual gcry_sexp* CreateCipherText(const UINT8* in, UINT32 length);

 private:
  CipherMode mode_;
  AsymmetricKey key_;
};

// Raw RSA: the output of kEncrypt and the input of kDecrypt are the bytes of
// the big-endian number.
class RSA : public GCryptPubKeyCipher {
 public:
  explicit RSA(CipherMode mode) : GCryptPubKeyCipher(mode) {}
  RSA(CipherMode mode, const RSAKey& key) : GCryptPubKeyCipher(mode, key) {}
  RSA(const RSA&) = delete;
  RSA& operator=(const RSA&) = delete;

  const char* GetAlgorithmName() const override { return "RSA"; }
  // CryptoException "can not find encrypted output", or "not enough room in
  // output buffer" unless the result is strictly shorter than length.
  UINT32 ExtractCipherText(gcry_sexp* const& sexp, UINT8* out, UINT32 length) override;
  gcry_sexp* CreateCipherText(const UINT8* in, UINT32 length) override;
};

// Public-key cipher on numbers in libgcrypt's standard format, for any
// public-key algorithm libgcrypt offers by number (1 is RSA). Holds a copy of
// the key given to SetKey; ProcessBlock without a key throws CryptoException
// "invalid sexp: no key found".
class GCryptAsymCipher : public AsymmetricBlockCipher {
 public:
  // GCryptException when libgcrypt does not offer the algorithm.
  GCryptAsymCipher(int algorithm, CipherMode mode);
  GCryptAsymCipher(int algorithm, CipherMode mode, const AsymmetricKey& key);
  GCryptAsymCipher(const GCryptAsymCipher&) = delete;
  GCryptAsymCipher& operator=(const GCryptAsymCipher&) = delete;

  const char* GetAlgorithmName() const override;
  CipherMode GetMode() const override { return mode_; }
  void Reset() override {}
  void Reset(CipherMode mode) override { mode_ = mode; }
  // Errors of SetKey are swallowed.
  void Reset(CipherMode mode, const AsymmetricKey& key) override;
  void SetKey(const AsymmetricKey& key) override { key_ = key; }
  UINT32 ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out, UINT32 out_length) override;

 private:
  CipherMode mode_;
  AsymmetricKey key_;
  int algorithm_;
};

}  // namespace tavik::crypto
