#include "tavik/core/StandardHeapAllocator.h"

#include "tavik/core/StandardHeapMemoryHandle.h"

namespace tavik::core {

class StandardHeapAllocator::Impl {
 public:
  explicit Impl(int flags) : flags(flags) {}
  const int flags;
};

StandardHeapAllocator::StandardHeapAllocator(int flags) : impl_(std::make_unique<Impl>(flags)) {}

StandardHeapAllocator::~StandardHeapAllocator() = default;

AllocatorProps StandardHeapAllocator::GetProps() const {
  return AllocatorProps(AllocatorProps::kAddressable);
}

IMemoryHandle* StandardHeapAllocator::TryAllocate(unsigned size) {
  return StandardHeapMemoryHandle::Allocate(size, (impl_->flags & kClearMemory) != 0);
}

}  // namespace tavik::core
