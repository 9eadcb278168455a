#pragma once

#include <exception>
#include <string>

namespace tavik::inet {

// Failure of the HTTP message model, parser and server, e.g. "BadRequest",
// "body exceeds max length", "proto exceeds max length", "too much data".
// A value type; file and line stay empty and 0 unless SetLocation is called.
class ParserException : public std::exception {
 public:
  explicit ParserException(const std::string& message);
  ParserException(const ParserException& other);
  ParserException& operator=(const ParserException& other);
  ~ParserException() override;

  void SetLocation(const char* file, unsigned int line);
  const std::string& GetFile() const { return file_; }
  unsigned int GetLine() const { return line_; }
  const std::string& ToString() const { return message_; }
  const char* what() const noexcept override;

 private:
  unsigned int line_ = 0;
  std::string file_;
  std::string message_;
};

}  // namespace tavik::inet
