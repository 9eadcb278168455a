#pragma once

#include <cstdarg>
#include <exception>
#include <string>

namespace tavik::osa {

// The framework's exception: a message built from a string or from a
// printf-style format, and an optional source location.
//
// Every failure inside the framework and the libraries built on it is thrown
// as this class or one of its subclasses. A copy made by the copy constructor
// keeps the message but not the source location; assignment copies all three.
// Values; not synchronised.
class Exception : public std::exception {
 public:
  // Message of the exceptions thrown by default bodies of interface methods
  // that an implementation does not override.
  static constexpr const char* kUnimplemented = "unimplemented";

  // Text taken as it is: use this form for any text that did not come from
  // the source code.
  explicit Exception(const std::string& message);
  // Message formatted printf-style. Never throws for a formatting problem: a
  // message that cannot be built stays empty.
  explicit Exception(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  void SetLocation(const char* file, unsigned line);
  const std::string& GetFile() const noexcept { return file_; }
  unsigned GetLine() const noexcept { return line_; }
  const std::string& ToString() const noexcept { return message_; }
  const char* what() const noexcept override;

 protected:
  // For subclasses with printf-style constructors of their own: an empty
  // exception whose message they fill with FormatMessage.
  Exception() = default;
  // Appends the formatted text to the message; `args` is left untouched
  // (the function works on copies of it).
  void FormatMessage(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  unsigned line_ = 0;
  std::string file_;
  std::string message_;
};

// Failure of stream or socket input/output.
class IOException : public Exception {
 public:
  explicit IOException(const std::string& message);
  IOException(const IOException& other);
  IOException& operator=(const IOException& other);
  ~IOException() override;
};

// A blocking call was interrupted by a signal. The message is "signal: <n>".
class Signal : public Exception {
 public:
  explicit Signal(int signal);
  Signal(const Signal& other);
  Signal& operator=(const Signal& other);
  ~Signal() override;

  int GetSignal() const noexcept { return signal_; }

 private:
  int signal_;
};

// Failure of one of the framework's locks, with a code beside the message.
class LockException : public Exception {
 public:
  enum LockError {
    // Set-up, recursion limit, dead-lock, unlock by a non-owner, clock
    // failure and any other error of the system.
    kLockFailed = 0,
    // A lock or wait that was required to succeed timed out.
    kLockTimeout = 1,
    // The lock object is invalid or cannot be used.
    kLockInvalid = 2,
  };

  LockException(const std::string& message, LockError error);
  LockException(const LockException& other);
  LockException& operator=(const LockException& other);
  ~LockException() override;

  LockError GetError() const noexcept { return error_; }

 private:
  LockError error_;
};

}  // namespace tavik::osa
