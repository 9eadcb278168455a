#pragma once

#include <cstdint>
#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::core {

// A failed allocation with the size that was asked for, for callers that
// report one.
class AllocationException : public tavik::osa::Exception {
 public:
  AllocationException(const std::string& message, unsigned alloc_size);
  // Message "Out Of Memory".
  explicit AllocationException(unsigned alloc_size);
  AllocationException(const AllocationException& other);
  AllocationException& operator=(const AllocationException& other);
  ~AllocationException() override;

  std::uint32_t GetAllocSize() const { return alloc_size_; }

 private:
  std::uint32_t alloc_size_;
};

}  // namespace tavik::core
