#include "tavik/core/StringUtil.h"

#include <fnmatch.h>
#include <libxml/uri.h>
#include <libxml/xmlmemory.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks `s` as Split and SetSplit do; `add` returns whether the piece counts
// against the limit.
template <class Add>
void SplitWalk(const std::string& s, const std::string& seps, unsigned max_parts, Add add) {
  if (max_parts == 0) {
    return;
  }
  unsigned counted = 0;
  std::string::size_type pos = 0;
  while (counted + 1 < max_parts) {
    const std::string::size_type found = s.find_first_of(seps, pos);
    if (found == std::string::npos) {
      break;
    }
    if (add(s.substr(pos, found - pos))) {
      ++counted;
    }
    pos = found + 1;
  }
  add(s.substr(pos));
}

template <class Container, class Sep>
std::string JoinItems(const Container& items, const Sep& sep) {
  std::string out;
  bool first = true;
  for (const std::string& item : items) {
    if (!first) {
      out += sep;
    }
    out += item;
    first = false;
  }
  return out;
}

// Decimal digits with an optional sign (only when `is_signed`), nothing else.
template <class T>
bool ParseDecimal(const std::string& text, bool is_signed, T& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '-' || *begin == '+')) {
      return false;
    }
  } else if (!is_signed && begin != end && *begin == '-') {
    return false;
  }
  T value{};
  const auto result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr != end || begin == end) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

std::vector<std::string> StringUtil::Split(const std::string& s, char sep) {
  return Split(s, std::string(1, sep), kNoLimit);
}

std::vector<std::string> StringUtil::Split(const std::string& s, const std::string& seps) {
  return Split(s, seps, kNoLimit);
}

std::vector<std::string> StringUtil::Split(const std::string& s, const std::string& seps,
                                           unsigned max_parts) {
  std::vector<std::string> out;
  Split(out, s, seps, max_parts);
  return out;
}

void StringUtil::Split(std::vector<std::string>& out, const std::string& s, const std::string& seps,
                       unsigned max_parts) {
  SplitWalk(s, seps, max_parts, [&out](std::string piece) {
    out.push_back(std::move(piece));
    return true;
  });
}

std::set<std::string> StringUtil::SetSplit(const std::string& s, char sep) {
  return SetSplit(s, std::string(1, sep), kNoLimit);
}

std::set<std::string> StringUtil::SetSplit(const std::string& s, const std::string& seps) {
  return SetSplit(s, seps, kNoLimit);
}

std::set<std::string> StringUtil::SetSplit(const std::string& s, const std::string& seps,
                                           unsigned max_parts) {
  std::set<std::string> out;
  SetSplit(out, s, seps, max_parts);
  return out;
}

void StringUtil::SetSplit(std::set<std::string>& out, const std::string& s, const std::string& seps,
                          unsigned max_parts) {
  SplitWalk(s, seps, max_parts,
            [&out](std::string piece) { return out.insert(std::move(piece)).second; });
}

std::string StringUtil::Join(const std::vector<std::string>& items, char sep) {
  return JoinItems(items, sep);
}

std::string StringUtil::Join(const std::vector<std::string>& items, const std::string& sep) {
  return JoinItems(items, sep);
}

std::string StringUtil::Join(const std::set<std::string>& items, char sep) {
  return JoinItems(items, sep);
}

std::string StringUtil::Join(const std::set<std::string>& items, const std::string& sep) {
  return JoinItems(items, sep);
}

bool StringUtil::StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0 && s.size() >= prefix.size();
}

bool StringUtil::EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string StringUtil::Strip(const std::string& s, unsigned start, unsigned length) {
  if (start > s.size()) {
    throw tavik::osa::Exception(std::string("StringUtil::Strip: pos out of range"));
  }
  std::string::size_type stop = s.size();
  if (length != kToEnd && static_cast<std::string::size_type>(start) + length < stop) {
    stop = static_cast<std::string::size_type>(start) + length;
  }
  const std::string::size_type nul = s.find('\0', start);
  if (nul != std::string::npos && nul < stop) {
    stop = nul;
  }
  std::string::size_type first = start;
  while (first < stop && IsSpace(s[first])) {
    ++first;
  }
  std::string::size_type last = stop;
  while (last > first && IsSpace(s[last - 1])) {
    --last;
  }
  return s.substr(first, last - first);
}

std::string StringUtil::Strip(const std::string& s, const std::string& start_marker,
                              const std::string& end_marker) {
  std::string::size_type start = 0;
  if (!start_marker.empty()) {
    const std::string::size_type found = s.find(start_marker);
    if (found == std::string::npos) {
      return std::string();
    }
    start = found + start_marker.size();
  }
  std::string::size_type end;  // inclusive
  if (end_marker.empty()) {
    if (s.empty() || start >= s.size()) {
      return std::string();
    }
    end = s.size() - 1;
  } else {
    const std::string::size_type found = s.find(end_marker, start);
    if (found == std::string::npos) {
      return std::string();
    }
    // An end marker right at position 0 keeps the first character.
    end = found == 0 ? 0 : found - 1;
    if (found == start && found != 0) {
      return std::string();
    }
  }
  return Strip(s.substr(start, end - start + 1));
}

void StringUtil::ToLower(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
}

void StringUtil::ToUpper(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

void StringUtil::Replace(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) {
    return;
  }
  std::string::size_type pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

void StringUtil::Escape(std::string& s, const std::map<char, std::string>& table) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto it = table.find(c);
    if (it == table.end()) {
      out += c;
    } else {
      out += it->second;
    }
  }
  s.swap(out);
}

void StringUtil::Escape(std::string& s, char c, const std::string& replacement) {
  Escape(s, std::map<char, std::string>{{c, replacement}});
}

void StringUtil::EscapeForXml(std::string& s) {
  static const std::map<char, std::string> kXmlTable = {
      {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"}};
  Escape(s, kXmlTable);
}

void StringUtil::UrlDecode(std::string& s) {
  if (s.size() > static_cast<std::string::size_type>(INT32_MAX)) {
    return;
  }
  char* decoded = xmlURIUnescapeString(s.c_str(), static_cast<int>(s.size()), nullptr);
  if (decoded == nullptr) {
    return;
  }
  s = decoded;
  xmlFree(decoded);
}

bool StringUtil::MatchesPattern(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

const char* StringUtil::ToCStr(const std::string& s, const char* fallback) {
  const char* text = s.c_str();
  return text != nullptr ? text : fallback;
}

bool StringUtil::TryParse(const std::string& s, unsigned int& out) {
  const std::string text = Strip(s);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* begin = text.data() + 2;
    const char* end = text.data() + text.size();
    unsigned int value = 0;
    const auto result = std::from_chars(begin, end, value, 16);
    if (result.ec != std::errc() || result.ptr != end) {
      return false;
    }
    out = value;
    return true;
  }
  return ParseDecimal(text, false, out);
}

bool StringUtil::TryParse(const std::string& s, int& out) {
  return ParseDecimal(Strip(s), true, out);
}

bool StringUtil::TryParse(const std::string& s, unsigned char& out) {
  unsigned int value = 0;
  if (!ParseDecimal(Strip(s), false, value) || value > 255) {
    return false;
  }
  out = static_cast<unsigned char>(value);
  return true;
}

bool StringUtil::TryParse(const std::string& s, signed char& out) {
  int value = 0;
  if (!TryParse(s, value) || value < -128 || value > 127) {
    return false;
  }
  out = static_cast<signed char>(value);
  return true;
}

bool StringUtil::TryParse(const std::string& s, double& out) {
  const std::string text = Strip(s);
  // Only the decimal form: no "inf", "nan" or hexadecimal floating point.
  const std::string::size_type bad = text.find_first_not_of("0123456789+-.eE");
  if (text.empty() || bad != std::string::npos) {
    return false;
  }
  return ParseDecimal(text, true, out);
}

bool StringUtil::TryParse(const std::string& s, bool& out) {
  std::string text = Strip(s);
  ToLower(text);
  if (text == "true" || text == "1") {
    out = true;
    return true;
  }
  if (text == "false" || text == "0") {
    out = false;
    return true;
  }
  return false;
}

std::istream& StringUtil::ReadToEnd(std::istream& in, std::string& out) {
  char block[128];
  while (in) {
    in.read(block, sizeof(block));
    out.append(block, static_cast<std::string::size_type>(in.gcount()));
  }
  return in;
}

std::string StringUtil::ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    throw tavik::osa::Exception("File '" + path + "' does not exist");
  }
  std::string out;
  ReadToEnd(in, out);
  return out;
}

}  // namespace tavik::core
