#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ios>
#include <string>

#include "tavik/osa/Exception.h"

// The pipe input and output shared by PipeStreamBuf and the two halves of
// PipeStreamPair. A signal (a framework timer, say) may interrupt a blocked
// read or write: that is neither the end of the pipe nor a failure, so the
// call is repeated.
namespace tavik::osa::detail {

// Makes the pipe of a pipe stream, both ends closing on exec. Throws
// Exception "pipe() failed".
inline void OpenPipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fds[0] = fds[1] = -1;
    throw Exception(std::string("pipe() failed"));
  }
}

// One read of up to `size` bytes from `fd`; blocks while the pipe is empty and
// its write end open. Returns the count read, 0 at the end of the pipe or on
// failure.
inline std::size_t ReadPipe(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Writes all `length` bytes to `fd`. Returns the count written, less than
// `length` only when the pipe failed (closed, or its reader gone).
inline std::streamsize WritePipe(int fd, const char* data, std::streamsize length) {
  std::streamsize written = 0;
  while (written < length) {
    const ssize_t n = write(fd, data + written, static_cast<std::size_t>(length - written));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    written += n;
  }
  return written;
}

}  // namespace tavik::osa::detail
