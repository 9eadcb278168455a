#pragma once

#include <openssl/types.h>

#include <boost/shared_ptr.hpp>
#include <string>

#include "tavik/vorlan/VorlanTime.h"
#include "tavik/vorlan/imp/KeyInfo.h"

namespace tavik::vorlan::imp {

// A certificate of the store as read from its PEM file, with the texts the
// keystore operations report and the key pair that matches its public key.
//
// Not thread-safe: used under the store's certificate lock. Complete once
// constructed; only `_key` and `_enabled` change afterwards. The store reads
// the fields directly.
class CertificateInfo {
 public:
  // Reads the first PEM certificate of `file_name` (other PEM blocks before
  // it are skipped). Throws 2 (no file), 22 (no certificate, no public key,
  // a validity time that cannot be read) or 5 (allocation).
  CertificateInfo(const std::string& id, const std::string& file_name, const std::string& alias,
                  bool enabled);
  virtual ~CertificateInfo();
  CertificateInfo(const CertificateInfo&) = delete;
  CertificateInfo& operator=(const CertificateInfo&) = delete;

  // Whether this issuer equals the other's subject (canonical comparison).
  bool IssuerEqualsSubjectOf(boost::shared_ptr<CertificateInfo> other) const;
  // The matching key's id, or empty.
  std::string GetKeyId() const;
  void SetKeyInfo(boost::shared_ptr<KeyInfo> key);

  X509* _x509 = nullptr;      // owned
  BIO* _bio = nullptr;        // owned; empty between fields
  BIGNUM* _serial = nullptr;  // owned
  std::string _id;
  EVP_PKEY* _publicKey = nullptr;  // owned
  std::string _alias;
  std::string _fileName;
  bool _enabled = false;
  std::string _version = "01";
  std::string _serialNumber = "00";
  std::string _signatureAlgorithm;
  X509_NAME* _issuer = nullptr;  // owned copy
  std::string _issuerText;
  X509_NAME* _subject = nullptr;  // owned copy
  std::string _subjectText;
  VorlanTime _validFrom;
  VorlanTime _validUntil;
  boost::shared_ptr<KeyInfo> _key;
  bool _isCertificateAuthority = false;
  bool _usageCritical = false;
  std::string _usage;
  bool _extendedUsageCritical = false;
  std::string _extendedUsage;
  std::string _data;  // DER of the whole certificate

  // X509_NAME_print_ex flags of the name texts: RFC 2253 escaping with
  // quotes, short names, ", " and " + " separators, no spaces around "=".
  static constexpr unsigned long kNameFlags = 0x2031F;

 private:
  void Read();
  std::string TakeBio();
  void Release();
};

}  // namespace tavik::vorlan::imp
