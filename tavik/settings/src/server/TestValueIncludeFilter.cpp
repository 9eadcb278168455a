#include "tavik/settings/server/TestValueIncludeFilter.h"

#include <vector>

#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"

namespace tavik::settings::server {

TestValueIncludeFilter::TestValueIncludeFilter()
    : logger_(core::Logger::GetLogger("TestValueIncludeFilter")) {}

TestValueIncludeFilter::~TestValueIncludeFilter() = default;

void TestValueIncludeFilter::AddValue(const std::string& name, const std::string& value) {
  values_.emplace(name, value);
}

bool TestValueIncludeFilter::TestValue(const std::string& value,
                                       const std::map<std::string, std::string>& tests) {
  if (tests.empty()) {
    return false;
  }
  for (const auto& [op, operand] : tests) {
    bool ok = true;
    if (op == "Equals") {
      ok = value == operand;
    } else if (op == "StartsWith") {
      ok = core::StringUtil::StartsWith(value, operand);
    } else if (op == "EndsWith") {
      ok = core::StringUtil::EndsWith(value, operand);
    }
    if (!ok) {
      return false;
    }
  }
  return true;
}

bool TestValueIncludeFilter::ShouldFilterAll(const core::IniFile& ini) const {
  const std::string prefix = kPrefix;
  std::vector<std::string> names;
  for (const auto& group : ini) {
    if (group.first.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string::size_type slash = group.first.find('/', prefix.size());
    std::string name = group.first.substr(
        prefix.size(), slash == std::string::npos ? std::string::npos : slash - prefix.size());
    if (names.empty() || names.back() != name) {
      names.push_back(std::move(name));
    }
  }
  for (const std::string& name : names) {
    auto value = values_.find(name);
    if (value == values_.end()) {
      logger_->Information("Skipping file due to unknown value %s", name.c_str());
      return true;
    }
    if (!TestValue(value->second, ini[prefix + name])) {
      logger_->Information("Skipping file due to failure for %s", name.c_str());
      return true;
    }
  }
  return false;
}

void TestValueIncludeFilter::FilterIni(core::IniFile& ini) {
  if (ShouldFilterAll(ini)) {
    ini.Clear();
  }
}

}  // namespace tavik::settings::server
