#pragma once

#include "tavik/crypto/Types.h"

namespace tavik::crypto {

// A cipher that transforms one block per call; the caller walks its data
// block by block.
class BlockCipher {
 public:
  enum CipherMode {
    kEncrypt = 0x434E456B,
    kDecrypt = 0x4345446B,
  };

  virtual ~BlockCipher() = default;
  virtual const char* GetAlgorithmName() const = 0;
  virtual CipherMode GetMode() const = 0;
  virtual void Reset() = 0;
  virtual void Reset(CipherMode mode) = 0;
  // Returns the number of bytes written to out.
  virtual UINT32 ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out, UINT32 out_length) = 0;
};

}  // namespace tavik::crypto
