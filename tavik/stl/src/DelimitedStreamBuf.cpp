#include "tavik/stl/DelimitedStreamBuf.h"

#include <cstring>

namespace tavik::stl {

DelimitedStreamBuf::DelimitedStreamBuf(std::istream* source, const char* delimiter)
    : source_(source), buffer_(kBufferSize, '\0'), delimiter_(delimiter), delimiter_read_(false) {}

DelimitedStreamBuf::~DelimitedStreamBuf() = default;

DelimitedStreamBuf::int_type DelimitedStreamBuf::underflow() {
  if (gptr() != nullptr && gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (delimiter_read_) {
    return traits_type::eof();
  }
  char* const data = buffer_.data();
  // Leaves the line feed in the source and reads at most 511 characters, so
  // there is always room for the character appended below.
  source_->get(data, static_cast<std::streamsize>(kBufferSize));
  std::size_t count = static_cast<std::size_t>(source_->gcount());
  if (source_->bad() || (count == 0 && source_->eof())) {
    return traits_type::eof();
  }
  // An empty line sets the fail flag, which must not stop the next read.
  const bool at_end = source_->eof();
  source_->clear();
  // Whether this piece ends its line: a long line is handed out in pieces,
  // and only a whole line may drop its carriage return or be the delimiter.
  const bool ends_line =
      at_end || traits_type::eq_int_type(source_->peek(), traits_type::to_int_type('\n'));
  source_->clear(source_->rdstate() & ~std::ios::failbit);
  if (ends_line && count > 0 && data[count - 1] == '\r') {
    --count;
  }
  const std::size_t delimiter_length = std::strlen(delimiter_);
  const bool is_delimiter = at_line_start_ && ends_line && count == delimiter_length &&
                            std::memcmp(data, delimiter_, delimiter_length) == 0;
  at_line_start_ = ends_line;
  if (!at_end) {
    // The line feed that ended the line, or the next character of a long line.
    const int_type next = source_->get();
    if (traits_type::eq_int_type(next, traits_type::eof())) {
      source_->clear(source_->rdstate() & ~std::ios::failbit);
    } else {
      data[count++] = traits_type::to_char_type(next);
      // A line whose carriage return is its 512th character: the pair ends
      // the line and is handed out as a line feed, as for shorter lines.
      if (next == '\r' &&
          traits_type::eq_int_type(source_->peek(), traits_type::to_int_type('\n'))) {
        source_->get();
        data[count - 1] = '\n';
        at_line_start_ = true;
      }
      source_->clear(source_->rdstate() & ~std::ios::failbit);
    }
  }
  if (is_delimiter) {
    delimiter_read_ = true;
    setg(data, data, data);
    return traits_type::eof();
  }
  if (count == 0) {
    // Only a carriage return was left before the end of the source.
    return traits_type::eof();
  }
  setg(data, data, data + count);
  return traits_type::to_int_type(data[0]);
}

DelimitedIstream::DelimitedIstream(std::istream* source, const char* delimiter)
    : std::istream(nullptr), buf_(source, delimiter) {
  rdbuf(&buf_);
}

DelimitedIstream::~DelimitedIstream() = default;

}  // namespace tavik::stl
