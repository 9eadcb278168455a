#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vmark::rtsp {

// Separator predicates of the library's text splits.
struct match_char {
  explicit match_char(char c) : c(c) {}
  bool operator()(char x) const { return x == c; }
  char c;
};

struct match_either_char {
  match_either_char(char a, char b) : a(a), b(b) {}
  bool operator()(char x) const { return x == a || x == b; }
  char a;
  char b;
};

// Cuts text at every character the predicate matches. Adjacent separators are
// not merged: they give an empty piece, as do a leading or trailing one; an
// empty text gives one empty piece.
template <typename Pred>
std::vector<std::string> splitKeepEmpty(std::string_view text, Pred is_separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_separator(text[i])) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// Removes space, tab, CR, LF, vertical tab and form feed at both ends.
std::string trim(std::string_view text);

// ASCII case-insensitive equality.
bool iequals(std::string_view a, std::string_view b);

}  // namespace vmark::rtsp
