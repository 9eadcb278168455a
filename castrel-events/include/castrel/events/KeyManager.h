#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tavik/inet/IpAddr.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings {
class TavikSettingsClient;
}

namespace castrel::events {

class UpnpRootDevice;

// The bytes of a hexadecimal text (a last odd digit is ignored).
class _bigint_t {
 public:
  explicit _bigint_t(const char* hex);
  virtual ~_bigint_t() = default;
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Registers the device's public key with the VMS system manager over a plain
// TCP connection and takes the manager's description URL from its answer.
// The key comes from "Applications/castrel-events/Keys" ("Bits", and
// "Exponent" and "Modulus" as hexadecimal), read once.
//
// Read-only after construction; used on the registration thread.
class KeyManager {
 public:
  explicit KeyManager(const tavik::settings::TavikSettingsClient& settings);
  virtual ~KeyManager() = default;

  // The six lines of the request, each ended by a line feed.
  std::string CreateKeyRegRequest(const UpnpRootDevice& root) const;
  // Connects (10 s), sends the request and reads the answer until the line
  // holding "dmUrl" has ended, 500 bytes came, the peer closed or the answer
  // time passed; then ExtractDmUrl. Throws the socket layer's exceptions and
  // ExtractDmUrl's.
  std::string PerformKeyRegRequest(const UpnpRootDevice& root, const _ipaddr_t& sm) const;
  // The text from the first "http" after the first "dmUrl" up to the next
  // line feed; throws tavik::osa::Exception "Failed to read dmUrl from
  // response" when one of the three is missing.
  static std::string ExtractDmUrl(const std::string& response);
  // Base64 of the bytes, with one "=" appended when it does not end in one.
  static std::string EncodeKey(const std::string& hex);

  const std::string& GetKeySize() const { return key_size_; }
  const std::string& GetExponent() const { return exponent_; }
  const std::string& GetModulus() const { return modulus_; }
  // How long the answer may take (10 s; tests shorten it).
  void SetAnswerTimeForTesting(std::chrono::milliseconds time) { answer_time_ = time; }

 private:
  tavik::core::Logger* logger_;
  std::string key_size_ = "256";
  std::string exponent_;
  std::string modulus_;
  std::chrono::milliseconds answer_time_{10000};
};

}  // namespace castrel::events
