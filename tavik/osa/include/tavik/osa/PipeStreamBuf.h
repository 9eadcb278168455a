#pragma once

#include <streambuf>
#include <vector>

namespace tavik::osa {

// Stream buffer over an anonymous pipe of the process itself: what is written
// can be read back. Reads are buffered (512 bytes); every write goes straight
// to the pipe. One writer thread and one reader thread; no locking. Reading
// blocks while the pipe is empty and its write end open. Throws Exception
// "pipe() failed" when no pipe can be made.
class PipeStreamBuf : public std::streambuf {
 public:
  static constexpr std::size_t kBufferSize = 512;

  PipeStreamBuf();
  ~PipeStreamBuf() override;

  PipeStreamBuf(const PipeStreamBuf&) = delete;
  PipeStreamBuf& operator=(const PipeStreamBuf&) = delete;

  // Closes both ends that are still open; reading then gives end of file.
  void ClosePipe();

 protected:
  int_type underflow() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  int write_fd_ = -1;
  int read_fd_ = -1;
  std::vector<char> input_;
};

}  // namespace tavik::osa
