#include "tavik/core/AllocationException.h"

namespace tavik::core {

AllocationException::AllocationException(const std::string& message, unsigned alloc_size)
    : tavik::osa::Exception(message), alloc_size_(alloc_size) {}

AllocationException::AllocationException(unsigned alloc_size)
    : tavik::osa::Exception(std::string("Out Of Memory")), alloc_size_(alloc_size) {}

AllocationException::AllocationException(const AllocationException& other)
    : tavik::osa::Exception(other), alloc_size_(other.alloc_size_) {}

AllocationException& AllocationException::operator=(const AllocationException& other) {
  tavik::osa::Exception::operator=(other);
  alloc_size_ = other.alloc_size_;
  return *this;
}

AllocationException::~AllocationException() = default;

}  // namespace tavik::core
