#pragma once

#include <string>

namespace tavik::vorlan {

// A cursor over a copy of a text, for the time zone parser.
//
// A plain value, one owner.
class StrTok {
 public:
  explicit StrTok(std::string text) : text_(std::move(text)) {}

  // True at or past the end of the text.
  bool end() const { return pos_ >= text_.size(); }
  // The character at the cursor, 0 at the end.
  char ch() const { return end() ? '\0' : text_[pos_]; }
  void inc() { ++pos_; }
  unsigned pos() const { return pos_; }
  std::string buf() const { return text_; }

 private:
  std::string text_;
  unsigned pos_ = 0;
};

}  // namespace tavik::vorlan
