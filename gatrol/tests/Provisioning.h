#pragma once

// Test support: a provisioning folder with a freshly made password key pair
// (one per test process) and an initial administrator password.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace tavik::gatrol::testing {

inline const std::string& TestKeyPem() {
  static const std::string pem = [] {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (key == nullptr)
      throw std::runtime_error("EVP_RSA_gen");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return text;
  }();
  return pem;
}

class ProvisioningDir {
 public:
  static constexpr const char* kAdminPassword = "Initial-Admin-Pw1";

  explicit ProvisioningDir(const std::string& admin_password = kAdminPassword,
                           const std::string& key_pem = TestKeyPem()) {
    char pattern[] = "/tmp/gatrol-prov-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    if (!key_pem.empty())
      Write("password-key.pem", key_pem);
    Write("admin-password", admin_password + "\n");
  }
  ~ProvisioningDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ProvisioningDir(const ProvisioningDir&) = delete;
  ProvisioningDir& operator=(const ProvisioningDir&) = delete;

  const std::string& path() const { return dir_; }

 private:
  void Write(const std::string& name, const std::string& text) {
    const std::string file = dir_ + "/" + name;
    std::ofstream(file) << text;
    ::chmod(file.c_str(), 0600);
  }
  std::string dir_;
};

}  // namespace tavik::gatrol::testing
