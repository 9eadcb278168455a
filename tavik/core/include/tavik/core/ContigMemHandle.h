#pragma once

#include <cstdint>

#include "tavik/core/IMemoryHandle.h"

namespace tavik::core {

// A handle on one physically contiguous block, mapped for the CPU on the first
// request for a pointer and kept coherent with the CPU cache: while the CPU
// may have written into the block (a writable pointer was handed out), every
// physical-address request first cleans the cache.
//
// A handle built with the constructor refers to a block it does not own;
// handles made by CreateSize own theirs and give it back on destruction.
// Uses tavik::osa::ContigMemAlloc::Instance(), whose exceptions pass through
// (on this platform every mapping and allocation throws). One thread at a
// time.
class ContigMemHandle : public IMemoryHandle {
 public:
  // An owning handle on a new block of `size` bytes.
  static ContigMemHandle* CreateSize(unsigned size, bool flag);

  ContigMemHandle(unsigned phys_addr, unsigned capacity);
  // Unmaps the block; never throws.
  ~ContigMemHandle() override;
  ContigMemHandle(const ContigMemHandle&) = delete;
  ContigMemHandle& operator=(const ContigMemHandle&) = delete;

  bool IsAddressable() const override { return true; }
  // Maps the whole block on first use.
  const unsigned char* GetPtr() const override;
  // Marks the block written (dirty) until the pointer is released and cleaned.
  unsigned char* GetWritablePtr() override;
  bool IsContiguous() const override { return true; }
  // Both clean the CPU cache first when the block is dirty; neither maps.
  std::uint32_t GetPhysAddr() const override;
  std::uint32_t GetWritablePhysAddr() override;
  std::uint32_t GetLength() const override { return length_; }
  // Any length up to the capacity; beyond it throws tavik::osa::Exception
  // "ContigMemHandle: failed to resize to<n> (capacity is <c>)".
  void Realloc(unsigned new_length) override;
  bool ReleaseWritablePtr() override;
  // True when the block was dirty and the cache was cleaned; the block stays
  // dirty while a writable pointer is out.
  bool CleanCpuCache() const override;

  void Unmap();

 protected:
  std::uint32_t PhysAddr() const { return phys_addr_; }

 private:
  std::uint32_t phys_addr_;
  mutable void* mapped_;
  std::uint32_t capacity_;
  std::uint32_t length_;
  bool writable_;
  mutable bool dirty_;
};

}  // namespace tavik::core
