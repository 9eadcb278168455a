#include "tavik/settings/server/LoadPriorityIncludeFilter.h"

#include "tavik/core/StringUtil.h"
#include "tavik/settings/server/GroupDiscriminator.h"

namespace tavik::settings::server {

LoadPriorityIncludeFilter::LoadPriorityIncludeFilter() = default;

LoadPriorityIncludeFilter::~LoadPriorityIncludeFilter() = default;

void LoadPriorityIncludeFilter::FilterIni(core::IniFile& ini) {
  std::map<std::string, int> declared;
  if (ini.HasGroup(kGroup)) {
    const core::IniFile& const_ini = ini;
    for (const auto& [group, text] : const_ini[kGroup]) {
      int priority = 0;
      if (core::StringUtil::TryParse(text, priority) &&
          !GroupDiscriminator::IsRestrictedGroup(group)) {
        declared[group] = priority;
      }
    }
  }
  // Only priorities of earlier sources decide; a source's own declarations
  // never remove its own groups.
  if (!priorities_.empty()) {
    for (auto it = ini.begin(); it != ini.end();) {
      auto stored = priorities_.find(it->first);
      if (stored != priorities_.end()) {
        auto own = declared.find(it->first);
        if (own == declared.end() || own->second < stored->second) {
          auto gone = it++;
          ini.RemoveGroup(gone);
          continue;
        }
      }
      ++it;
    }
  }
  MergePriorities(declared);
  ini.RemoveGroup(kGroup);
}

void LoadPriorityIncludeFilter::MergePriorities(const std::map<std::string, int>& declared) {
  for (const auto& [group, priority] : declared) {
    auto [it, inserted] = priorities_.emplace(group, priority);
    if (!inserted && it->second < priority) {
      it->second = priority;
    }
  }
}

}  // namespace tavik::settings::server
