#pragma once

#include <istream>
#include <streambuf>
#include <vector>

namespace tavik::stl {

// A stream buffer that hands out the lines of another input stream and reports
// end of input when it reads a line equal to the delimiter. The delimiter line
// and its line feed are taken from the source but not handed out, and nothing
// after them is read, so the source can go on being used (an INI body that ends
// with a line holding only "." is read from a connection this way).
//
// A carriage return before a line feed is dropped. Lines longer than 511
// characters are handed out in pieces; only a whole line can be the delimiter,
// so a long value whose tail happens to equal it cannot end the input early.
// A last line without a line feed is handed out without one.
//
// Neither the source nor the delimiter is owned or copied: both must outlive
// the buffer. One owner; not thread-safe.
class DelimitedStreamBuf : public std::streambuf {
 public:
  DelimitedStreamBuf(std::istream* source, const char* delimiter);
  ~DelimitedStreamBuf() override;

  DelimitedStreamBuf(const DelimitedStreamBuf&) = delete;
  DelimitedStreamBuf& operator=(const DelimitedStreamBuf&) = delete;

  // Whether the delimiter line has been read.
  bool DelimiterRead() const { return delimiter_read_; }

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t kBufferSize = 512;

  std::istream* source_;
  std::vector<char> buffer_;
  const char* delimiter_;
  bool delimiter_read_;
  bool at_line_start_ = true;
};

// The input stream over a DelimitedStreamBuf; same ownership rules.
class DelimitedIstream : public std::istream {
 public:
  DelimitedIstream(std::istream* source, const char* delimiter);
  ~DelimitedIstream() override;

  // Whether the input ended on the delimiter line (not on the source's end).
  bool DelimiterRead() const { return buf_.DelimiterRead(); }

 private:
  DelimitedStreamBuf buf_;
};

}  // namespace tavik::stl
