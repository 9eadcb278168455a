#include "tavik/crypto/GCryptBlockCipher.h"

#include <gcrypt.h>

#include "tavik/crypto/CryptoException.h"

namespace tavik::crypto {

GCryptBlockCipher::GCryptBlockCipher(int algorithm, CipherMode mode)
    : mode_(mode), algorithm_(algorithm) {
  gcry_error_t err = gcry_cipher_open(&handle_, algorithm, GCRY_CIPHER_MODE_CBC, 0);
  if (err != 0) {
    throw GCryptException(err);
  }
}

GCryptBlockCipher::GCryptBlockCipher(int algorithm, CipherMode mode, const SymmetricKey& key)
    : GCryptBlockCipher(algorithm, mode) {
  // The delegating constructor has finished, so a failure here still closes
  // the handle through the destructor.
  SetKey(key);
}

GCryptBlockCipher::~GCryptBlockCipher() {
  gcry_cipher_close(handle_);
}

const char* GCryptBlockCipher::GetAlgorithmName() const {
  return gcry_cipher_algo_name(algorithm_);
}

void GCryptBlockCipher::Reset() {
  gcry_cipher_reset(handle_);
}

void GCryptBlockCipher::Reset(CipherMode mode) {
  mode_ = mode;
  Reset();
}

void GCryptBlockCipher::Reset(CipherMode mode, const SymmetricKey& key) {
  mode_ = mode;
  SetKey(key);
  Reset();
}

UINT32 GCryptBlockCipher::GetBlockSize() {
  size_t length = 0;
  gcry_cipher_algo_info(algorithm_, GCRYCTL_GET_BLKLEN, nullptr, &length);
  return static_cast<UINT32>(length);
}

void GCryptBlockCipher::SetKey(const SymmetricKey& key) {
  const _bigint_t& bytes = key.GetKey();
  gcry_error_t err = gcry_cipher_setkey(handle_, bytes.data, bytes.length);
  if (err != 0) {
    throw GCryptException(err);
  }
}

UINT32 GCryptBlockCipher::ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out,
                                       UINT32 out_length) {
  if (in == nullptr) {
    throw CryptoException("null input buffer");
  }
  if (out == nullptr) {
    throw CryptoException("null output buffer");
  }
  UINT32 block = GetBlockSize();
  if (in_length != block) {
    throw CryptoException("illegal input length");
  }
  if (out_length < block) {
    throw CryptoException("illegal output length");
  }
  gcry_error_t err;
  if (mode_ == kEncrypt) {
    err = gcry_cipher_encrypt(handle_, out, block, in, block);
  } else if (mode_ == kDecrypt) {
    err = gcry_cipher_decrypt(handle_, out, block, in, block);
  } else {
    throw CryptoException("unknown mode");
  }
  if (err != 0) {
    throw GCryptException(err);
  }
  return block;
}

}  // namespace tavik::crypto
