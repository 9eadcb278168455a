#include "tavik/settings/server/IniFileSettingsSerializer.h"

#include <sstream>
#include <string>

#include "tavik/core/Logger.h"
#include "tavik/stl/DelimitedStreamBuf.h"

namespace tavik::settings::server {
namespace {

// The INI reader skips a line it cannot read, and reads a line starting with
// '[' as a header up to its first ']': a key "[secure]a" or a group "a]b"
// would place what follows in another group. Such lines are refused here,
// and so are the keys under a refused header (a refused '[' line without '='
// can only be meant as one).
enum class LineKind { kPass, kHeader, kKey, kRefused };

LineKind Classify(const std::string& line) {
  if (line.empty() || line[0] == '#' || line[0] == ';') {
    return LineKind::kPass;
  }
  if (line[0] == '[') {
    const std::string::size_type close = line.find(']');
    if (close == std::string::npos ||
        line.find_first_not_of(" \t", close + 1) != std::string::npos) {
      return LineKind::kRefused;
    }
    return LineKind::kHeader;
  }
  const std::string::size_type equals = line.find('=');
  if (equals == std::string::npos) {
    return LineKind::kRefused;
  }
  std::string key = line.substr(0, equals);
  key.erase(key.find_last_not_of(" \t") + 1);
  return core::IniFile::IsValidKey(key) ? LineKind::kKey : LineKind::kRefused;
}

// What a log line may show of a refused line: never a value, which may be
// secret.
std::string Shown(const std::string& line) {
  return line.substr(0, line.find('='));
}

}  // namespace

void IniFileSettingsSerializer::OnSerialize(const core::IniFile& settings,
                                            const common::GroupNameMatcher& selection,
                                            std::ostream& out) const {
  GroupNameCollection groups;
  selection.GetMatchingGroups(settings, groups);
  for (const std::string& group : groups) {
    settings.SaveGroupToStream(out, group);
  }
}

void IniFileSettingsSerializer::OnDeserialize(std::istream& in, core::IniFile& settings) const {
  stl::DelimitedIstream block(&in, ".");
  std::string accepted;
  std::string line;
  bool in_refused_group = false;
  while (std::getline(block, line)) {
    switch (Classify(line)) {
      case LineKind::kPass:
        break;
      case LineKind::kHeader:
        in_refused_group = false;
        break;
      case LineKind::kKey:
        if (in_refused_group) {
          core::Logger::GetLogger("SettingsSerializer")
              ->Warning("Refused settings line under a refused group: %s", Shown(line).c_str());
          continue;
        }
        break;
      case LineKind::kRefused:
        core::Logger::GetLogger("SettingsSerializer")
            ->Warning("Refused settings line: %s", Shown(line).c_str());
        if (line[0] == '[' && line.find('=') == std::string::npos) {
          in_refused_group = true;
        }
        continue;
    }
    accepted += line;
    accepted += '\n';
  }
  settings.LoadFromString(accepted);
}

}  // namespace tavik::settings::server
