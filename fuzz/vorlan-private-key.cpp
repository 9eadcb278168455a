// Reads arbitrary bytes as a key file of the certificate store and as the
// DER of a private key block: either an RSA or DSA key comes back, or the
// plain int 22 (undecodable, other key type) or 129 (wrong password) is
// thrown.
#include <openssl/evp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CertificatesImpl.h"

using tavik::vorlan::imp::CertificatesImp;

namespace {

void Check(EVP_PKEY* key) {
  const int type = EVP_PKEY_get_base_id(key);
  if (key == nullptr || (type != EVP_PKEY_RSA && type != EVP_PKEY_DSA))
    std::abort();
  EVP_PKEY_free(key);
}

void Expect(int code) {
  if (code != 22 && code != 129)
    std::abort();
}

const std::string& FileName() {
  static const std::string name = "/tmp/vorlan-private-key-" + std::to_string(getpid()) + ".pem";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    Check(CertificatesImp::Impl::DecodePrivateKey(bytes, "fuzz"));
  } catch (int e) {
    Expect(e);
  }
  std::ofstream(FileName(), std::ios::binary | std::ios::trunc) << bytes;
  try {
    Check(CertificatesImp::Impl::GetKeyDataFromFile(FileName(), "fuzz"));
  } catch (int e) {
    Expect(e);
  }
  return 0;
}
