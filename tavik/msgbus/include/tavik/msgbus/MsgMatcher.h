#pragma once

#include <string>

namespace tavik::msgbus {

// Key of the dispatcher's table: one interface and member, compared exactly
// (no wildcards; an empty string matches only an empty string). Ordered by
// interface, then member.
class MsgMatcher {
 public:
  MsgMatcher(const std::string& member, const std::string& interface)
      : member_(member), interface_(interface) {}

  bool operator<(const MsgMatcher& other) const {
    if (interface_ != other.interface_)
      return interface_ < other.interface_;
    return member_ < other.member_;
  }
  const std::string& GetMember() const { return member_; }
  const std::string& GetInterface() const { return interface_; }

 private:
  std::string member_;
  std::string interface_;
};

}  // namespace tavik::msgbus
