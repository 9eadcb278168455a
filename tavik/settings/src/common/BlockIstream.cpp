#include "tavik/settings/common/BlockIstream.h"

#include <utility>

namespace tavik::settings::common {

BlockStreamBuf::BlockStreamBuf(std::istream* source, std::string delimiter)
    : source_(source), delimiter_(std::move(delimiter)) {
  buffer_.reserve(kChunk + delimiter_.size() + 2);
}

BlockStreamBuf::~BlockStreamBuf() = default;

BlockStreamBuf::int_type BlockStreamBuf::underflow() {
  if (gptr() != nullptr && gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (ended_) {
    return traits_type::eof();
  }
  buffer_.clear();
  std::streambuf* src = source_->rdbuf();
  const bool line_start = at_line_start_;
  // Characters are taken one at a time through the source's own buffer, so
  // nothing beyond the current line is ever consumed.
  while (buffer_.size() < kChunk) {
    int_type c;
    try {
      c = src == nullptr ? traits_type::eof() : src->sbumpc();
    } catch (...) {
      source_->setstate(std::ios::badbit);
      c = traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      source_->setstate(std::ios::eofbit);
      ended_ = true;
      break;
    }
    char ch = traits_type::to_char_type(c);
    if (ch == '\r') {
      int_type next;
      try {
        next = src->sgetc();
      } catch (...) {
        next = traits_type::eof();
      }
      if (traits_type::eq_int_type(next, traits_type::to_int_type('\n'))) {
        continue;  // dropped: the line feed follows
      }
    }
    buffer_.push_back(ch);
    if (ch == '\n') {
      at_line_start_ = true;
      if (line_start && buffer_.size() == delimiter_.size() + 1 &&
          buffer_.compare(0, delimiter_.size(), delimiter_) == 0) {
        delimiter_seen_ = true;
        ended_ = true;
        buffer_.clear();
      }
      break;
    }
    // A line longer than the chunk is handed on in pieces; only a piece that
    // starts a line can be the delimiter, and such a piece is then complete.
    at_line_start_ = false;
  }
  if (ended_ && !delimiter_seen_ && line_start && buffer_ == delimiter_) {
    // A delimiter as the very last line, without a line feed, ends the block too.
    delimiter_seen_ = true;
    buffer_.clear();
  }
  if (buffer_.empty()) {
    ended_ = true;
    return traits_type::eof();
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
  return traits_type::to_int_type(buffer_[0]);
}

BlockIstream::BlockIstream(std::istream* source, const std::string& delimiter)
    : std::istream(nullptr), buf_(source, delimiter) {
  rdbuf(&buf_);
}

BlockIstream::~BlockIstream() = default;

}  // namespace tavik::settings::common
