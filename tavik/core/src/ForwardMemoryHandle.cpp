#include "tavik/core/ForwardMemoryHandle.h"

namespace tavik::core {

ForwardMemoryHandle::ForwardMemoryHandle(IMemoryHandle* inner, bool owns)
    : inner_(inner), owns_(owns) {}

ForwardMemoryHandle::~ForwardMemoryHandle() {
  if (owns_) {
    delete inner_;
  }
}

bool ForwardMemoryHandle::IsAddressable() const {
  return inner_->IsAddressable();
}

const unsigned char* ForwardMemoryHandle::GetPtr() const {
  return inner_->GetPtr();
}

unsigned char* ForwardMemoryHandle::GetWritablePtr() {
  return inner_->GetWritablePtr();
}

bool ForwardMemoryHandle::IsContiguous() const {
  return inner_->IsContiguous();
}

std::uint32_t ForwardMemoryHandle::GetPhysAddr() const {
  return inner_->GetPhysAddr();
}

std::uint32_t ForwardMemoryHandle::GetWritablePhysAddr() {
  return inner_->GetWritablePhysAddr();
}

std::uint32_t ForwardMemoryHandle::GetLength() const {
  return inner_->GetLength();
}

void ForwardMemoryHandle::Realloc(unsigned new_length) {
  inner_->Realloc(new_length);
}

bool ForwardMemoryHandle::ReleaseWritablePtr() {
  return inner_->ReleaseWritablePtr();
}

bool ForwardMemoryHandle::CleanCpuCache() const {
  return inner_->CleanCpuCache();
}

}  // namespace tavik::core
