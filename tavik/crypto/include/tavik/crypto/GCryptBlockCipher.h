#pragma once

#include "tavik/crypto/SymmetricBlockCipher.h"

struct gcry_cipher_handle;

namespace tavik::crypto {

// A block cipher in CBC mode over a libgcrypt handle that the object owns.
// The chaining value starts at all zeros and runs across ProcessBlock calls
// until Reset. Not copyable; used by one thread at a time.
class GCryptBlockCipher : public SymmetricBlockCipher {
 public:
  // Throw GCryptException when libgcrypt refuses the algorithm or the key.
  GCryptBlockCipher(int algorithm, CipherMode mode);
  GCryptBlockCipher(int algorithm, CipherMode mode, const SymmetricKey& key);
  GCryptBlockCipher(const GCryptBlockCipher&) = delete;
  GCryptBlockCipher& operator=(const GCryptBlockCipher&) = delete;
  ~GCryptBlockCipher() override;

  const char* GetAlgorithmName() const override;
  CipherMode GetMode() const override { return mode_; }
  // Keeps the key; the chaining value returns to all zeros.
  void Reset() override;
  void Reset(CipherMode mode) override;
  void Reset(CipherMode mode, const SymmetricKey& key) override;
  // Exactly one block in, at least one block of room out; returns the block
  // size. Throws CryptoException "null input buffer", "null output buffer",
  // "illegal input length", "illegal output length" or "unknown mode".
  UINT32 ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out, UINT32 out_length) override;
  UINT32 GetBlockSize() override;
  // Does not reset the chaining value.
  void SetKey(const SymmetricKey& key) override;

  int GetAlgorithmID() const { return algorithm_; }

 private:
  CipherMode mode_;
  int algorithm_;
  gcry_cipher_handle* handle_ = nullptr;
};

#define TAVIK_CRYPTO_CIPHER(Name, id)                                                    \
  class Name : public GCryptBlockCipher {                                                \
   public:                                                                               \
    explicit Name(CipherMode mode) : GCryptBlockCipher(id, mode) {}                      \
    Name(CipherMode mode, const SymmetricKey& key) : GCryptBlockCipher(id, mode, key) {} \
  };

// AES-128/192/256 by key length; block 16.
TAVIK_CRYPTO_CIPHER(AES, 7)
// Single DES, 8-byte key; block 8.
TAVIK_CRYPTO_CIPHER(DES, 302)
// Triple DES (EDE), 24-byte key; block 8.
TAVIK_CRYPTO_CIPHER(DES3, 2)
TAVIK_CRYPTO_CIPHER(Blowfish, 4)
// libgcrypt's 256-bit Twofish; block 16.
TAVIK_CRYPTO_CIPHER(Twofish, 10)

#undef TAVIK_CRYPTO_CIPHER

}  // namespace tavik::crypto
