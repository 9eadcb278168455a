#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavik::platform::pki {

// The device's PKI store, simulated: a directory of sealed files and one
// device key. A sealed file is text:
//   "TAVPKI1 plain\n" or "TAVPKI1 aes-256-cbc\n"
//   "hmac:" + hex HMAC-SHA256 of the payload line + "\n"
//   the payload: the content in hex (plain), or the hex IV, ':' and the hex
//   ciphertext (aes-256-cbc).
// The key file holds 64 hex digits; the signing and encryption keys are
// derived from it. Verification compares in constant time.
//
// Immutable after construction; thread-safe. Construction throws
// std::runtime_error when the key cannot be read.
class PkiStore {
 public:
  // The simulated platform's fixed places.
  static constexpr const char* kDefaultStoreDirectory = "/etc/tavik-pki/store";
  static constexpr const char* kDefaultKeyFile = "/etc/tavik-pki/device.key";

  PkiStore(std::string store_directory, const std::string& key_file);

  // The names of the store's regular files, sorted.
  std::vector<std::string> ListNames() const;
  // The sealed form of a store file; nothing for a missing file or a name
  // that is not a plain file name (no '/', not "." or "..").
  std::optional<std::string> ReadStored(const std::string& name) const;
  // The content of a sealed form; nothing when the seal does not verify or
  // when `decrypt` does not match how it was sealed (secure files are read
  // only decrypted, trusted files only as plain).
  std::optional<std::string> Open(const std::string& sealed, bool decrypt) const;
  // Open of a file anywhere.
  std::optional<std::string> OpenFile(const std::string& path, bool decrypt) const;
  // The regular files of a directory (full paths, sorted); empty when it
  // cannot be read.
  static std::vector<std::string> ListDirectory(const std::string& directory);

  // Seals content with this store's key (for provisioning and tests).
  std::string Seal(const std::string& content, bool encrypt) const;

 private:
  std::string store_directory_;
  std::string sign_key_;
  std::string encrypt_key_;
};

}  // namespace tavik::platform::pki
