#include "tavik/platform/pki/PkiStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace tavik::platform::pki {

namespace {

constexpr const char* kMagicPlain = "TAVPKI1 plain";
constexpr const char* kMagicEncrypted = "TAVPKI1 aes-256-cbc";

std::optional<std::string> ReadAll(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> Unhex(const std::string& text) {
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Sha256(const std::string& label, const std::string& key) {
  const std::string input = label + key;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string Mac(const std::string& key, const std::string& data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &length);
  return std::string(reinterpret_cast<char*>(mac), length);
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<std::string> Crypt(bool encrypt, const std::string& key, const std::string& iv,
                                 const std::string& input) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || iv.size() != 16 ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                        reinterpret_cast<const unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  std::string out(input.size() + 32, '\0');
  int written = 0;
  int final_written = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                       reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                         &final_written) != 1) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

PkiStore::PkiStore(std::string store_directory, const std::string& key_file)
    : store_directory_(std::move(store_directory)) {
  std::optional<std::string> text = ReadAll(key_file);
  if (!text) {
    throw std::runtime_error("cannot read the PKI key " + key_file);
  }
  std::string digits;
  for (char c : *text) {
    if (c != '\n' && c != '\r' && c != ' ') {
      digits += c;
    }
  }
  std::optional<std::string> key = Unhex(digits);
  if (!key || key->size() != 32) {
    throw std::runtime_error("the PKI key " + key_file + " is not 64 hex digits");
  }
  sign_key_ = Sha256("tavpki-sign:", *key);
  encrypt_key_ = Sha256("tavpki-encrypt:", *key);
}

std::vector<std::string> PkiStore::ListDirectory(const std::string& directory) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    return files;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string path = directory + "/" + entry->d_name;
    struct stat st {};
    if (IsPlainFileName(entry->d_name) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      files.push_back(path);
    }
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> PkiStore::ListNames() const {
  std::vector<std::string> names;
  for (const std::string& path : ListDirectory(store_directory_)) {
    names.push_back(path.substr(path.rfind('/') + 1));
  }
  return names;
}

std::optional<std::string> PkiStore::ReadStored(const std::string& name) const {
  if (!IsPlainFileName(name)) {
    return std::nullopt;
  }
  return ReadAll(store_directory_ + "/" + name);
}

std::optional<std::string> PkiStore::OpenFile(const std::string& path, bool decrypt) const {
  std::optional<std::string> sealed = ReadAll(path);
  if (!sealed) {
    return std::nullopt;
  }
  return Open(*sealed, decrypt);
}

std::optional<std::string> PkiStore::Open(const std::string& sealed, bool decrypt) const {
  const std::size_t first = sealed.find('\n');
  const std::size_t second = first == std::string::npos ? first : sealed.find('\n', first + 1);
  if (second == std::string::npos) {
    return std::nullopt;
  }
  const std::string magic = sealed.substr(0, first);
  const std::string mac_line = sealed.substr(first + 1, second - first - 1);
  std::string payload = sealed.substr(second + 1);
  while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r')) {
    payload.pop_back();
  }
  const bool encrypted = magic == kMagicEncrypted;
  if ((!encrypted && magic != kMagicPlain) || encrypted != decrypt ||
      mac_line.compare(0, 5, "hmac:") != 0) {
    return std::nullopt;
  }
  std::optional<std::string> mac = Unhex(mac_line.substr(5));
  const std::string expected = Mac(sign_key_, payload);
  if (!mac || mac->size() != expected.size() ||
      CRYPTO_memcmp(mac->data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  if (!encrypted) {
    return Unhex(payload);
  }
  const std::size_t colon = payload.find(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  std::optional<std::string> iv = Unhex(payload.substr(0, colon));
  std::optional<std::string> cipher = Unhex(payload.substr(colon + 1));
  if (!iv || !cipher) {
    return std::nullopt;
  }
  return Crypt(false, encrypt_key_, *iv, *cipher);
}

std::string PkiStore::Seal(const std::string& content, bool encrypt) const {
  std::string payload;
  if (encrypt) {
    std::string iv(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1) {
      throw std::runtime_error("no random bytes for the PKI seal");
    }
    std::optional<std::string> cipher = Crypt(true, encrypt_key_, iv, content);
    if (!cipher) {
      throw std::runtime_error("cannot encrypt for the PKI seal");
    }
    payload = Hex(iv) + ":" + Hex(*cipher);
  } else {
    payload = Hex(content);
  }
  return std::string(encrypt ? kMagicEncrypted : kMagicPlain) +
         "\nhmac:" + Hex(Mac(sign_key_, payload)) + "\n" + payload + "\n";
}

}  // namespace tavik::platform::pki
