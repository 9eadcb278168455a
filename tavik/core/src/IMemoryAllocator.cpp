#include "tavik/core/IMemoryAllocator.h"

#include <string>

#include "tavik/osa/Exception.h"

namespace tavik::core {

IMemoryHandle* IMemoryAllocator::Allocate(unsigned size) {
  IMemoryHandle* handle = TryAllocate(size);
  if (handle == nullptr) {
    throw tavik::osa::Exception(std::string("Allocation failed!"));
  }
  return handle;
}

}  // namespace tavik::core
