#pragma once

#include <istream>
#include <streambuf>

namespace tavik::hadrel::source {

// A stream buffer that reads a descriptor one byte per read(), so that no
// byte beyond what the reader takes leaves the descriptor. "No data", end of
// file and errors all read as end of file. Does not own the descriptor.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd);

 protected:
  int_type underflow() override;

 private:
  char buffer_[1];
  int fd_;
};

// An input stream over FdInputBuffer; never closes the descriptor.
class FdInputStream : public std::istream {
 public:
  explicit FdInputStream(int fd);

 private:
  FdInputBuffer buffer_;
};

}  // namespace tavik::hadrel::source
