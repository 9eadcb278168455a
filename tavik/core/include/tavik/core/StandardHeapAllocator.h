#pragma once

#include <memory>

#include "tavik/core/IMemoryAllocator.h"

namespace tavik::core {

// Hands out StandardHeapMemoryHandles. Holds no mutable state: any thread may
// use it at any time. Handles may outlive the allocator.
class StandardHeapAllocator : public IMemoryAllocator {
 public:
  // Memory handed out is cleared to zero.
  static constexpr int kClearMemory = 1;

  // `flags`: kClearMemory or 0; no other bit is used.
  explicit StandardHeapAllocator(int flags);
  ~StandardHeapAllocator() override;
  StandardHeapAllocator(const StandardHeapAllocator&) = delete;
  StandardHeapAllocator& operator=(const StandardHeapAllocator&) = delete;

  // kAddressable.
  AllocatorProps GetProps() const override;
  // Never null: throws AllocatorException "Insufficient space" instead.
  IMemoryHandle* TryAllocate(unsigned size) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavik::core
