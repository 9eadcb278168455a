#pragma once

#include <cstdint>
#include <memory>

#include "tavik/core/IMemoryHandle.h"
#include "tavik/osa/Interlocked.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/Buffer.h"

namespace tavik::pemberk {

// One per block of memory: the handle and the number of Buffers on it.
struct BufferShared {
  explicit BufferShared(core::IMemoryHandle* memory) : handle(memory) {}
  BufferShared(const BufferShared&) = delete;
  BufferShared& operator=(const BufferShared&) = delete;
  ~BufferShared() { delete handle; }

  core::IMemoryHandle* handle;
  // Changed only through `interlocked`.
  int ref_count = 1;
  osa::InterlockedObj interlocked;
};

class Buffer::BufferImpl {
 public:
  BufferImpl() = default;
  // A new view on the same memory: one more reference on the shared record.
  BufferImpl(const BufferImpl& other);
  BufferImpl& operator=(const BufferImpl&) = delete;
  ~BufferImpl();

  BufferShared* shared = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  BufferFormat format;
  BufferMetadata metadata;
  osa::TimeStruct timestamp;
};

}  // namespace tavik::pemberk
