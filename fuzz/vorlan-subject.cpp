// Reads arbitrary text as a certificate subject (slash or comma form): the
// parser either gives a name that OpenSSL can print and encode, or throws
// the plain int 22 (malformed text) or 5 (a value OpenSSL refuses for its
// type).
#include <openssl/bio.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/vorlan/imp/CertificateUtil.h"

using tavik::vorlan::imp::CertificateUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  X509_NAME* name = nullptr;
  try {
    name = CertificateUtil::CreateX509NameFromSubject(text);
  } catch (int e) {
    if (e != 22 && e != 5)
      std::abort();
    return 0;
  }
  if (name == nullptr)
    std::abort();
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, name, 0, 0x2031F);
  BIO_free(bio);
  unsigned char* der = nullptr;
  if (i2d_X509_NAME(name, &der) <= 0)
    std::abort();
  OPENSSL_free(der);
  std::string hex = text;
  try {
    (void)CertificateUtil::DecodeHexString(hex);
  } catch (int e) {
    if (e != 22)
      std::abort();
  }
  X509_NAME_free(name);
  return 0;
}
