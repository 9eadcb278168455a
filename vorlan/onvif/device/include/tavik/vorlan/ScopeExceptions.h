#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::vorlan {

// A scope to add or set is one of the device's fixed scopes.
class ScopeOverwriteException : public osa::Exception {
 public:
  explicit ScopeOverwriteException(const std::string& message) : osa::Exception(message) {}
};

// A scope to remove is one of the device's fixed scopes.
class FixedScopeException : public osa::Exception {
 public:
  explicit FixedScopeException(const std::string& message) : osa::Exception(message) {}
};

// A scope to remove is not configured.
class NoScopeException : public osa::Exception {
 public:
  explicit NoScopeException(const std::string& message) : osa::Exception(message) {}
};

}  // namespace tavik::vorlan
