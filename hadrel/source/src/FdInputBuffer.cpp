#include "tavik/hadrel/source/FdInputBuffer.h"

#include <unistd.h>

namespace tavik::hadrel::source {

FdInputBuffer::FdInputBuffer(int fd) : buffer_{}, fd_(fd) {
  setg(buffer_, buffer_ + 1, buffer_ + 1);
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  const ssize_t n = ::read(fd_, buffer_, 1);
  if (n <= 0) {
    return traits_type::eof();
  }
  setg(buffer_, buffer_, buffer_ + 1);
  return traits_type::to_int_type(buffer_[0]);
}

FdInputStream::FdInputStream(int fd) : std::istream(nullptr), buffer_(fd) {
  rdbuf(&buffer_);
}

}  // namespace tavik::hadrel::source
