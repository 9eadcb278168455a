#pragma once

#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/settings/server/IIncludeFilter.h"

namespace tavik::settings::server {

// Reads one settings source into a private copy, runs the include filters on
// it in the order they were added, and merges the result key by key into the
// target (later sources win).
//
// Neither the target nor the filters are owned; both must outlive the
// combiner. One thread at a time. Loading failures (a file that cannot be
// opened, a filter that raises) leave the target as it was before that load.
class SettingsCombiner {
 public:
  explicit SettingsCombiner(core::IniFile& target);

  void AddFilter(IIncludeFilter* filter);
  void RunFilters(core::IniFile& ini) const;
  // Merges without filtering.
  void Merge(const core::IniFile& ini);
  void LoadFromIni(const core::IniFile& source);
  void LoadFromString(const std::string& text);
  // Throws tavik::osa::Exception "Couldn't open file <path> for reading".
  void LoadFromFile(const std::string& path);

 private:
  void FilterAndMerge(core::IniFile& copy);

  std::vector<IIncludeFilter*> filters_;
  core::IniFile& target_;
};

}  // namespace tavik::settings::server
