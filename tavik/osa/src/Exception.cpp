#include "tavik/osa/Exception.h"

#include <cstdio>
#include <memory>

namespace tavik::osa {

Exception::Exception(const std::string& message) : message_(message) {}

Exception::Exception(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatMessage(format, args);
  va_end(args);
}

// A copy keeps the message only: the location names the original throw.
Exception::Exception(const Exception& other) : std::exception(other), message_(other.message_) {}

Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    line_ = other.line_;
    file_ = other.file_;
    message_ = other.message_;
  }
  return *this;
}

Exception::~Exception() = default;

void Exception::SetLocation(const char* file, unsigned line) {
  file_ = file != nullptr ? file : "";
  line_ = line;
}

const char* Exception::what() const noexcept {
  return message_.c_str();
}

void Exception::FormatMessage(const char* format, va_list args) {
  if (format == nullptr) {
    return;
  }
  // The arguments are read twice (measure, then write); a va_list may be
  // consumed by the first pass, so each pass works on its own copy.
  va_list measure;
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (len < 0) {
    return;
  }
  try {
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(len) + 1);
    va_list write;
    va_copy(write, args);
    const int n = std::vsnprintf(buffer.get(), static_cast<std::size_t>(len) + 1, format, write);
    va_end(write);
    if (n >= 0 && n <= len) {
      message_.append(buffer.get(), static_cast<std::size_t>(n));
    }
  } catch (...) {
    std::fputs("ERROR: Exception::Exception", stdout);
  }
}

IOException::IOException(const std::string& message) : Exception(message) {}
IOException::IOException(const IOException& other) = default;
IOException& IOException::operator=(const IOException& other) = default;
IOException::~IOException() = default;

Signal::Signal(int signal) : Exception("signal: %d", signal), signal_(signal) {}
Signal::Signal(const Signal& other) = default;
Signal& Signal::operator=(const Signal& other) = default;
Signal::~Signal() = default;

LockException::LockException(const std::string& message, LockError error)
    : Exception(message), error_(error) {}
LockException::LockException(const LockException& other) = default;
LockException& LockException::operator=(const LockException& other) = default;
LockException::~LockException() = default;

}  // namespace tavik::osa
