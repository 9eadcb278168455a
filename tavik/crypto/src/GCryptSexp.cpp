#include "tavik/crypto/GCryptSexp.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstring>

#include "SexpHandle.h"
#include "tavik/crypto/CryptoException.h"

namespace tavik::crypto {

using detail::SecretBuffer;
using detail::Sexp;

gcry_sexp* GCryptSexp::FromDataBuffer(const UINT8* data, UINT32 length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "(data (value #";
  for (UINT32 i = 0; data != nullptr && i < length; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  text += "#))";
  gcry_sexp_t sexp = nullptr;
  gcry_error_t err = gcry_sexp_new(&sexp, text.c_str(), 0, 1);
  explicit_bzero(text.data(), text.size());
  if (err != 0) {
    throw GCryptException(err);
  }
  return sexp;
}

UINT32 GCryptSexp::ToDataBuffer(gcry_sexp* const& sexp, UINT8* out, UINT32 length) {
  Sexp value(sexp != nullptr ? gcry_sexp_find_token(sexp, "value", 5) : nullptr);
  if (!value) {
    throw CryptoException("invalid data: token 'value' not found");
  }
  size_t size = 0;
  const char* data = gcry_sexp_nth_data(value.get(), 1, &size);
  if (data == nullptr) {
    throw CryptoException("invalid sexp: no data value found");
  }
  size_t count = out != nullptr ? std::min<size_t>(size, length) : 0;
  std::memcpy(out, data, count);
  return static_cast<UINT32>(count);
}

gcry_sexp* GCryptSexp::Clone(gcry_sexp* const& sexp) {
  size_t length = sexp != nullptr ? gcry_sexp_sprint(sexp, GCRYSEXP_FMT_DEFAULT, nullptr, 0) : 0;
  if (length == 0) {
    throw CryptoException("unknown error");
  }
  SecretBuffer text(length);
  length = gcry_sexp_sprint(sexp, GCRYSEXP_FMT_DEFAULT, text.data(), text.size());
  if (length == 0) {
    throw CryptoException("unknown error");
  }
  gcry_sexp_t copy = nullptr;
  gcry_error_t err = gcry_sexp_new(&copy, text.data(), length, 1);
  if (err != 0) {
    throw GCryptException(err);
  }
  return copy;
}

void GCryptSexp::Dump(gcry_sexp* const& sexp) {
  // Private key elements never reach the log.
  static const char* const kSecret[] = {"private-key", "d", "p", "q", "u", "x"};
  for (const char* token : kSecret) {
    Sexp found(sexp != nullptr ? gcry_sexp_find_token(sexp, token, 0) : nullptr);
    if (found) {
      std::fprintf(stderr, "[S-expression with private key elements, not shown]\n");
      return;
    }
  }
  gcry_sexp_dump(sexp);
}

std::string GCryptMPI::ToString(gcry_mpi* const& mpi) {
  if (mpi == nullptr) {
    return "<null>";
  }
  unsigned char* text = nullptr;
  if (gcry_mpi_aprint(GCRYMPI_FMT_HEX, &text, nullptr, mpi) != 0 || text == nullptr) {
    return "{gcry_mpi_t }";
  }
  std::string result = std::string("{gcry_mpi_t ") + reinterpret_cast<char*>(text) + "}";
  gcry_free(text);
  return result;
}

}  // namespace tavik::crypto
