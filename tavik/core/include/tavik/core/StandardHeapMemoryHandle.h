#pragma once

#include <cstdint>

#include "tavik/core/IMemoryHandle.h"

namespace tavik::core {

// A block of the process heap, owned by the handle and freed with `free`.
// Addressable, not contiguous.
class StandardHeapMemoryHandle : public IMemoryHandle {
 public:
  // A new handle on `size` bytes, zero-filled when `clear`. Throws
  // AllocatorException "Insufficient space" when the heap gives nothing.
  static StandardHeapMemoryHandle* Allocate(unsigned size, bool clear);

  // Takes ownership of a block obtained with malloc.
  StandardHeapMemoryHandle(void* block, unsigned length);
  // Takes `size` bytes with malloc; a failure leaves the handle without a
  // pointer (IsAddressable false).
  explicit StandardHeapMemoryHandle(unsigned size);
  ~StandardHeapMemoryHandle() override;
  StandardHeapMemoryHandle(const StandardHeapMemoryHandle&) = delete;
  StandardHeapMemoryHandle& operator=(const StandardHeapMemoryHandle&) = delete;

  bool IsAddressable() const override;
  const unsigned char* GetPtr() const override;
  unsigned char* GetWritablePtr() override;
  std::uint32_t GetLength() const override;
  // Moves the block with realloc, keeping its bytes up to the smaller length.
  // Throws tavik::osa::Exception "Tried to realloc to zero size" for 0 and
  // "realloc failed" when the heap refuses; the handle is unchanged then.
  void Realloc(unsigned new_length) override;

 private:
  unsigned char* block_;
  std::uint32_t length_;
};

}  // namespace tavik::core
