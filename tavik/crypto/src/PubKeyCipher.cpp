#include <gcrypt.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "SexpHandle.h"
#include "tavik/crypto/AsymmetricBlockCipher.h"
#include "tavik/crypto/CryptoException.h"
#include "tavik/crypto/GCryptSexp.h"

namespace tavik::crypto {

using detail::Mpi;
using detail::Sexp;

namespace {

void Check(gcry_error_t err) {
  if (err != 0) {
    throw GCryptException(err);
  }
}

}  // namespace

UINT32 GCryptPubKeyCipher::ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out,
                                        UINT32 out_length) {
  if (mode_ == kEncrypt) {
    Sexp data(GCryptSexp::FromDataBuffer(in, in_length));
    gcry_sexp_t result = nullptr;
    Check(gcry_pk_encrypt(&result, data.get(), key_.Raw()));
    Sexp result_owner(result);
    return ExtractCipherText(result, out, out_length);
  }
  if (mode_ == kDecrypt) {
    Sexp data(CreateCipherText(in, in_length));
    gcry_sexp_t result = nullptr;
    Check(gcry_pk_decrypt(&result, data.get(), key_.Raw()));
    Sexp result_owner(result);
    return GCryptSexp::ToDataBuffer(result, out, out_length);
  }
  throw GCryptException(gcry_error(GPG_ERR_USER_3));
}

UINT32 GCryptPubKeyCipher::ExtractCipherText(gcry_sexp* const& sexp, UINT8* out, UINT32 length) {
  return static_cast<UINT32>(gcry_sexp_sprint(sexp, GCRYSEXP_FMT_DEFAULT, out, length));
}

gcry_sexp* GCryptPubKeyCipher::CreateCipherText(const UINT8* in, UINT32 length) {
  gcry_sexp_t sexp = nullptr;
  Check(gcry_sexp_new(&sexp, in, length, 1));
  return sexp;
}

UINT32 RSA::ExtractCipherText(gcry_sexp* const& sexp, UINT8* out, UINT32 length) {
  Sexp list(sexp != nullptr ? gcry_sexp_find_token(sexp, "a", 1) : nullptr);
  size_t size = 0;
  const char* data = list ? gcry_sexp_nth_data(list.get(), 1, &size) : nullptr;
  if (data == nullptr) {
    throw CryptoException("can not find encrypted output");
  }
  if (out == nullptr || size >= length) {
    throw CryptoException("not enough room in output buffer");
  }
  std::memcpy(out, data, size);
  return static_cast<UINT32>(size);
}

gcry_sexp* RSA::CreateCipherText(const UINT8* in, UINT32 length) {
  std::string text =
      "(7:enc-val(5:flags 11:no-blinding)(3:rsa(1:a #" + _bigint_t(in, length).ToString() + "#)))";
  gcry_sexp_t sexp = nullptr;
  Check(gcry_sexp_new(&sexp, text.data(), text.size(), 1));
  return sexp;
}

GCryptAsymCipher::GCryptAsymCipher(int algorithm, CipherMode mode)
    : mode_(mode), algorithm_(algorithm) {
  Check(gcry_pk_test_algo(algorithm));
}

GCryptAsymCipher::GCryptAsymCipher(int algorithm, CipherMode mode, const AsymmetricKey& key)
    : GCryptAsymCipher(algorithm, mode) {
  SetKey(key);
}

const char* GCryptAsymCipher::GetAlgorithmName() const {
  return gcry_pk_algo_name(algorithm_);
}

void GCryptAsymCipher::Reset(CipherMode mode, const AsymmetricKey& key) {
  mode_ = mode;
  try {
    SetKey(key);
  } catch (const std::exception&) {
  }
}

UINT32 GCryptAsymCipher::ProcessBlock(const UINT8* in, UINT32 in_length, UINT8* out,
                                      UINT32 out_length) {
  if (mode_ != kEncrypt && mode_ != kDecrypt) {
    throw CryptoException("unknown mode");
  }
  if (key_.Raw() == nullptr) {
    throw CryptoException("invalid sexp: no key found");
  }
  gcry_mpi_t number = nullptr;
  Check(gcry_mpi_scan(&number, GCRYMPI_FMT_STD, in, in_length, nullptr));
  Mpi number_owner(number);
  std::string name = gcry_pk_algo_name(algorithm_);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });

  gcry_sexp_t request = nullptr;
  gcry_sexp_t result = nullptr;
  Mpi answer;
  if (mode_ == kEncrypt) {
    Check(gcry_sexp_build(&request, nullptr, "(data(flags raw)(value %m))", number));
    Sexp request_owner(request);
    Check(gcry_pk_encrypt(&result, request, key_.Raw()));
    Sexp result_owner(result);
    Sexp a(gcry_sexp_find_token(result, "a", 1));
    if (!a) {
      throw CryptoException("can not find encrypted output");
    }
    answer.reset(gcry_sexp_nth_mpi(a.get(), 1, GCRYMPI_FMT_USG));
  } else {
    Check(
        gcry_sexp_build(&request, nullptr, "(enc-val(flags raw)(%s(a %m)))", name.c_str(), number));
    Sexp request_owner(request);
    Check(gcry_pk_decrypt(&result, request, key_.Raw()));
    Sexp result_owner(result);
    Sexp value(gcry_sexp_find_token(result, "value", 5));
    if (!value) {
      throw CryptoException("invalid data: token 'value' not found");
    }
    answer.reset(gcry_sexp_nth_mpi(value.get(), 1, GCRYMPI_FMT_USG));
  }
  if (!answer) {
    throw CryptoException("invalid sexp: no data value found");
  }
  size_t written = 0;
  Check(gcry_mpi_print(GCRYMPI_FMT_STD, out, out_length, &written, answer.get()));
  return static_cast<UINT32>(written);
}

}  // namespace tavik::crypto
