#pragma once

#include <memory>

#include "tavik/core/IMemoryAllocator.h"

namespace tavik::core {

// Carves blocks of any size out of one storage handle in ring order, packed
// without alignment, and takes them back in any order. When the space after
// the newest block is too small, allocation wraps to the start of the storage
// if the space before the oldest block there suffices.
//
// Properties: kFixedCapacity, plus kContiguous and kAddressable as the storage
// has them. Thread-safe; every handle must be deleted before the allocator.
// Block handles can only shrink ("Unable to expand memory block").
class RingAllocator : public IMemoryAllocator {
 public:
  // Throws tavik::osa::Exception "storage was NULL". The storage is deleted
  // with the allocator when `owns_storage`.
  RingAllocator(IMemoryHandle* storage, bool owns_storage);
  ~RingAllocator() override;
  RingAllocator(const RingAllocator&) = delete;
  RingAllocator& operator=(const RingAllocator&) = delete;

  AllocatorProps GetProps() const override;
  // Null when there is no room for `size` bytes.
  IMemoryHandle* TryAllocate(unsigned size) override;
  unsigned GetMaximumAllocationSize() const override;

  class RingAllocatorImpl;

 private:
  std::unique_ptr<RingAllocatorImpl> impl_;
};

}  // namespace tavik::core
