#pragma once

#include "tavik/core/BasicMemoryHandle.h"

namespace tavik::pemberk {

// A memory handle on memory its producer owns and lends to buffers: a
// plug-in derives from it and gives the memory back in its destructor, which
// runs when the last Buffer on it is destroyed (on that buffer's thread).
class IBufferData : public core::BasicMemoryHandle {
 public:
  // CPU-addressable memory without a physical address.
  IBufferData(unsigned char* data, unsigned int length);
  // CPU pointer and physical address of one contiguous block.
  IBufferData(unsigned char* data, unsigned int phys_addr, unsigned int length);
  // Contiguous memory the CPU cannot address.
  IBufferData(unsigned int phys_addr, unsigned int length);
  ~IBufferData() override = 0;
};

}  // namespace tavik::pemberk
