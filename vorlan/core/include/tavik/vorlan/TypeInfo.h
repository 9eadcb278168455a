#pragma once

#include <string>
#include <typeinfo>

namespace tavik::vorlan {

// The identity of an implementation object class: a reference to the class's
// run-time type identity, or nothing. Ordered by the type identities' own
// collation (std::type_info::before), an empty value first. A plain value,
// safe to copy between threads.
class TypeInfo {
 public:
  TypeInfo() = default;
  TypeInfo(const std::type_info& info) : info_(&info) {}  // NOLINT: implicit by design

  template <class T>
  static TypeInfo Of() {
    return TypeInfo(typeid(T));
  }

  bool IsEmpty() const { return info_ == nullptr; }

  // The demangled class name ("tavik::vorlan::imp::JobQueueManager"); the raw
  // name when demangling fails; empty for an empty value.
  std::string ToString() const;

  friend bool operator==(const TypeInfo& a, const TypeInfo& b) {
    if (a.info_ == nullptr || b.info_ == nullptr)
      return a.info_ == b.info_;
    return *a.info_ == *b.info_;
  }
  friend bool operator<(const TypeInfo& a, const TypeInfo& b) {
    if (b.info_ == nullptr)
      return false;
    if (a.info_ == nullptr)
      return true;
    return a.info_->before(*b.info_);
  }

 private:
  const std::type_info* info_ = nullptr;
};

}  // namespace tavik::vorlan
