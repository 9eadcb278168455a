#include "ImageExchMemHandle.h"

#include <cstring>

#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

ImageExchMemHandle::ImageExchMemHandle(const _image_buffer& record, StreamInterface* handle)
    : record_(record),
      handle_(handle),
      length_(record.buf_size > 0 ? static_cast<std::uint32_t>(record.buf_size) : 0) {}

ImageExchMemHandle::~ImageExchMemHandle() {
  return_buffer(handle_, &record_);
  std::memset(&record_, 0, sizeof record_);
}

const unsigned char* ImageExchMemHandle::GetPtr() const {
  return static_cast<const unsigned char*>(record_.data_addr);
}

unsigned char* ImageExchMemHandle::GetWritablePtr() {
  return static_cast<unsigned char*>(record_.data_addr);
}

std::uint32_t ImageExchMemHandle::GetWritablePhysAddr() {
  throw osa::Exception("ImageExchMemHandle: can't get writablePhysPtr");
}

void ImageExchMemHandle::Realloc(unsigned new_length) {
  // The capacity is never negative for a record that carries data; a
  // negative one (a command) takes no length at all.
  const long long capacity = record_.buf_size;
  if (static_cast<long long>(new_length) > capacity) {
    // The text lacks its closing parenthesis; log readers match it as it is.
    throw osa::Exception("ImageExchMemHandle: failed to resize %d to (capacity is %d",
                         static_cast<int>(new_length), record_.buf_size);
  }
  length_ = new_length;
}

}  // namespace tavik::pemberk
