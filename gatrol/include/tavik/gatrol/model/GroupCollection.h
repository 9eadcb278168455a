#pragma once

#include <set>
#include <string>

namespace tavik::gatrol::model {

// The directory group names of a remote user, each held in lower case with
// every blank (0x20) removed. Plain value.
class GroupCollection {
 public:
  // Adds the lower-cased name without its blanks; a duplicate changes nothing.
  void insert(const std::string& name);
  bool empty() const { return names_.empty(); }
  // True when some stored name contains the lower-cased query (blanks kept)
  // as a contiguous substring.
  bool find(const std::string& name) const;
  const std::set<std::string>& names() const { return names_; }

 private:
  std::set<std::string> names_;
};

}  // namespace tavik::gatrol::model
