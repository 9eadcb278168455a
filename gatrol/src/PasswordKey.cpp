#include "tavik/gatrol/server/PasswordKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tavik/core/Base64.h"
#include "tavik/osa/Exception.h"

namespace tavik::gatrol::server {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// A byte buffer that is wiped when it goes.
class SecretBuffer {
 public:
  explicit SecretBuffer(std::size_t size) : bytes_(size) {}
  ~SecretBuffer() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  unsigned char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

}  // namespace

class PasswordKey::Impl {
 public:
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

PasswordKey::PasswordKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PasswordKey::~PasswordKey() = default;

std::unique_ptr<PasswordKey> PasswordKey::Load(const std::string& pem_path) {
  std::ifstream in(pem_path, std::ios::binary);
  if (!in) {
    throw tavik::osa::Exception("cannot read the password key %s: %s", pem_path.c_str(),
                                std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string pem = text.str();
  try {
    auto key = FromPem(pem, pem_path);
    Wipe(pem);
    return key;
  } catch (...) {
    Wipe(pem);
    throw;
  }
}

std::unique_ptr<PasswordKey> PasswordKey::FromPem(const std::string& pem,
                                                  const std::string& origin) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    throw tavik::osa::Exception("out of memory reading the password key");
  }
  auto impl = std::make_unique<Impl>();
  impl->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!impl->key) {
    throw tavik::osa::Exception("the password key %s is not a PEM private key", origin.c_str());
  }
  if (!EVP_PKEY_is_a(impl->key.get(), "RSA") || EVP_PKEY_get_bits(impl->key.get()) != 1024) {
    throw tavik::osa::Exception("the password key %s is not a 1024-bit RSA key", origin.c_str());
  }
  return std::unique_ptr<PasswordKey>(new PasswordKey(std::move(impl)));
}

std::string PasswordKey::Encrypt(const std::string& plain) const {
  if (plain.size() > kMaxPlainLength) {
    throw tavik::osa::Exception("a password of more than %zu bytes cannot be stored",
                                kMaxPlainLength);
  }
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(impl_->key.get(), nullptr));
  std::size_t out_len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len,
                       reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) <= 0) {
    throw tavik::osa::Exception("password encryption failed");
  }
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len,
                       reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) <= 0) {
    throw tavik::osa::Exception("password encryption failed");
  }
  return tavik::core::Base64::Encode(out.data(), static_cast<unsigned>(out_len));
}

bool PasswordKey::Decrypt(const std::string& stored, std::string& plain) const {
  plain.clear();
  const std::string cipher = DecodeBase64(stored);
  const std::size_t key_bytes = static_cast<std::size_t>(EVP_PKEY_get_size(impl_->key.get()));
  if (cipher.size() != key_bytes) {
    return false;
  }
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(impl_->key.get(), nullptr));
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    return false;
  }
  SecretBuffer out(key_bytes);
  std::size_t out_len = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &out_len,
                       reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) <= 0) {
    return false;
  }
  plain.assign(reinterpret_cast<const char*>(out.data()), out_len);
  return true;
}

std::string PasswordKey::DecodeBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) {
    return "";
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pads = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pads;
        continue;
      }
      if (pads != 0) {
        return "";  // data after padding
      }
      v[j] = Base64Value(c);
      if (v[j] < 0) {
        return "";
      }
    }
    out += static_cast<char>((v[0] << 2 | v[1] >> 4) & 0xFF);
    if (pads < 2)
      out += static_cast<char>((v[1] << 4 | v[2] >> 2) & 0xFF);
    if (pads < 1)
      out += static_cast<char>((v[2] << 6 | v[3]) & 0xFF);
  }
  return out;
}

void PasswordKey::Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

}  // namespace tavik::gatrol::server
