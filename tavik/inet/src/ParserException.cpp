#include "tavik/inet/ParserException.h"

namespace tavik::inet {

ParserException::ParserException(const std::string& message) : message_(message) {}

ParserException::ParserException(const ParserException& other) = default;

ParserException& ParserException::operator=(const ParserException& other) = default;

ParserException::~ParserException() = default;

void ParserException::SetLocation(const char* file, unsigned int line) {
  file_ = file != nullptr ? file : "";
  line_ = line;
}

const char* ParserException::what() const noexcept {
  return message_.c_str();
}

}  // namespace tavik::inet
