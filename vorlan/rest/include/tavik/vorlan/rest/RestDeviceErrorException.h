#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::vorlan::rest {

// A device failure while serving a REST request: answered 500 with the
// message as status string, like any other exception.
class RestDeviceErrorException : public osa::Exception {
 public:
  explicit RestDeviceErrorException(const std::string& message) : osa::Exception(message) {}
};

}  // namespace tavik::vorlan::rest
