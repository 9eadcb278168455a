#include "tavik/vorlan/imp/CertificateInfo.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "StoreFiles.h"

namespace tavik::vorlan::imp {

CertificateInfo::CertificateInfo(const std::string& id, const std::string& file_name,
                                 const std::string& alias, bool enabled)
    : _id(id),
      _alias(alias),
      _fileName(file_name),
      _enabled(enabled),
      _validUntil(std::string("9999-12-31T23:59:59Z")) {
  try {
    Read();
  } catch (...) {
    Release();
    throw;
  }
}

CertificateInfo::~CertificateInfo() {
  Release();
}

void CertificateInfo::Release() {
  X509_NAME_free(_subject);
  X509_NAME_free(_issuer);
  X509_free(_x509);
  EVP_PKEY_free(_publicKey);
  BIO_free(_bio);
  BN_free(_serial);
  _subject = _issuer = nullptr;
  _x509 = nullptr;
  _publicKey = nullptr;
  _bio = nullptr;
  _serial = nullptr;
  _key.reset();
}

std::string CertificateInfo::TakeBio() {
  char* data = nullptr;
  const long size = BIO_get_mem_data(_bio, &data);
  std::string text(data, size > 0 ? static_cast<std::size_t>(size) : 0);
  (void)BIO_reset(_bio);
  return text;
}

void CertificateInfo::Read() {
  FILE* file = std::fopen(_fileName.c_str(), "r");
  if (file == nullptr)
    throw 2;
  _x509 = PEM_read_X509(file, nullptr, NoPassphrase, nullptr);
  std::fclose(file);
  if (_x509 == nullptr)
    throw 22;
  _publicKey = X509_get_pubkey(_x509);
  if (_publicKey == nullptr)
    throw 22;
  _bio = BIO_new(BIO_s_mem());
  _serial = BN_new();
  if (_bio == nullptr || _serial == nullptr)
    throw 5;
  if (i2d_X509_bio(_bio, _x509) != 1)
    throw 5;
  _data = TakeBio();
  _version = CertificateUtil::ToHexString(X509_get_version(_x509) + 1);
  if (ASN1_INTEGER_to_BN(X509_get0_serialNumber(_x509), _serial) == nullptr)
    throw 5;
  _serialNumber = CertificateUtil::ToHexString(_serial);
  const X509_ALGOR* algorithm = nullptr;
  X509_get0_signature(nullptr, &algorithm, _x509);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  i2a_ASN1_OBJECT(_bio, object);
  _signatureAlgorithm = TakeBio();
  _issuer = X509_NAME_dup(X509_get_issuer_name(_x509));
  _subject = X509_NAME_dup(X509_get_subject_name(_x509));
  if (_issuer == nullptr || _subject == nullptr)
    throw 5;
  X509_NAME_print_ex(_bio, _issuer, 0, kNameFlags);
  _issuerText = TakeBio();
  X509_NAME_print_ex(_bio, _subject, 0, kNameFlags);
  _subjectText = TakeBio();
  _validFrom = VorlanTime(X509_get0_notBefore(_x509));
  _validUntil = VorlanTime(X509_get0_notAfter(_x509));
  // Last to first: of an extension given twice, the first one's text stays.
  for (int i = X509_get_ext_count(_x509) - 1; i >= 0; --i) {
    X509_EXTENSION* extension = X509_get_ext(_x509, i);
    switch (OBJ_obj2nid(X509_EXTENSION_get_object(extension))) {
      case NID_basic_constraints: {
        auto* constraints = static_cast<BASIC_CONSTRAINTS*>(X509V3_EXT_d2i(extension));
        if (constraints != nullptr && constraints->ca)
          _isCertificateAuthority = true;
        BASIC_CONSTRAINTS_free(constraints);
        break;
      }
      case NID_key_usage:
        if (X509_EXTENSION_get_critical(extension))
          _usageCritical = true;
        X509V3_EXT_print(_bio, extension, 0, 0);
        _usage = TakeBio();
        break;
      case NID_ext_key_usage:
        if (X509_EXTENSION_get_critical(extension))
          _extendedUsageCritical = true;
        X509V3_EXT_print(_bio, extension, 0, 0);
        _extendedUsage = TakeBio();
        break;
      default:
        break;
    }
  }
}

bool CertificateInfo::IssuerEqualsSubjectOf(boost::shared_ptr<CertificateInfo> other) const {
  return X509_NAME_cmp(_issuer, other->_subject) == 0;
}

std::string CertificateInfo::GetKeyId() const {
  return _key ? _key->_id : std::string();
}

void CertificateInfo::SetKeyInfo(boost::shared_ptr<KeyInfo> key) {
  _key = std::move(key);
}

}  // namespace tavik::vorlan::imp
