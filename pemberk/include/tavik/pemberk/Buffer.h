#pragma once

#include <cstdint>
#include <memory>

#include "tavik/core/IMemoryHandle.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/BufferFormat.h"
#include "tavik/pemberk/BufferMetadata.h"

namespace tavik::pemberk {

// The unit of media that travels through a pipeline: a view (offset, length)
// on a block of memory, with a format, metadata and a time stamp.
//
// Several Buffers share one block without copying it (duplicates for several
// sinks, sub-buffers on part of it); the memory handle is destroyed with the
// last of them, on whichever thread that is. Writing is refused, never
// copied, while another Buffer shares the memory.
//
// Ownership: a Buffer* belongs to whoever holds it; pushing it into a source
// or sink hands it over. One thread uses a given Buffer object at a time;
// only the shared count is locked. Failures are tavik::osa::Exception.
class Buffer {
 public:
  class BufferImpl;

  // Takes ownership of `handle`: the view is all of it, the format default,
  // no metadata, time stamp zero. When construction throws, the handle has
  // been destroyed.
  explicit Buffer(core::IMemoryHandle* handle);
  Buffer(core::IMemoryHandle* handle, const BufferFormat& format);
  // A new buffer on the same memory with a copy of the view and description.
  Buffer(const Buffer& other);
  // Adopts an implementation prepared by the framework.
  explicit Buffer(BufferImpl* impl);
  Buffer& operator=(const Buffer&) = delete;
  virtual ~Buffer();

  // New heap objects owned by the caller, sharing the memory.
  Buffer* Duplicate() const;
  // The view [offset, offset + length) of this view; throws "Tried to create
  // a SubBuffer that extends beyond the current buffer" otherwise.
  Buffer* CreateSubBuffer(std::uint32_t offset, std::uint32_t length) const;
  // From `offset` to the end of this view.
  Buffer* CreateSubBuffer(std::uint32_t offset) const;

  // True while no other Buffer shares the memory.
  bool IsWritable() const;
  const unsigned char* GetData() const;
  // Throws "Tried to write to a read-only buffer!" while shared.
  unsigned char* GetDataForWrite();
  bool ReleaseWritablePtr();
  std::uint32_t GetPhysAddrForRead() const;
  std::uint32_t GetPhysAddrForWrite();
  bool IsAddressable() const;
  bool IsContiguous() const;
  bool CleanCpuCache();

  std::uint32_t GetLength() const;
  // Sets the view's length; it may grow up to the end of the memory, else
  // throws "Tried to increase the size of an allocated buffer".
  void Resize(std::uint32_t length);

  BufferFormat& GetFormat();
  const BufferFormat& GetFormat() const;
  BufferMetadata& GetMetadata();
  const BufferMetadata& GetMetadata() const;
  const osa::TimeStruct& GetTimestamp() const;
  void SetTimestamp(const osa::TimeStruct& time);

 private:
  std::unique_ptr<BufferImpl> impl_;
};

// `pointer`, or throws tavik::osa::Exception with `message` when it is null.
template <typename T>
T* CheckNull(T* pointer, const char* message) {
  if (pointer == nullptr) {
    throw osa::Exception("%s", message);
  }
  return pointer;
}

// Throws "Could not take the physical address of this buffer" for 0.
void CheckPhysAddr(std::uint32_t phys_addr);

}  // namespace tavik::pemberk
