#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::vorlan::rest {

// A refused REST request (bad or missing parameters, an unsupported action):
// answered 405 with the message as status string and as "X-Error".
class RestInvalidOperationException : public osa::Exception {
 public:
  explicit RestInvalidOperationException(const std::string& message) : osa::Exception(message) {}
};

}  // namespace tavik::vorlan::rest
