#include "tavik/core/ContigMemAllocator.h"

#include "tavik/core/ContigMemHandle.h"

namespace tavik::core {

ContigMemAllocator::ContigMemAllocator() : flag_(false) {}

ContigMemAllocator::ContigMemAllocator(bool flag) : flag_(flag) {}

ContigMemAllocator::~ContigMemAllocator() = default;

AllocatorProps ContigMemAllocator::GetProps() const {
  return AllocatorProps(AllocatorProps::kContiguous | AllocatorProps::kAddressable);
}

IMemoryHandle* ContigMemAllocator::TryAllocate(unsigned size) {
  return ContigMemHandle::CreateSize(size, flag_);
}

}  // namespace tavik::core
