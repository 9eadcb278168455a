#include "tavik/settings/common/GroupNameMatcher.h"

#include <fnmatch.h>

#include <ostream>

namespace tavik::settings::common {
namespace {

std::string LiteralPrefix(const std::string& pattern) {
  return pattern.substr(0, pattern.find('*'));
}

bool FnMatch(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

bool GroupNameMatcher::IsPattern(const std::string& entry) {
  return entry.find('*') != std::string::npos;
}

void GroupNameMatcher::AddNameOrPattern(const std::string& entry) {
  if (IsPattern(entry)) {
    patterns_.insert(entry);
  } else {
    names_.insert(entry);
  }
}

void GroupNameMatcher::AddNamesAndPatterns(const GroupNameCollection& entries) {
  for (const std::string& entry : entries) {
    AddNameOrPattern(entry);
  }
}

void GroupNameMatcher::Merge(const GroupNameMatcher& other) {
  names_.insert(other.names_.begin(), other.names_.end());
  patterns_.insert(other.patterns_.begin(), other.patterns_.end());
}

void GroupNameMatcher::GetMatchingGroups(const GroupNameCollection& groups,
                                         GroupNameCollection& out) const {
  // Sorted intersection of the names with the groups.
  auto g = groups.begin();
  auto n = names_.begin();
  while (g != groups.end() && n != names_.end()) {
    if (*g < *n) {
      ++g;
    } else if (*n < *g) {
      ++n;
    } else {
      out.insert(*g);
      ++g;
      ++n;
    }
  }
  // Each pattern only walks the groups that share its literal prefix.
  for (const std::string& pattern : patterns_) {
    const std::string prefix = LiteralPrefix(pattern);
    for (auto it = groups.lower_bound(prefix);
         it != groups.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
      if (FnMatch(pattern, *it)) {
        out.insert(*it);
      }
    }
  }
}

void GroupNameMatcher::GetMatchingGroups(const core::IniFile& ini, GroupNameCollection& out) const {
  if (Empty()) {
    return;
  }
  GroupNameCollection groups;
  for (const auto& group : ini) {
    groups.insert(groups.end(), group.first);
  }
  GetMatchingGroups(groups, out);
}

bool GroupNameMatcher::Selects(const std::string& group) const {
  if (names_.count(group) != 0) {
    return true;
  }
  for (const std::string& pattern : patterns_) {
    if (FnMatch(pattern, group)) {
      return true;
    }
  }
  return false;
}

void GroupNameMatcher::SerializeIni(std::ostream& os, const core::IniFile& ini) const {
  for (const auto& group : ini) {
    if (Selects(group.first)) {
      ini.SaveGroupToStream(os, group.first);
    }
  }
}

}  // namespace tavik::settings::common
