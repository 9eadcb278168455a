#include "tavik/pemberk/Buffer.h"

#include <utility>

#include "BufferImpl.h"

namespace tavik::pemberk {
namespace {

constexpr const char* kNoPointer = "Could not get a pointer to this buffer";
constexpr const char* kNoPhysAddr = "Could not take the physical address of this buffer";
constexpr const char* kReadOnly = "Tried to write to a read-only buffer!";
constexpr const char* kSubBufferOutside =
    "Tried to create a SubBuffer that extends beyond the current buffer";

// The implementation of a new buffer that owns `handle` from the start, so
// that a failure after this point destroys the handle with the record.
std::unique_ptr<Buffer::BufferImpl> MakeImpl(core::IMemoryHandle* handle,
                                             const BufferFormat* format) {
  std::unique_ptr<core::IMemoryHandle> guard(handle);
  auto impl = std::make_unique<Buffer::BufferImpl>();
  impl->shared = new BufferShared(guard.release());
  impl->length = impl->shared->handle->GetLength();
  if (format != nullptr) {
    impl->format = *format;
  }
  return impl;
}

}  // namespace

Buffer::BufferImpl::BufferImpl(const BufferImpl& other)
    : offset(other.offset),
      length(other.length),
      format(other.format),
      metadata(other.metadata),
      timestamp(other.timestamp) {
  // Taken last: a copy that failed above holds no reference.
  other.shared->interlocked.Increment(other.shared->ref_count);
  shared = other.shared;
}

Buffer::BufferImpl::~BufferImpl() {
  if (shared != nullptr && shared->interlocked.Decrement(shared->ref_count) == 0) {
    delete shared;
  }
}

Buffer::Buffer(core::IMemoryHandle* handle) : impl_(MakeImpl(handle, nullptr)) {}

Buffer::Buffer(core::IMemoryHandle* handle, const BufferFormat& format)
    : impl_(MakeImpl(handle, &format)) {}

Buffer::Buffer(const Buffer& other) : impl_(std::make_unique<BufferImpl>(*other.impl_)) {}

Buffer::Buffer(BufferImpl* impl) : impl_(impl) {}

Buffer::~Buffer() = default;

Buffer* Buffer::Duplicate() const {
  return new Buffer(*this);
}

Buffer* Buffer::CreateSubBuffer(std::uint32_t offset, std::uint32_t length) const {
  if (offset > impl_->length || length > impl_->length - offset) {
    throw osa::Exception(kSubBufferOutside);
  }
  auto impl = std::make_unique<BufferImpl>(*impl_);
  impl->offset += offset;
  impl->length = length;
  return new Buffer(impl.release());
}

Buffer* Buffer::CreateSubBuffer(std::uint32_t offset) const {
  if (offset > impl_->length) {
    throw osa::Exception(kSubBufferOutside);
  }
  return CreateSubBuffer(offset, impl_->length - offset);
}

bool Buffer::IsWritable() const {
  BufferShared& shared = *impl_->shared;
  // Read under the counter's lock; a live buffer keeps the count above 0,
  // so LockOnZero has released the lock again.
  const int count = shared.interlocked.LockOnZero(shared.ref_count);
  if (count == 0) {
    shared.interlocked.Unlock();
  }
  return count == 1;
}

const unsigned char* Buffer::GetData() const {
  return CheckNull(impl_->shared->handle->GetPtr(), kNoPointer) + impl_->offset;
}

unsigned char* Buffer::GetDataForWrite() {
  if (!IsWritable()) {
    throw osa::Exception(kReadOnly);
  }
  return CheckNull(impl_->shared->handle->GetWritablePtr(), kNoPointer) + impl_->offset;
}

bool Buffer::ReleaseWritablePtr() {
  return impl_->shared->handle->ReleaseWritablePtr();
}

std::uint32_t Buffer::GetPhysAddrForRead() const {
  const std::uint32_t phys = impl_->shared->handle->GetPhysAddr();
  CheckPhysAddr(phys);
  return phys + impl_->offset;
}

std::uint32_t Buffer::GetPhysAddrForWrite() {
  if (!IsWritable()) {
    throw osa::Exception(kReadOnly);
  }
  const std::uint32_t phys = impl_->shared->handle->GetWritablePhysAddr();
  CheckPhysAddr(phys);
  return phys + impl_->offset;
}

bool Buffer::IsAddressable() const {
  return impl_->shared->handle->IsAddressable();
}
bool Buffer::IsContiguous() const {
  return impl_->shared->handle->IsContiguous();
}
bool Buffer::CleanCpuCache() {
  return impl_->shared->handle->CleanCpuCache();
}

std::uint32_t Buffer::GetLength() const {
  return impl_->length;
}

void Buffer::Resize(std::uint32_t length) {
  const std::uint32_t memory = impl_->shared->handle->GetLength();
  if (impl_->offset > memory || length > memory - impl_->offset) {
    throw osa::Exception("Tried to increase the size of an allocated buffer");
  }
  impl_->length = length;
}

BufferFormat& Buffer::GetFormat() {
  return impl_->format;
}
const BufferFormat& Buffer::GetFormat() const {
  return impl_->format;
}
BufferMetadata& Buffer::GetMetadata() {
  return impl_->metadata;
}
const BufferMetadata& Buffer::GetMetadata() const {
  return impl_->metadata;
}
const osa::TimeStruct& Buffer::GetTimestamp() const {
  return impl_->timestamp;
}
void Buffer::SetTimestamp(const osa::TimeStruct& time) {
  impl_->timestamp = time;
}

void CheckPhysAddr(std::uint32_t phys_addr) {
  if (phys_addr == 0) {
    throw osa::Exception(kNoPhysAddr);
  }
}

}  // namespace tavik::pemberk
