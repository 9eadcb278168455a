// vorlan-keygen rsa|dsa BITS FILE
//
// Generates one key pair and writes it to FILE as an unencrypted traditional
// PEM private key (through FILE.part, replaced atomically, mode 0600). RSA
// keys use the public exponent 65537 and must pass the key check; DSA keys
// get fresh parameters of BITS bits (160-bit q) first. The exit status is 0 whatever
// happens: the certificate store learns the outcome by reading FILE, and a
// key that could not be made leaves no file.
// The DSA key calls of OpenSSL 1 (see GenerateDsa).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavik/osa/AtomicFile.h"

namespace {

bool ParseBits(const char* text, unsigned& bits) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 16384 || text[0] == '-')
    return false;
  bits = static_cast<unsigned>(value);
  return true;
}

EVP_PKEY* GenerateRsa(unsigned bits) {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  BIGNUM* exponent = BN_new();
  if (ctx != nullptr && exponent != nullptr && BN_set_word(exponent, RSA_F4) == 1 &&
      EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, int(bits)) == 1 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1)
    EVP_PKEY_keygen(ctx, &key);
  BN_free(exponent);
  EVP_PKEY_CTX_free(ctx);
  if (key == nullptr)
    return nullptr;
  EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  const bool valid = check != nullptr && EVP_PKEY_check(check) == 1;
  EVP_PKEY_CTX_free(check);
  if (!valid) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

// OpenSSL 3's provider makes DSA keys of FIPS 186-4 sizes only (L of 1024
// bits and more); the low-level calls still make the FIPS 186-2 keys of 512
// to 1024 bits that the store offers.
EVP_PKEY* GenerateDsa(unsigned bits) {
  DSA* dsa = DSA_new();
  if (dsa == nullptr)
    return nullptr;
  if (DSA_generate_parameters_ex(dsa, int(bits), nullptr, 0, nullptr, nullptr, nullptr) != 1 ||
      DSA_generate_key(dsa) != 1) {
    DSA_free(dsa);
    return nullptr;
  }
  EVP_PKEY* key = EVP_PKEY_new();
  if (key == nullptr || EVP_PKEY_assign_DSA(key, dsa) != 1) {
    EVP_PKEY_free(key);
    DSA_free(dsa);
    return nullptr;
  }
  return key;
}

void Write(EVP_PKEY* key, const std::string& path) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr)
    return;
  if (PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    if (size > 0) {
      tavik::osa::AtomicFile::Replace(path, std::string_view(data, std::size_t(size)),
                                      path + ".part", 0600);
      OPENSSL_cleanse(data, std::size_t(size));
    }
  }
  BIO_free(bio);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned bits = 0;
  if (argc != 4 || !ParseBits(argv[2], bits) || argv[3][0] == '\0')
    return 0;
  const std::string kind = argv[1];
  EVP_PKEY* key = kind == "rsa" ? GenerateRsa(bits) : kind == "dsa" ? GenerateDsa(bits) : nullptr;
  if (key != nullptr)
    Write(key, argv[3]);
  EVP_PKEY_free(key);
  return 0;
}
