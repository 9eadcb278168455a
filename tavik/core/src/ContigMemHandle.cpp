#include "tavik/core/ContigMemHandle.h"

#include <string>

#include "tavik/osa/ContigMemAlloc.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {

namespace {

using tavik::osa::ContigMemAlloc;

// A handle that owns its block: gives the physical address back after the
// mapping is gone.
class OwningContigMemHandle : public ContigMemHandle {
 public:
  using ContigMemHandle::ContigMemHandle;
  ~OwningContigMemHandle() override {
    Unmap();
    try {
      ContigMemAlloc::Instance()->Free(PhysAddr());
    } catch (...) {
      // A destructor never throws; the block can only be leaked here.
    }
  }
};

}  // namespace

ContigMemHandle* ContigMemHandle::CreateSize(unsigned size, bool flag) {
  ContigMemAlloc* access = ContigMemAlloc::Instance();
  const unsigned phys_addr = access->Allocate(size, flag);
  try {
    return new OwningContigMemHandle(phys_addr, size);
  } catch (...) {
    access->Free(phys_addr);
    throw;
  }
}

ContigMemHandle::ContigMemHandle(unsigned phys_addr, unsigned capacity)
    : phys_addr_(phys_addr),
      mapped_(nullptr),
      capacity_(capacity),
      length_(capacity),
      writable_(false),
      dirty_(false) {}

ContigMemHandle::~ContigMemHandle() {
  Unmap();
}

const unsigned char* ContigMemHandle::GetPtr() const {
  if (mapped_ == nullptr) {
    mapped_ = ContigMemAlloc::Instance()->MapAddress(phys_addr_, capacity_);
  }
  return static_cast<const unsigned char*>(mapped_);
}

unsigned char* ContigMemHandle::GetWritablePtr() {
  writable_ = true;
  dirty_ = true;
  return const_cast<unsigned char*>(GetPtr());
}

std::uint32_t ContigMemHandle::GetPhysAddr() const {
  CleanCpuCache();
  return phys_addr_;
}

std::uint32_t ContigMemHandle::GetWritablePhysAddr() {
  CleanCpuCache();
  return phys_addr_;
}

void ContigMemHandle::Realloc(unsigned new_length) {
  if (new_length > capacity_) {
    throw tavik::osa::Exception("ContigMemHandle: failed to resize to%u (capacity is %u)",
                                new_length, capacity_);
  }
  length_ = new_length;
}

bool ContigMemHandle::ReleaseWritablePtr() {
  if (!writable_) {
    return false;
  }
  writable_ = false;
  return true;
}

bool ContigMemHandle::CleanCpuCache() const {
  if (!dirty_) {
    return false;
  }
  ContigMemAlloc::Instance()->CleanCpuCache();
  dirty_ = writable_;
  return true;
}

void ContigMemHandle::Unmap() {
  if (mapped_ == nullptr) {
    return;
  }
  try {
    ContigMemAlloc::Instance()->UnmapAddress(mapped_, capacity_);
  } catch (...) {
    // Called from destructors; the mapping can only be leaked here.
  }
  mapped_ = nullptr;
}

}  // namespace tavik::core
