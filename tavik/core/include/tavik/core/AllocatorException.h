#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::core {

// An allocator could not supply memory ("Insufficient space").
class AllocatorException : public tavik::osa::Exception {
 public:
  explicit AllocatorException(const std::string& message);
  AllocatorException(const AllocatorException& other) = default;
  AllocatorException& operator=(const AllocatorException& other) = default;
  ~AllocatorException() override;
};

}  // namespace tavik::core
