#pragma once

#include "tavik/core/IMemoryAllocator.h"

namespace tavik::pemberk {

// An allocator that never allocates: it stands for the front end in the
// pipeline environment, which owns it and destroys it with its other private
// allocators once every pipeline and buffer is gone. Its destruction
// removes the front end's process-wide object (deinit_pipeline).
class ImageExchMemAllocator : public core::IMemoryAllocator {
 public:
  ImageExchMemAllocator() = default;
  ~ImageExchMemAllocator() override;
  ImageExchMemAllocator(const ImageExchMemAllocator&) = delete;
  ImageExchMemAllocator& operator=(const ImageExchMemAllocator&) = delete;

  // The mask of the framework's standard heap allocator (4).
  core::AllocatorProps GetProps() const override;
  // Null for every size.
  core::IMemoryHandle* TryAllocate(unsigned size) override;
};

}  // namespace tavik::pemberk
