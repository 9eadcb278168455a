#pragma once

#include <map>
#include <string>

#include "tavik/settings/server/IIncludeFilter.h"

namespace tavik::settings::server {

// Lets a source claim groups with a priority in its group
// "TavikSettings/LoadPriority" (key: group name, value: decimal integer), so
// that later sources declaring a lower priority (or none) cannot change them.
// Ties let the later source through. Declarations for restricted group names
// and values that are not integers are ignored.
//
// Stateful: sees the sources in load order and keeps the highest priority per
// group for its whole life. No lock; the owner serialises its use.
class LoadPriorityIncludeFilter : public IIncludeFilter {
 public:
  static constexpr const char* kGroup = "TavikSettings/LoadPriority";

  LoadPriorityIncludeFilter();
  ~LoadPriorityIncludeFilter() override;

  void FilterIni(core::IniFile& ini) override;
  // Stores the maximum of the known and the declared priority per group.
  void MergePriorities(const std::map<std::string, int>& declared);
  const std::map<std::string, int>& GetPriorities() const { return priorities_; }

 private:
  std::map<std::string, int> priorities_;
};

}  // namespace tavik::settings::server
