#include "ImageExchMemAllocator.h"

#include "imagelink/image_exchange.h"

namespace tavik::pemberk {

ImageExchMemAllocator::~ImageExchMemAllocator() {
  try {
    deinit_pipeline();
  } catch (...) {
    // Teardown goes on whatever the front end throws.
  }
}

core::AllocatorProps ImageExchMemAllocator::GetProps() const { return core::AllocatorProps(4); }

core::IMemoryHandle* ImageExchMemAllocator::TryAllocate(unsigned /*size*/) { return nullptr; }

}  // namespace tavik::pemberk
