#pragma once

#include <cstdint>

#include "tavik/core/IMemoryHandle.h"

namespace tavik::core {

// A handle on memory the caller owns and keeps alive longer than the handle;
// it never frees anything. It may have a CPU pointer, a physical address
// (0 means none) or both.
class BasicMemoryHandle : public IMemoryHandle {
 public:
  // `data` must not be null (tavik::osa::Exception "pData was NULL").
  BasicMemoryHandle(unsigned char* data, unsigned length);
  // `data` must not be null and `phys_addr` not 0 ("physAddr was 0"); the
  // pointer is checked first.
  BasicMemoryHandle(unsigned char* data, unsigned phys_addr, unsigned length);
  // No CPU pointer; `phys_addr` must not be 0.
  BasicMemoryHandle(unsigned phys_addr, unsigned length);
  ~BasicMemoryHandle() override;

  bool IsAddressable() const override;
  const unsigned char* GetPtr() const override;
  unsigned char* GetWritablePtr() override;
  bool IsContiguous() const override;
  std::uint32_t GetPhysAddr() const override;
  std::uint32_t GetWritablePhysAddr() override;
  std::uint32_t GetLength() const override;
  // Shrinks (or keeps) the reported length; growing throws
  // tavik::osa::Exception "BasicMemoryHandle::Realloc(): Failed to expand
  // buffer", also back to a length it had before.
  void Realloc(unsigned new_length) override;

 private:
  unsigned char* data_;
  std::uint32_t phys_addr_;
  std::uint32_t length_;
};

}  // namespace tavik::core
