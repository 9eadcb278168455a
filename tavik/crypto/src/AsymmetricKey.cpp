#include "tavik/crypto/AsymmetricKey.h"

#include <gcrypt.h>

#include <cstring>

#include "SexpHandle.h"
#include "tavik/crypto/CryptoException.h"
#include "tavik/crypto/Digest.h"
#include "tavik/crypto/GCryptBlockCipher.h"

namespace tavik::crypto {

using detail::SecretBuffer;
using detail::Sexp;

namespace {

constexpr UINT32 kBlock = 16;
constexpr UINT32 kHeader = 12;

// The key list of an S-expression: "private-key", else "public-key"; null
// when neither exists.
gcry_sexp_t FindKey(gcry_sexp_t sexp) {
  if (sexp == nullptr) {
    return nullptr;
  }
  gcry_sexp_t key = gcry_sexp_find_token(sexp, "private-key", 0);
  if (key == nullptr) {
    key = gcry_sexp_find_token(sexp, "public-key", 0);
  }
  return key;
}

// The canonical text of an S-expression, for comparisons.
std::string Canonical(gcry_sexp_t sexp) {
  size_t length = gcry_sexp_sprint(sexp, GCRYSEXP_FMT_CANON, nullptr, 0);
  SecretBuffer text(length);
  length = gcry_sexp_sprint(sexp, GCRYSEXP_FMT_CANON, text.data(), text.size());
  return std::string(reinterpret_cast<const char*>(text.data()), length);
}

// The data of the first list whose name starts with the token's first
// character; empty when there is none.
_bigint_t ElementOf(gcry_sexp_t sexp, const char* token) {
  if (sexp == nullptr || token == nullptr || token[0] == '\0') {
    return _bigint_t();
  }
  Sexp list(gcry_sexp_find_token(sexp, token, 1));
  if (!list) {
    return _bigint_t();
  }
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(list.get(), 1, &length);
  if (data == nullptr) {
    return _bigint_t();
  }
  return _bigint_t(reinterpret_cast<const UINT8*>(data), static_cast<UINT32>(length));
}

}  // namespace

AsymmetricKey::AsymmetricKey(gcry_sexp* const& sexp) {
  *this = sexp;
}

AsymmetricKey::AsymmetricKey(gcry_sexp* const& sexp, const char* token) {
  sexp_ = sexp != nullptr && token != nullptr ? gcry_sexp_find_token(sexp, token, 0) : nullptr;
  if (sexp_ == nullptr) {
    throw CryptoException("token not found");
  }
}

AsymmetricKey::AsymmetricKey(const AsymmetricKey& other) {
  *this = other.sexp_;
}

AsymmetricKey::~AsymmetricKey() {
  gcry_sexp_release(sexp_);
}

AsymmetricKey& AsymmetricKey::operator=(gcry_sexp* const& sexp) {
  gcry_sexp_t key = FindKey(sexp);
  if (key == nullptr) {
    throw CryptoException("invalid sexp: no key found");
  }
  gcry_sexp_release(sexp_);
  sexp_ = key;
  return *this;
}

AsymmetricKey& AsymmetricKey::operator=(const AsymmetricKey& other) {
  if (this != &other) {
    *this = other.sexp_;
  }
  return *this;
}

bool AsymmetricKey::operator==(const AsymmetricKey& other) const {
  return *this == other.sexp_;
}

bool AsymmetricKey::operator==(gcry_sexp* const& sexp) const {
  if (sexp_ == nullptr || sexp == nullptr) {
    return sexp_ == sexp;
  }
  return Canonical(sexp_) == Canonical(sexp);
}

std::string AsymmetricKey::ToString() const {
  return ToString("AsymmetricKey");
}

std::string AsymmetricKey::ToString(char const* name) const {
  return std::string("{") + (name ? name : "") + "}";
}

RSAKey::RSAKey(const _bigint_t& n, const _bigint_t& e) : e_(e), n_(n) {
  std::string text =
      "(10:public-key\n(3:rsa \n(1:n #" + n.ToString() + "#)\n(1:e #" + e.ToString() + "#)))";
  gcry_sexp_t sexp = nullptr;
  gcry_error_t err = gcry_sexp_new(&sexp, text.data(), text.size(), 1);
  if (err != 0) {
    throw GCryptException(err);
  }
  Raw() = sexp;
}

RSAKey::RSAKey(const _bigint_t& protected_key, const std::string& pass_phrase) {
  AES aes(BlockCipher::kDecrypt, SymmetricKey(CreateSymmetricKey(pass_phrase)));
  if (protected_key.length % kBlock != 0) {
    throw CryptoException("Bad private key size");
  }
  // One spare NUL after the data, so that the text is always terminated.
  SecretBuffer plain(protected_key.length + 1);
  UINT8 chain = 0;
  for (UINT32 off = 0; off < protected_key.length; off += kBlock) {
    const UINT8* in = protected_key.data + off;
    aes.ProcessBlock(in, kBlock, plain.data() + off, kBlock);
    for (UINT32 i = 0; i < kBlock; ++i) {
      plain.data()[off + i] ^= chain;
    }
    chain = in[kBlock - 1];
  }
  if (protected_key.length < 4 || std::memcmp(plain.data(), "V100", 4) != 0) {
    throw CryptoException("Bad private key version");
  }
  if (protected_key.length < kHeader) {
    throw CryptoException("Bad private key size");
  }
  const unsigned char* l = plain.data() + 8;
  UINT32 length = (UINT32{l[0]} << 24) | (UINT32{l[1]} << 16) | (UINT32{l[2]} << 8) | l[3];
  // The stored text must lie within the decrypted data.
  if (length == 0 || length > protected_key.length - kHeader) {
    throw CryptoException("Bad private key size");
  }
  gcry_sexp_t sexp = nullptr;
  gcry_error_t err = gcry_sexp_new(&sexp, plain.data() + kHeader, length, 1);
  if (err != 0) {
    throw GCryptException(err);
  }
  Raw() = sexp;
}

RSAKey::RSAKey(const RSAKey& other) : AsymmetricKey(other), e_(other.e_), n_(other.n_) {}

RSAKey& RSAKey::operator=(const RSAKey& other) {
  if (this != &other) {
    AsymmetricKey::operator=(other);
    e_ = other.e_;
    n_ = other.n_;
  }
  return *this;
}

RSAKey::~RSAKey() = default;

std::string RSAKey::ToString() const {
  return ToString("RSAKey");
}

const _bigint_t& RSAKey::GetPublicKeyEvalue() const {
  if (e_.length == 0) {
    e_ = ElementOf(Raw(), "e");
    if (e_.length == 0) {
      throw CryptoException("no E value found in public key");
    }
  }
  return e_;
}

const _bigint_t& RSAKey::GetPublicKeyNvalue() const {
  if (n_.length == 0) {
    n_ = ElementOf(Raw(), "n");
    if (n_.length == 0) {
      throw CryptoException("no N value found in public key");
    }
  }
  return n_;
}

_bigint_t RSAKey::GetPrivateKeyValue(char const* name) const {
  return ElementOf(Raw(), name);
}

_bigint_t RSAKey::CreateSymmetricKey(const std::string& pass_phrase) const {
  auto bytes = reinterpret_cast<const UINT8*>(pass_phrase.data());
  auto size = static_cast<UINT32>(pass_phrase.size());
  MD5 md5;
  md5.Update(bytes, size);
  md5.Update(bytes, size);
  UINT8 m[16];
  md5.DoFinal(m, sizeof(m));
  SHA256 sha;
  sha.Update(m, sizeof(m));
  sha.Update(m, sizeof(m));
  UINT8 k[32];
  sha.DoFinal(k, sizeof(k));
  _bigint_t key(k, sizeof(k));
  explicit_bzero(m, sizeof(m));
  explicit_bzero(k, sizeof(k));
  return key;
}

_bigint_t RSAKey::GetPrivateKey(const std::string& pass_phrase) const {
  AES aes(BlockCipher::kEncrypt, SymmetricKey(CreateSymmetricKey(pass_phrase)));
  size_t text_length =
      Raw() != nullptr ? gcry_sexp_sprint(Raw(), GCRYSEXP_FMT_DEFAULT, nullptr, 0) : 0;
  if (text_length == 0 || text_length > 0xFFFFFFF0u - kHeader - kBlock) {
    throw CryptoException("unknown error");
  }
  auto length = static_cast<UINT32>(text_length);
  SecretBuffer plain(length + kHeader + kBlock);
  unsigned char* p = plain.data();
  std::memcpy(p, "V100", 4);
  gcry_create_nonce(p + 4, 4);
  p[8] = static_cast<unsigned char>(length >> 24);
  p[9] = static_cast<unsigned char>(length >> 16);
  p[10] = static_cast<unsigned char>(length >> 8);
  p[11] = static_cast<unsigned char>(length);
  if (gcry_sexp_sprint(Raw(), GCRYSEXP_FMT_DEFAULT, p + kHeader, length) == 0) {
    throw CryptoException("unknown error");
  }
  UINT32 total = (length + kHeader + kBlock - 1) / kBlock * kBlock;
  std::vector<UINT8> out(total);
  UINT8 chain = 0;
  for (UINT32 off = 0; off < length + kHeader; off += kBlock) {
    for (UINT32 i = 0; i < kBlock; ++i) {
      p[off + i] ^= chain;
    }
    aes.ProcessBlock(p + off, kBlock, out.data() + off, kBlock);
    chain = out[off + kBlock - 1];
  }
  return _bigint_t(out.data(), total);
}

namespace {

tKeyPair<RSAKey> Generate(const std::string& request) {
  gcry_sexp_t parms = nullptr;
  gcry_error_t err = gcry_sexp_new(&parms, request.data(), request.size(), 1);
  if (err != 0) {
    throw GCryptException(err);
  }
  Sexp parms_owner(parms);
  gcry_sexp_t result = nullptr;
  err = gcry_pk_genkey(&result, parms);
  if (err != 0) {
    throw GCryptException(err);
  }
  Sexp result_owner(result);
  return tKeyPair<RSAKey>(result);
}

}  // namespace

tKeyPair<RSAKey> RSAKeyFactory::GenerateUsingSexp(UINT32 bits) {
  std::string size = std::to_string(bits);
  return Generate("(genkey(rsa(nbits " + std::to_string(size.size()) + ":" + size + ")))");
}

tKeyPair<RSAKey> RSAKeyFactory::GenerateUsingACData(UINT32 bits) {
  std::string size = std::to_string(bits);
  return Generate("(genkey(rsa(nbits " + std::to_string(size.size()) + ":" + size +
                  ")(rsa-use-e 5:65537)))");
}

}  // namespace tavik::crypto
