#pragma once

#include "tavik/core/IMemoryAllocator.h"

namespace tavik::core {

// Hands out owning ContigMemHandles. On this platform every allocation throws
// "ContigMemAlloc not supported on this platform"; callers check
// tavik::osa::ContigMemAlloc::IsSupported() or fall back to heap memory.
class ContigMemAllocator : public IMemoryAllocator {
 public:
  ContigMemAllocator();
  // `flag` is handed unchanged to every allocation of the driver.
  explicit ContigMemAllocator(bool flag);
  ~ContigMemAllocator() override;

  // kContiguous and kAddressable.
  AllocatorProps GetProps() const override;
  // Never null: a failure is thrown.
  IMemoryHandle* TryAllocate(unsigned size) override;

 private:
  bool flag_;
};

}  // namespace tavik::core
