#pragma once

#include <istream>
#include <streambuf>
#include <string>

namespace tavik::settings::common {

// Input buffer that hands out the lines of a source stream up to a line that
// is exactly the delimiter (".\n", also ".\r\n"), which it consumes and
// reports as end of input. Nothing past the delimiter line's line feed is
// taken from the source, so the source (a connection) stays positioned on the
// next command.
//
// Only a whole line is compared with the delimiter, however long the lines
// before it are: a long line whose tail happens to be "." does not end the
// block. A carriage return directly before a line feed is dropped; other
// carriage returns pass. The end of the source, or a failed source, also ends
// the block; a last line without a line feed is handed out as it is.
//
// The source is not owned and must outlive the buffer. One thread.
class BlockStreamBuf : public std::streambuf {
 public:
  BlockStreamBuf(std::istream* source, std::string delimiter);
  ~BlockStreamBuf() override;
  BlockStreamBuf(const BlockStreamBuf&) = delete;
  BlockStreamBuf& operator=(const BlockStreamBuf&) = delete;

  // Whether the block ended on its delimiter line (not on the source's end).
  bool DelimiterSeen() const { return delimiter_seen_; }

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t kChunk = 512;

  std::istream* source_;
  std::string delimiter_;
  std::string buffer_;
  bool at_line_start_ = true;
  bool delimiter_seen_ = false;
  bool ended_ = false;
};

// The input stream over a BlockStreamBuf; same ownership rules.
class BlockIstream : public std::istream {
 public:
  BlockIstream(std::istream* source, const std::string& delimiter = ".");
  ~BlockIstream() override;

  bool DelimiterSeen() const { return buf_.DelimiterSeen(); }

 private:
  BlockStreamBuf buf_;
};

}  // namespace tavik::settings::common
