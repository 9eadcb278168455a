#pragma once

#include "tavik/core/AllocatorProps.h"
#include "tavik/core/IMemoryHandle.h"

namespace tavik::core {

// Produces memory handles of one kind, advertised by GetProps.
class IMemoryAllocator {
 public:
  virtual ~IMemoryAllocator() = default;

  virtual AllocatorProps GetProps() const = 0;
  // A new handle of `size` bytes owned by the caller, or null when the
  // allocator has no room now.
  virtual IMemoryHandle* TryAllocate(unsigned size) = 0;
  // The largest size TryAllocate can satisfy now; 0 when unknown.
  virtual unsigned GetMaximumAllocationSize() const { return 0; }

  // As TryAllocate, but never null: throws tavik::osa::Exception
  // "Allocation failed!" instead. Exceptions of TryAllocate pass through.
  IMemoryHandle* Allocate(unsigned size);
};

}  // namespace tavik::core
