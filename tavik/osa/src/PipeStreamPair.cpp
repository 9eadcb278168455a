#include "tavik/osa/PipeStreamPair.h"

#include <unistd.h>

#include <vector>

#include "PipeIo.h"

namespace tavik::osa {

namespace {

// Reading half: 512-byte buffer refilled by one read at a time.
class PipeIstreamBuf : public std::streambuf {
 public:
  explicit PipeIstreamBuf(const int& fd) : fd_(fd), input_(512, 0) {
    char* end = input_.data() + input_.size();
    setg(input_.data(), end, end);
  }

 protected:
  int_type underflow() override {
    if (fd_ < 0) {
      return traits_type::eof();
    }
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    const std::size_t n = detail::ReadPipe(fd_, input_.data(), input_.size());
    if (n == 0) {
      return traits_type::eof();
    }
    setg(input_.data(), input_.data(), input_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  const int& fd_;  // the pair's read end, -1 once closed
  std::vector<char> input_;
};

// Writing half: unbuffered.
class PipeOstreamBuf : public std::streambuf {
 public:
  explicit PipeOstreamBuf(const int& fd) : fd_(fd) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return detail::WritePipe(fd_, s, n);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return c;
    }
    const char byte = traits_type::to_char_type(c);
    return detail::WritePipe(fd_, &byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  const int& fd_;  // the pair's write end, -1 once closed
};

}  // namespace

class PipeStreamPair::PipeStreamPairImpl {
 public:
  PipeStreamPairImpl() : in_buf(fds[0]), in(&in_buf), out_buf(fds[1]), out(&out_buf) {
    detail::OpenPipe(fds);
  }
  ~PipeStreamPairImpl() { Close(); }

  void Close() {
    for (int& fd : fds) {
      if (fd >= 0) {
        close(fd);
        fd = -1;
      }
    }
  }

  int fds[2] = {-1, -1};
  PipeIstreamBuf in_buf;
  std::istream in;
  PipeOstreamBuf out_buf;
  std::ostream out;
};

PipeStreamPair::PipeStreamPair() : impl_(std::make_unique<PipeStreamPairImpl>()) {}

PipeStreamPair::~PipeStreamPair() = default;

std::istream& PipeStreamPair::GetIstream() {
  return impl_->in;
}

std::ostream& PipeStreamPair::GetOstream() {
  return impl_->out;
}

void PipeStreamPair::ClosePipe() {
  impl_->Close();
}

}  // namespace tavik::osa
