#pragma once

#include <string>
#include <vector>

#include "tavik/core/IniFile.h"

namespace tavik::settings::server {

// The declarations among `ini`'s groups, each once, in name order: every group
// whose name starts with `prefix` stands for the group named up to the first
// '/' after the prefix, so "<prefix><name>/Map" declares "<prefix><name>".
inline std::vector<std::string> DeclaredGroups(const core::IniFile& ini,
                                               const std::string& prefix) {
  std::vector<std::string> declared;
  for (auto it = ini.begin(); it != ini.end(); ++it) {
    const std::string& name = it->first;
    if (name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::size_t slash = name.find('/', prefix.size());
    std::string group = slash == std::string::npos ? name : name.substr(0, slash);
    if (declared.empty() || declared.back() != group) {
      declared.push_back(std::move(group));
    }
  }
  return declared;
}

}  // namespace tavik::settings::server
