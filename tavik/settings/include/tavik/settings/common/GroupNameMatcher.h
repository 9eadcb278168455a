#pragma once

#include <iosfwd>
#include <iterator>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"
#include "tavik/stl/DelimitedStreamBuf.h"

namespace tavik::settings::common {

// A selection of settings groups: exact names plus '*' patterns.
//
// An entry is a pattern exactly when it contains '*'; every other entry is a
// name and matches only itself ('?' and '[' are wildcards only inside a
// pattern). Patterns follow fnmatch without flags over the whole group name
// ('*' also matches '/').
//
// Plain value; no lock.
class GroupNameMatcher {
 public:
  static bool IsPattern(const std::string& entry);

  void AddNameOrPattern(const std::string& entry);
  void AddNamesAndPatterns(const GroupNameCollection& entries);
  void Merge(const GroupNameMatcher& other);

  // Adds to `out` (not cleared) every member of `groups` that is one of the
  // names, or that begins with a pattern's text before its first '*' and
  // matches the pattern.
  void GetMatchingGroups(const GroupNameCollection& groups, GroupNameCollection& out) const;
  // The same over the groups present in `ini`.
  void GetMatchingGroups(const core::IniFile& ini, GroupNameCollection& out) const;
  // Whether `group` is one of the names or matches one pattern (fnmatch over
  // the whole name, no prefix rule).
  bool Selects(const std::string& group) const;
  // Writes the groups of `ini` that Selects, in the file's order, as INI text.
  void SerializeIni(std::ostream& os, const core::IniFile& ini) const;

  bool Empty() const { return names_.empty() && patterns_.empty(); }
  const GroupNameCollection& GetNames() const { return names_; }
  const GroupNameCollection& GetPatterns() const { return patterns_; }

 private:
  GroupNameCollection names_;
  GroupNameCollection patterns_;
};

// Output iterator that adds every string assigned to it to a matcher.
class GroupNameMatcherInsertIterator {
 public:
  using iterator_category = std::output_iterator_tag;
  using value_type = void;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = void;

  explicit GroupNameMatcherInsertIterator(GroupNameMatcher& matcher) : matcher_(&matcher) {}
  GroupNameMatcherInsertIterator& operator=(const std::string& entry) {
    matcher_->AddNameOrPattern(entry);
    return *this;
  }
  GroupNameMatcherInsertIterator& operator*() { return *this; }
  GroupNameMatcherInsertIterator& operator++() { return *this; }
  GroupNameMatcherInsertIterator& operator++(int) { return *this; }

 private:
  GroupNameMatcher* matcher_;
};

// Reads lines from `in` up to a line "." (consumed; the stream then stands on
// the next line) or the end of the stream, and assigns each line, without its
// line feed and a carriage return before it, to `out`.
template <class OutputIterator>
void readDelimitedValues(std::istream* in, OutputIterator out) {
  stl::DelimitedIstream block(in, ".");
  std::string line;
  while (std::getline(block, line, '\n')) {
    *out = line;
    ++out;
  }
}

}  // namespace tavik::settings::common
