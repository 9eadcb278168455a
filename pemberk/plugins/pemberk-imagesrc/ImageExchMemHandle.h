#pragma once

#include <cstdint>

#include "imagelink/image_exchange.h"
#include "tavik/core/IMemoryHandle.h"

namespace tavik::pemberk {

// The memory of one record the front end lent (get_next_buffer), seen by a
// pipeline buffer without copying. Destroying the handle gives the record
// back to the front end with return_buffer, exactly once, with the contents
// it was made from; a pipeline buffer takes ownership, so that happens when
// the last buffer sharing the memory is released.
//
// The length starts at the record's capacity and never exceeds it. One
// thread at a time; destroyed on whichever thread releases the last buffer.
class ImageExchMemHandle : public core::IMemoryHandle {
 public:
  ImageExchMemHandle(const _image_buffer& record, StreamInterface* handle);
  ~ImageExchMemHandle() override;
  ImageExchMemHandle(const ImageExchMemHandle&) = delete;
  ImageExchMemHandle& operator=(const ImageExchMemHandle&) = delete;

  bool IsAddressable() const override { return true; }
  const unsigned char* GetPtr() const override;
  unsigned char* GetWritablePtr() override;
  bool IsContiguous() const override { return true; }
  std::uint32_t GetPhysAddr() const override { return record_.phys_addr; }
  // Always throws: the front end's memory is never written by hardware of
  // the pipelines.
  std::uint32_t GetWritablePhysAddr() override;
  std::uint32_t GetLength() const override { return length_; }
  // Throws tavik::osa::Exception above the capacity; the length is kept.
  void Realloc(unsigned new_length) override;
  bool ReleaseWritablePtr() override { return true; }

 private:
  _image_buffer record_;
  StreamInterface* handle_;
  std::uint32_t length_;
};

}  // namespace tavik::pemberk
