#include "tavik/settings/server/ControlGroups.h"

#include <vector>

#include "tavik/core/Logger.h"

namespace tavik::settings::server {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

bool ControlGroups::IsControlGroup(const std::string& group) {
  return StartsWith(group, "TavikSettings/Commands/") ||
         StartsWith(group, "TavikSettings/Templates/") || StartsWith(group, "TavikSettingsServer");
}

void ControlGroups::DropFrom(core::IniFile& ini, const char* source) {
  std::vector<std::string> dropped;
  for (const auto& group : ini) {
    if (IsControlGroup(group.first)) {
      dropped.push_back(group.first);
    }
  }
  for (const std::string& group : dropped) {
    core::Logger::GetLogger("SettingsManager")
        ->Warning("Ignoring control group %s from %s", group.c_str(), source);
    ini.RemoveGroup(group);
  }
}

void ControlGroups::FilterOut(GroupNameCollection& groups) {
  for (auto it = groups.begin(); it != groups.end();) {
    it = IsControlGroup(*it) ? groups.erase(it) : std::next(it);
  }
}

}  // namespace tavik::settings::server
