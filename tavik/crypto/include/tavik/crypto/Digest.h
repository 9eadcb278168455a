#pragma once

#include <string>

#include "tavik/crypto/Types.h"

struct gcry_md_handle;

namespace tavik::crypto {

// A message digest fed in pieces and finished into a caller's buffer.
class Digest {
 public:
  virtual ~Digest() = default;
  virtual const char* GetAlgorithmName() const = 0;
  virtual UINT32 GetDigestSize() const = 0;
  // Starts a new digest.
  virtual void Reset() = 0;
  virtual void Update(UINT8 byte) = 0;
  // A null pointer or a zero length is ignored.
  virtual void Update(const UINT8* data, UINT32 length) = 0;
  // Writes GetDigestSize() bytes into out and resets. Throws CryptoException
  // "null output buffer" or "invalid buffer length" (length below the digest
  // size), leaving the state unchanged.
  virtual void DoFinal(UINT8* out, UINT32 length) = 0;
};

// Digest over a libgcrypt handle that the object owns. Not copyable.
class GCryptDigest : public Digest {
 public:
  // Throws GCryptException when libgcrypt does not offer the algorithm.
  explicit GCryptDigest(int algorithm);
  GCryptDigest(const GCryptDigest&) = delete;
  GCryptDigest& operator=(const GCryptDigest&) = delete;
  ~GCryptDigest() override;

  const char* GetAlgorithmName() const override;
  UINT32 GetDigestSize() const override;
  void Reset() override;
  void Update(UINT8 byte) override;
  void Update(const UINT8* data, UINT32 length) override;
  void DoFinal(UINT8* out, UINT32 length) override;

  int GetAlgorithmID() const { return algorithm_; }

 private:
  int algorithm_;
  gcry_md_handle* handle_ = nullptr;
};

class MD4 : public GCryptDigest {
 public:
  MD4() : GCryptDigest(301) {}
};
class MD5 : public GCryptDigest {
 public:
  MD5() : GCryptDigest(1) {}
};
class SHA1 : public GCryptDigest {
 public:
  SHA1() : GCryptDigest(2) {}
};
class SHA256 : public GCryptDigest {
 public:
  SHA256() : GCryptDigest(8) {}
};
class SHA384 : public GCryptDigest {
 public:
  SHA384() : GCryptDigest(9) {}
};
class SHA512 : public GCryptDigest {
 public:
  SHA512() : GCryptDigest(10) {}
};
// CRC-32 of ISO 3309 / ITU-T V.42; the four bytes are the value, most
// significant byte first.
class CRC32 : public GCryptDigest {
 public:
  CRC32() : GCryptDigest(302) {}
};

// MD5 texts: 32 lower-case hexadecimal digits.
class DigestUtils {
 public:
  static std::string GenerateMd5(const std::string& data);
  // Throws tavik::osa::Exception when the file cannot be read.
  static std::string GenerateFileMd5(const std::string& path);
  // True when the MD5 text of data equals expected exactly.
  static bool ValidateMd5(const std::string& expected, const std::string& data);
  static bool ValidateFileMd5(const std::string& expected, const std::string& path);
};

}  // namespace tavik::crypto
