#pragma once

#include <string>

namespace tavik::settings::server {

// Rewrites a value substituted into a template. Stateless.
class IValueTransformer {
 public:
  virtual ~IValueTransformer() = default;
  virtual void OnTransformValue(std::string& value) const = 0;
};

}  // namespace tavik::settings::server
