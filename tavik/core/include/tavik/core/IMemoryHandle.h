#pragma once

#include <cstdint>

namespace tavik::core {

// One block of memory, owned by the handle or referred to by it, produced by an
// IMemoryAllocator. It tells whether the CPU can address the block, whether it
// is physically contiguous (reachable by a hardware block through its physical
// address), how long it is, and keeps the CPU cache and the memory in step.
//
// Usage protocol: a writer obtains GetWritablePtr, writes and calls
// ReleaseWritablePtr; before a hardware block reads the memory its owner asks
// for GetPhysAddr (GetWritablePhysAddr for a block that will write), which in
// a cached implementation first cleans the CPU cache.
//
// The base behaviour describes memory that has neither: no pointer, no
// physical address, nothing to clean. A handle belongs to the caller that
// obtained it, who deletes it through this interface; one thread at a time.
class IMemoryHandle {
 public:
  virtual ~IMemoryHandle() = default;

  virtual bool IsAddressable() const { return false; }
  virtual const unsigned char* GetPtr() const { return nullptr; }
  virtual unsigned char* GetWritablePtr() { return nullptr; }
  virtual bool IsContiguous() const { return false; }
  virtual std::uint32_t GetPhysAddr() const { return 0; }
  virtual std::uint32_t GetWritablePhysAddr() { return 0; }
  // Length in bytes.
  virtual std::uint32_t GetLength() const = 0;
  // Changes the length the handle reports; throws tavik::osa::Exception when
  // it cannot.
  virtual void Realloc(unsigned new_length) = 0;
  // True when a writable pointer was outstanding and is now released.
  virtual bool ReleaseWritablePtr() { return false; }
  // True when the CPU cache was cleaned.
  virtual bool CleanCpuCache() const { return false; }
};

}  // namespace tavik::core
