#include "tavik/osa/PipeStreamBuf.h"

#include <unistd.h>

#include "PipeIo.h"

namespace tavik::osa {

PipeStreamBuf::PipeStreamBuf() : input_(kBufferSize, 0) {
  int fds[2];
  detail::OpenPipe(fds);
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  char* end = input_.data() + input_.size();
  setg(input_.data(), end, end);
}

PipeStreamBuf::~PipeStreamBuf() {
  ClosePipe();
}

void PipeStreamBuf::ClosePipe() {
  for (int* fd : {&write_fd_, &read_fd_}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
}

PipeStreamBuf::int_type PipeStreamBuf::underflow() {
  if (eback() == nullptr || read_fd_ < 0) {
    return traits_type::eof();
  }
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  const std::size_t n = detail::ReadPipe(read_fd_, input_.data(), input_.size());
  if (n == 0) {
    return traits_type::eof();
  }
  setg(input_.data(), input_.data(), input_.data() + n);
  return traits_type::to_int_type(*gptr());
}

std::streamsize PipeStreamBuf::xsputn(const char* s, std::streamsize n) {
  return detail::WritePipe(write_fd_, s, n);
}

PipeStreamBuf::int_type PipeStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return c;
  }
  const char byte = traits_type::to_char_type(c);
  return detail::WritePipe(write_fd_, &byte, 1) == 1 ? c : traits_type::eof();
}

}  // namespace tavik::osa
