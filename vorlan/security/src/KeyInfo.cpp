#include "tavik/vorlan/imp/KeyInfo.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "StoreFiles.h"
#include "tavik/core/Base64.h"

namespace tavik::vorlan::imp {
namespace {

// The PEM text of the key: the unencrypted private key (PKCS#8) when it is
// private, else the public key. Empty on failure.
std::string PemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr)
    return {};
  const int written =
      CertificateUtil::KeyIsPrivate(key)
          ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
          : PEM_write_bio_PUBKEY(bio, key);
  std::string text;
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  if (written == 1 && size > 0)
    text.assign(data, static_cast<std::size_t>(size));
  if (size > 0)
    OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

// The private key of a PEM file, or else its public key; null when neither.
EVP_PKEY* ReadKeyFile(const std::string& file_name) {
  BIO* bio = BIO_new_file(file_name.c_str(), "r");
  if (bio == nullptr)
    return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr);
  if (key == nullptr && BIO_reset(bio) == 0)
    key = PEM_read_bio_PUBKEY(bio, nullptr, NoPassphrase, nullptr);
  BIO_free(bio);
  return key;
}

}  // namespace

KeyInfo::KeyInfo(const std::string& id) : _id(id) {}

KeyInfo::KeyInfo(const std::string& id, bool is_rsa, const std::string& alias, unsigned length)
    : _id(id), _alias(alias), _length(length), _isRsa(is_rsa) {}

KeyInfo::~KeyInfo() {
  EVP_PKEY_free(_pkey);
  BN_free(_modulus);
}

void KeyInfo::SetCorrupt() {
  _state = CertificateUtil::Corrupt;
  _length = 0;
  BN_free(_modulus);
  _modulus = nullptr;
  EVP_PKEY_free(_pkey);
  _pkey = nullptr;
}

void KeyInfo::SetValues(EVP_PKEY* pkey, const std::string& file_name) {
  _state = CertificateUtil::Ok;
  EVP_PKEY* key = pkey;
  if (key == nullptr) {
    key = ReadKeyFile(file_name);
    if (key == nullptr) {
      SetCorrupt();
      return;
    }
  } else {
    EVP_PKEY_up_ref(key);
  }
  if (_modulus == nullptr)
    _modulus = BN_new();
  if (_modulus == nullptr || !CertificateUtil::ExtractValues(key, _modulus, _length, _isPrivate)) {
    EVP_PKEY_free(key);
    SetCorrupt();
    return;
  }
  if (pkey != nullptr) {
    std::string pem = PemOf(key);
    const bool written = !pem.empty() && WriteStoreFile(file_name, pem);
    OPENSSL_cleanse(pem.data(), pem.size());
    if (!written) {
      EVP_PKEY_free(key);
      SetCorrupt();
      return;
    }
  }
  EVP_PKEY_free(_pkey);
  _pkey = key;
}

bool KeyInfo::EqualModulus(const BIGNUM* other) const {
  return _state == CertificateUtil::Ok && _modulus != nullptr && other != nullptr &&
         BN_cmp(_modulus, other) == 0;
}

bool KeyInfo::EqualModulus(const KeyInfo& other) const {
  return other._state == CertificateUtil::Ok && EqualModulus(other._modulus);
}

EVP_PKEY* KeyInfo::GetPKey() const {
  if (_pkey == nullptr)
    return nullptr;
  EVP_PKEY_up_ref(_pkey);
  return _pkey;
}

std::string KeyInfo::GetModulus() const {
  if (_state != CertificateUtil::Ok || _modulus == nullptr)
    return {};
  return CertificateUtil::ToHexString(_modulus);
}

std::string KeyInfo::Dump() const {
  std::string key_text = "(nil)";
  if (_pkey != nullptr) {
    const int type = EVP_PKEY_get_base_id(_pkey);
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_DSA) {
      key_text = "(unknown key type)";
    } else {
      unsigned char* der = nullptr;
      const int size = i2d_PUBKEY(_pkey, &der);
      key_text = size > 0 ? core::Base64::Encode(der, static_cast<unsigned>(size))
                          : std::string("(unreadable)");
      OPENSSL_free(der);
    }
  }
  const char* state = _state == CertificateUtil::Generating ? "generating"
                      : _state == CertificateUtil::Ok       ? "valid"
                                                            : "corrupt";
  return "alias:\"" + _alias + "\"; state:" + state +
         "; modulus:" + CertificateUtil::ToHexString(_modulus) +
         "; length:" + std::to_string(_length) + "; pkey:" + key_text +
         "; rsa:" + (_isRsa ? "true" : "false") + "; private:" + (_isPrivate ? "true" : "false");
}

}  // namespace tavik::vorlan::imp
