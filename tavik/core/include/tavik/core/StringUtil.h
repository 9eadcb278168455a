#pragma once

#include <istream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tavik::core {

// Text helpers on standard strings: splitting, joining, trimming, escaping,
// parsing and file reading. Static operations only; no state, any thread.
class StringUtil {
 public:
  // `length` value meaning "to the end of the string".
  static constexpr unsigned kToEnd = 0xFFFFFFFFu;
  static constexpr unsigned kNoLimit = 0xFFFFFFFFu;

  // Cuts `s` at every character that occurs in `seps`. At most `max_parts`
  // pieces: the last one holds the unsplit rest; 0 adds nothing. Neighbouring
  // separators give empty pieces; an empty `s` gives one empty piece.
  static std::vector<std::string> Split(const std::string& s, char sep);
  static std::vector<std::string> Split(const std::string& s, const std::string& seps);
  static std::vector<std::string> Split(const std::string& s, const std::string& seps,
                                        unsigned max_parts);
  // Appends the pieces to `out`.
  static void Split(std::vector<std::string>& out, const std::string& s, const std::string& seps,
                    unsigned max_parts);

  // The pieces of Split in a sorted set; the limit counts only pieces that
  // were new to the set, and the rest of the string is inserted last.
  static std::set<std::string> SetSplit(const std::string& s, char sep);
  static std::set<std::string> SetSplit(const std::string& s, const std::string& seps);
  static std::set<std::string> SetSplit(const std::string& s, const std::string& seps,
                                        unsigned max_parts);
  static void SetSplit(std::set<std::string>& out, const std::string& s, const std::string& seps,
                       unsigned max_parts);

  // The items in order with `sep` between neighbours.
  static std::string Join(const std::vector<std::string>& items, char sep);
  static std::string Join(const std::vector<std::string>& items, const std::string& sep);
  static std::string Join(const std::set<std::string>& items, char sep);
  static std::string Join(const std::set<std::string>& items, const std::string& sep);

  static bool StartsWith(const std::string& s, const std::string& prefix);
  static bool EndsWith(const std::string& s, const std::string& suffix);

  // The part of `s` from `start`, at most `length` characters, stopping at a
  // NUL byte, with leading and trailing white space (isspace) removed.
  // Throws tavik::osa::Exception when `start` is beyond the string.
  static std::string Strip(const std::string& s, unsigned start = 0, unsigned length = kToEnd);
  // The stripped text between the first `start_marker` and the first
  // `end_marker` after it; empty markers mean the string's start or end; a
  // marker that does not occur gives an empty result.
  static std::string Strip(const std::string& s, const std::string& start_marker,
                           const std::string& end_marker);

  // ASCII letters only; other bytes stay.
  static void ToLower(std::string& s);
  static void ToUpper(std::string& s);

  // Replaces every occurrence of `from`, left to right, never searching an
  // inserted text again. An empty `from` changes nothing.
  static void Replace(std::string& s, const std::string& from, const std::string& to);

  // Replaces every character that has an entry in `table` by the entry.
  static void Escape(std::string& s, const std::map<char, std::string>& table);
  static void Escape(std::string& s, char c, const std::string& replacement);
  // Escapes the five XML special characters " & ' < >.
  static void EscapeForXml(std::string& s);

  // Decodes %-escapes in place; '+' stays '+'. Leaves `s` unchanged when the
  // decoding fails.
  static void UrlDecode(std::string& s);

  // Whether the shell wildcard `pattern` matches `text` (fnmatch, no flags).
  static bool MatchesPattern(const std::string& pattern, const std::string& text);

  // The string's C text; `fallback` when it cannot be had.
  static const char* ToCStr(const std::string& s, const char* fallback);

  // Parsers: `out` is written only on success; they never throw.
  // unsigned int: decimal, or hexadecimal after "0x"/"0X"; white space around.
  static bool TryParse(const std::string& s, unsigned int& out);
  // int: decimal with an optional sign, white space around, within range.
  static bool TryParse(const std::string& s, int& out);
  // unsigned char: decimal 0..255. signed char: decimal -128..127.
  static bool TryParse(const std::string& s, unsigned char& out);
  static bool TryParse(const std::string& s, signed char& out);
  // double: decimal with optional sign, point and exponent; white space around.
  static bool TryParse(const std::string& s, double& out);
  // bool: "true"/"1" and "false"/"0", any case, white space around.
  static bool TryParse(const std::string& s, bool& out);

  // The value as a stream writes it, booleans as "true"/"false".
  template <class T>
  static std::string ToString(const T& value) {
    std::ostringstream out;
    out << std::boolalpha << value;
    return out.str();
  }

  // Appends everything the stream yields to `out` (not cleared first).
  static std::istream& ReadToEnd(std::istream& in, std::string& out);
  // The whole file; throws tavik::osa::Exception when it cannot be opened.
  static std::string ReadTextFile(const std::string& path);
};

}  // namespace tavik::core
