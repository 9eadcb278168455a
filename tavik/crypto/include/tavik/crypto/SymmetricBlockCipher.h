#pragma once

#include "tavik/crypto/BlockCipher.h"
#include "tavik/crypto/SymmetricKey.h"

namespace tavik::crypto {

class SymmetricBlockCipher : public BlockCipher {
 public:
  using BlockCipher::Reset;
  virtual UINT32 GetBlockSize() = 0;
  virtual void SetKey(const SymmetricKey& key) = 0;
  virtual void Reset(CipherMode mode, const SymmetricKey& key) = 0;
};

}  // namespace tavik::crypto
