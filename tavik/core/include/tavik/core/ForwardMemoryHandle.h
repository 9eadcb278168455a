#pragma once

#include <cstdint>

#include "tavik/core/IMemoryHandle.h"

namespace tavik::core {

// Forwards every operation to an inner handle, which it deletes on
// destruction only when it owns it. Base of handles that add to another.
class ForwardMemoryHandle : public IMemoryHandle {
 public:
  ForwardMemoryHandle(IMemoryHandle* inner, bool owns);
  ~ForwardMemoryHandle() override;
  ForwardMemoryHandle(const ForwardMemoryHandle&) = delete;
  ForwardMemoryHandle& operator=(const ForwardMemoryHandle&) = delete;

  bool IsAddressable() const override;
  const unsigned char* GetPtr() const override;
  unsigned char* GetWritablePtr() override;
  bool IsContiguous() const override;
  std::uint32_t GetPhysAddr() const override;
  std::uint32_t GetWritablePhysAddr() override;
  std::uint32_t GetLength() const override;
  void Realloc(unsigned new_length) override;
  bool ReleaseWritablePtr() override;
  bool CleanCpuCache() const override;

 protected:
  IMemoryHandle* Inner() const { return inner_; }

 private:
  IMemoryHandle* inner_;
  bool owns_;
};

}  // namespace tavik::core
