#include "tavik/core/StandardHeapMemoryHandle.h"

#include <cstdlib>
#include <string>

#include "tavik/core/AllocatorException.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {

StandardHeapMemoryHandle* StandardHeapMemoryHandle::Allocate(unsigned size, bool clear) {
  void* block = clear ? std::calloc(size, 1) : std::malloc(size);
  if (block == nullptr) {
    throw AllocatorException("Insufficient space");
  }
  return new StandardHeapMemoryHandle(block, size);
}

StandardHeapMemoryHandle::StandardHeapMemoryHandle(void* block, unsigned length)
    : block_(static_cast<unsigned char*>(block)), length_(length) {}

StandardHeapMemoryHandle::StandardHeapMemoryHandle(unsigned size)
    : block_(static_cast<unsigned char*>(std::malloc(size))), length_(size) {}

StandardHeapMemoryHandle::~StandardHeapMemoryHandle() {
  std::free(block_);
}

bool StandardHeapMemoryHandle::IsAddressable() const {
  return block_ != nullptr;
}

const unsigned char* StandardHeapMemoryHandle::GetPtr() const {
  return block_;
}

unsigned char* StandardHeapMemoryHandle::GetWritablePtr() {
  return block_;
}

std::uint32_t StandardHeapMemoryHandle::GetLength() const {
  return length_;
}

void StandardHeapMemoryHandle::Realloc(unsigned new_length) {
  if (new_length == 0) {
    throw tavik::osa::Exception(std::string("Tried to realloc to zero size"));
  }
  void* moved = std::realloc(block_, new_length);
  if (moved == nullptr) {
    throw tavik::osa::Exception(std::string("realloc failed"));
  }
  block_ = static_cast<unsigned char*>(moved);
  length_ = new_length;
}

}  // namespace tavik::core
