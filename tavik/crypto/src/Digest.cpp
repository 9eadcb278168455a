#include "tavik/crypto/Digest.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstring>

#include "tavik/core/StringUtil.h"
#include "tavik/crypto/CryptoException.h"

namespace tavik::crypto {

GCryptDigest::GCryptDigest(int algorithm) : algorithm_(algorithm) {
  gcry_error_t err = gcry_md_open(&handle_, algorithm, 0);
  if (err != 0) {
    throw GCryptException(err);
  }
}

GCryptDigest::~GCryptDigest() {
  gcry_md_close(handle_);
}

const char* GCryptDigest::GetAlgorithmName() const {
  return gcry_md_algo_name(algorithm_);
}

UINT32 GCryptDigest::GetDigestSize() const {
  return gcry_md_get_algo_dlen(algorithm_);
}

void GCryptDigest::Reset() {
  gcry_md_reset(handle_);
}

void GCryptDigest::Update(UINT8 byte) {
  gcry_md_putc(handle_, byte);
}

void GCryptDigest::Update(const UINT8* data, UINT32 length) {
  if (data == nullptr || length == 0) {
    return;
  }
  gcry_md_write(handle_, data, length);
}

void GCryptDigest::DoFinal(UINT8* out, UINT32 length) {
  UINT32 size = GetDigestSize();
  if (out == nullptr) {
    throw CryptoException("null output buffer");
  }
  if (length < size) {
    throw CryptoException("invalid buffer length");
  }
  std::memcpy(out, gcry_md_read(handle_, algorithm_), size);
  Reset();
}

std::string DigestUtils::GenerateMd5(const std::string& data) {
  MD5 md5;
  md5.Update(reinterpret_cast<const UINT8*>(data.data()), static_cast<UINT32>(data.size()));
  UINT8 digest[16];
  md5.DoFinal(digest, sizeof(digest));
  char text[33];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  }
  return std::string(text, 32);
}

std::string DigestUtils::GenerateFileMd5(const std::string& path) {
  return GenerateMd5(tavik::core::StringUtil::ReadTextFile(path));
}

bool DigestUtils::ValidateMd5(const std::string& expected, const std::string& data) {
  return GenerateMd5(data) == expected;
}

bool DigestUtils::ValidateFileMd5(const std::string& expected, const std::string& path) {
  return GenerateFileMd5(path) == expected;
}

}  // namespace tavik::crypto
