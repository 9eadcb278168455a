#pragma once

#include <memory>
#include <string>

namespace tavik::gatrol::server {

// The device's password key pair (RSA, 1024-bit modulus): every stored
// password is the Base64 text (no line breaks, 172 characters) of its
// PKCS#1 v1.5 encryption under this key.
//
// Thread-safe: the key is read-only after construction. Plain texts given
// and returned are the caller's to wipe; buffers used here are wiped.
class PasswordKey {
 public:
  // The longest plain text the padding fits into the key.
  static constexpr std::size_t kMaxPlainLength = 117;

  // Reads a PEM private key. Throws tavik::osa::Exception naming the file
  // when it cannot be read or is not a 1024-bit RSA key.
  static std::unique_ptr<PasswordKey> Load(const std::string& pem_path);
  // The same from PEM text.
  static std::unique_ptr<PasswordKey> FromPem(const std::string& pem, const std::string& origin);

  ~PasswordKey();
  PasswordKey(const PasswordKey&) = delete;
  PasswordKey& operator=(const PasswordKey&) = delete;

  // Throws tavik::osa::Exception (without the text) for more than
  // kMaxPlainLength bytes or an encryption failure.
  std::string Encrypt(const std::string& plain) const;
  // False, with `plain` empty, for text this key did not make (not Base64,
  // a wrong length, bad padding); never throws for such text.
  bool Decrypt(const std::string& stored, std::string& plain) const;

  // Strict standard Base64 with padding: "" for any text that is not.
  static std::string DecodeBase64(const std::string& text);
  // Overwrites the text's bytes and empties it.
  static void Wipe(std::string& text);

 private:
  class Impl;
  explicit PasswordKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::gatrol::server
