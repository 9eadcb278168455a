// Reads arbitrary bytes as a certificate file and as a key file of the
// certificate store: the certificate record is complete or the plain int 22
// (no certificate, unreadable time) or 5 is thrown; the key record ends Ok
// (an RSA or DSA key) or Corrupt, and never throws.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tavik/vorlan/imp/CertificateInfo.h"
#include "tavik/vorlan/imp/KeyInfo.h"

using tavik::vorlan::imp::CertificateInfo;
using tavik::vorlan::imp::CertificateUtil;
using tavik::vorlan::imp::KeyInfo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = "/tmp/vorlan-certificate-file-" + std::to_string(getpid());
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    CertificateInfo certificate("c", file, "", false);
    if (certificate._data.empty() || certificate._publicKey == nullptr)
      std::abort();
    (void)certificate._validFrom.ToXsd(true);
  } catch (int e) {
    if (e != 22 && e != 5)
      std::abort();
  }
  KeyInfo key("k");
  key.SetValues(nullptr, file);
  if (key._state == CertificateUtil::Ok) {
    if (key._pkey == nullptr || key._modulus == nullptr || key.GetModulus().empty())
      std::abort();
  } else if (key._state != CertificateUtil::Corrupt || key._pkey != nullptr) {
    std::abort();
  }
  (void)key.Dump();
  return 0;
}
