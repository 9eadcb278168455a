#pragma once

#include <memory>

#include "tavik/core/IMemoryAllocator.h"

namespace tavik::core {

// A fixed number of equal buffers, each taken once from a parent allocator on
// first use and then recycled, last in first out. Handing out a buffer that
// was used before allocates nothing: the handle lives inside the pool's record
// and deleting it gives the buffer back.
//
// A blocking pool makes TryAllocate wait until a buffer comes back; a
// non-blocking one returns null when all are out. Properties: the parent's
// plus kFixedCapacity.
//
// Thread-safe; handles may be deleted on any thread. The parent must outlive
// the pool, and every handle must be deleted before the pool.
class BufferPoolAllocator : public IMemoryAllocator {
 public:
  // `count` at least 1 (at most 65535 for a blocking pool).
  BufferPoolAllocator(IMemoryAllocator* parent, unsigned count, unsigned buffer_size,
                      bool blocking);
  ~BufferPoolAllocator() override;
  BufferPoolAllocator(const BufferPoolAllocator&) = delete;
  BufferPoolAllocator& operator=(const BufferPoolAllocator&) = delete;

  AllocatorProps GetProps() const override;
  // A handle of `size` bytes at the start of a free buffer; null when `size`
  // exceeds the buffer size, when no buffer is free (non-blocking) or when
  // the parent gives none. Exceptions of the parent pass through.
  // The handle can only shrink: growing throws tavik::osa::Exception "Failed
  // to increase the size of the buffer".
  IMemoryHandle* TryAllocate(unsigned size) override;
  // The buffer size while a buffer is free, 0 otherwise; only a hint.
  unsigned GetMaximumAllocationSize() const override;

  class BufferPoolAllocatorImpl;

 private:
  std::unique_ptr<BufferPoolAllocatorImpl> impl_;
};

}  // namespace tavik::core
