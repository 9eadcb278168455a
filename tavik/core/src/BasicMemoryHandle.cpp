#include "tavik/core/BasicMemoryHandle.h"

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::core {

namespace {

void RequirePointer(const unsigned char* data) {
  if (data == nullptr) {
    throw tavik::osa::Exception(std::string("pData was NULL"));
  }
}

void RequirePhysAddr(unsigned phys_addr) {
  if (phys_addr == 0) {
    throw tavik::osa::Exception(std::string("physAddr was 0"));
  }
}

}  // namespace

BasicMemoryHandle::BasicMemoryHandle(unsigned char* data, unsigned length)
    : data_(data), phys_addr_(0), length_(length) {
  RequirePointer(data);
}

BasicMemoryHandle::BasicMemoryHandle(unsigned char* data, unsigned phys_addr, unsigned length)
    : data_(data), phys_addr_(phys_addr), length_(length) {
  RequirePointer(data);
  RequirePhysAddr(phys_addr);
}

BasicMemoryHandle::BasicMemoryHandle(unsigned phys_addr, unsigned length)
    : data_(nullptr), phys_addr_(phys_addr), length_(length) {
  RequirePhysAddr(phys_addr);
}

BasicMemoryHandle::~BasicMemoryHandle() = default;

bool BasicMemoryHandle::IsAddressable() const {
  return data_ != nullptr;
}

const unsigned char* BasicMemoryHandle::GetPtr() const {
  return data_;
}

unsigned char* BasicMemoryHandle::GetWritablePtr() {
  return data_;
}

bool BasicMemoryHandle::IsContiguous() const {
  return phys_addr_ != 0;
}

std::uint32_t BasicMemoryHandle::GetPhysAddr() const {
  return phys_addr_;
}

std::uint32_t BasicMemoryHandle::GetWritablePhysAddr() {
  return phys_addr_;
}

std::uint32_t BasicMemoryHandle::GetLength() const {
  return length_;
}

void BasicMemoryHandle::Realloc(unsigned new_length) {
  if (new_length > length_) {
    throw tavik::osa::Exception(
        std::string("BasicMemoryHandle::Realloc(): Failed to expand buffer"));
  }
  length_ = new_length;
}

}  // namespace tavik::core
