#pragma once

#include <map>
#include <string>

#include "tavik/settings/server/IIncludeFilter.h"

namespace tavik::core {
class Logger;
}

namespace tavik::settings::server {

// Accepts a source only when the conditions it writes in its groups
// "TavikSettings/IncludeFilter/TestValue/<name>" (keys "Equals",
// "StartsWith", "EndsWith"; other keys ignored) hold for the values the
// program registered under those names; otherwise the whole source is
// cleared. A test group without keys, or a name without a registered value,
// drops the source.
//
// Not thread-safe while values are added; FilterIni only reads.
class TestValueIncludeFilter : public IIncludeFilter {
 public:
  static constexpr const char* kPrefix = "TavikSettings/IncludeFilter/TestValue/";

  TestValueIncludeFilter();
  ~TestValueIncludeFilter() override;

  // The first value registered under a name stays.
  void AddValue(const std::string& name, const std::string& value);
  static bool TestValue(const std::string& value, const std::map<std::string, std::string>& tests);
  // Throws tavik::osa::Exception "no group <group> exists in IniFile" when a
  // test name appears only in deeper groups.
  bool ShouldFilterAll(const core::IniFile& ini) const;
  void FilterIni(core::IniFile& ini) override;

 private:
  core::Logger* logger_;
  std::map<std::string, std::string> values_;
};

}  // namespace tavik::settings::server
