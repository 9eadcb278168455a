#include "tavik/settings/server/PhpArraySettingsSerializer.h"

#include <ostream>

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace tavik::settings::server {
namespace {

constexpr std::size_t kStringChunk = 255;

void WriteString(std::ostream& out, const std::string& s) {
  out << "s:" << s.size() << ":\"" << s << "\";";
}

void Expect(std::istream& in, char expected) {
  char c = 0;
  if (!(in >> c)) {
    throw osa::Exception("phparray missing data (expected '%c')", expected);
  }
  if (c != expected) {
    throw osa::Exception("expected: '%c' but got: '%c'", expected, c);
  }
}

unsigned ReadSize(std::istream& in) {
  unsigned size = 0;
  if (!(in >> size)) {
    throw osa::Exception("failed to read size specification");
  }
  return size;
}

std::string ReadString(std::istream& in) {
  Expect(in, 's');
  Expect(in, ':');
  const unsigned length = ReadSize(in);
  Expect(in, ':');
  Expect(in, '"');
  std::string s;
  char chunk[kStringChunk];
  unsigned left = length;
  while (left > 0) {
    const std::streamsize want = left < kStringChunk ? left : kStringChunk;
    in.read(chunk, want);
    const std::streamsize got = in.gcount();
    s.append(chunk, static_cast<std::size_t>(got));
    if (got < want) {
      throw osa::Exception("phparray failed to read %u characters for string", length);
    }
    left -= static_cast<unsigned>(got);
  }
  Expect(in, '"');
  Expect(in, ';');
  // Names, keys and values travel as lines of INI text and of the protocol:
  // a line break inside one would forge lines there.
  const std::string::size_type bad = s.find_first_of("\r\n");
  if (bad != std::string::npos) {
    throw osa::Exception("phparray line break in string at offset %u", static_cast<unsigned>(bad));
  }
  return s;
}

unsigned ReadArrayHeader(std::istream& in) {
  Expect(in, 'a');
  Expect(in, ':');
  const unsigned count = ReadSize(in);
  Expect(in, ':');
  Expect(in, '{');
  return count;
}

}  // namespace

void PhpArraySettingsSerializer::OnSerialize(const core::IniFile& settings,
                                             const common::GroupNameMatcher& selection,
                                             std::ostream& out) const {
  GroupNameCollection groups;
  selection.GetMatchingGroups(settings, groups);
  out << "a:" << groups.size() << ":{";
  for (const std::string& name : groups) {
    const core::IniFile::Group& group = settings[name];
    WriteString(out, name);
    out << "a:" << group.size() << ":{";
    for (const auto& [key, value] : group) {
      WriteString(out, key);
      WriteString(out, value);
    }
    out << '}';
  }
  out << "}\n\n";
  out.flush();
}

void PhpArraySettingsSerializer::OnDeserialize(std::istream& in, core::IniFile& settings) const {
  // Groups and keys are stored as INI text: one that would not read back as
  // itself there (a key "[secure]a", a group "a]b") is refused and logged.
  const unsigned groups = ReadArrayHeader(in);
  for (unsigned g = 0; g < groups; ++g) {
    const std::string name = ReadString(in);
    const bool valid_group = core::IniFile::IsValidGroupName(name);
    if (valid_group) {
      settings[name];  // An empty group is a group too.
    } else {
      core::Logger::GetLogger("SettingsSerializer")
          ->Warning("Refused settings group: %s", name.c_str());
    }
    const unsigned keys = ReadArrayHeader(in);
    for (unsigned k = 0; k < keys; ++k) {
      std::string key = ReadString(in);
      std::string value = ReadString(in);
      if (!valid_group) {
        continue;
      }
      if (!core::IniFile::IsValidKey(key)) {
        core::Logger::GetLogger("SettingsSerializer")
            ->Warning("Refused settings key %s in group %s", key.c_str(), name.c_str());
        continue;
      }
      settings[name][key] = std::move(value);
    }
    Expect(in, '}');
  }
  Expect(in, '}');
}

}  // namespace tavik::settings::server
