#include "tavik/settings/server/SettingsCombiner.h"

namespace tavik::settings::server {

SettingsCombiner::SettingsCombiner(core::IniFile& target) : target_(target) {}

void SettingsCombiner::AddFilter(IIncludeFilter* filter) {
  filters_.push_back(filter);
}

void SettingsCombiner::RunFilters(core::IniFile& ini) const {
  for (IIncludeFilter* filter : filters_) {
    filter->FilterIni(ini);
  }
}

void SettingsCombiner::Merge(const core::IniFile& ini) {
  target_.MergeSettings(ini);
}

void SettingsCombiner::FilterAndMerge(core::IniFile& copy) {
  RunFilters(copy);
  target_.MergeSettings(copy);
}

void SettingsCombiner::LoadFromIni(const core::IniFile& source) {
  core::IniFile copy;
  copy.MergeSettings(source);
  FilterAndMerge(copy);
}

void SettingsCombiner::LoadFromString(const std::string& text) {
  core::IniFile copy;
  copy.LoadFromString(text);
  FilterAndMerge(copy);
}

void SettingsCombiner::LoadFromFile(const std::string& path) {
  core::IniFile copy(path.c_str());
  FilterAndMerge(copy);
}

}  // namespace tavik::settings::server
