#pragma once

#include <exception>
#include <string>

namespace tavik::crypto {

// Failure of the cryptography facade. Not derived from tavik::osa::Exception.
class CryptoException : public std::exception {
 public:
  CryptoException() = default;
  explicit CryptoException(const char* message) : message_(message ? message : "") {}
  CryptoException(const CryptoException&) = default;
  CryptoException& operator=(const CryptoException&) = default;
  ~CryptoException() override = default;

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A failure reported by libgcrypt: its error text and its error-source text.
class GCryptException : public CryptoException {
 public:
  GCryptException() = default;
  explicit GCryptException(unsigned int error);
  GCryptException(const GCryptException&) = default;
  GCryptException& operator=(const GCryptException&) = default;
  ~GCryptException() override = default;

  const char* source() { return source_.c_str(); }

 private:
  std::string source_;
};

}  // namespace tavik::crypto
