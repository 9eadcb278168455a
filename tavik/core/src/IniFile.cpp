#include "tavik/core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tavik/core/StringUtil.h"
#include "tavik/osa/AtomicFile.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {
namespace {

bool IsKeyStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '\\' || c == '.';
}

bool IsKeyDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string FormatDouble(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.16g", value);
  return text;
}

std::string ErrnoText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be `buffer`.
  return strerror_r(error, buffer, sizeof(buffer));
}

// Replaces the file so that readers and a crash see either the old or the
// new file. Throws with `path` in the message on failure, leaving the old
// file alone.
void ReplaceFileAtomically(const std::string& path, const std::string& data) {
  const tavik::osa::AtomicFile::Result r = tavik::osa::AtomicFile::Replace(path, data);
  if (!r.opened) {
    throw tavik::osa::Exception("Couldn't open file " + path +
                                " for writing: " + ErrnoText(r.error));
  }
  if (!r.ok()) {
    throw tavik::osa::Exception("Couldn't write file " + path + ": " + ErrnoText(r.error));
  }
}

[[noreturn]] void ThrowNotValid(const std::string& key, const std::string& group,
                                const char* type) {
  throw tavik::osa::Exception("value " + key + " in group " + group + " must be a valid " +
                              std::string(type));
}

[[noreturn]] void ThrowNotValidInGroup(const std::string& key, const char* type) {
  throw tavik::osa::Exception("value " + key + " must be a valid " + std::string(type));
}

// The value's text read as a T; `fail` throws the caller's message when it is
// not one.
template <class T, class Fail>
T ParseOrThrow(const std::string& text, Fail fail) {
  T value{};
  if (!StringUtil::TryParse(text, value)) {
    fail();
  }
  return value;
}

// The key's value read as a T, or `def` when the key is missing or its text
// is not a T.
template <class T>
T ParseOrDefault(const IniFile::Group& group, const std::string& key, T def) {
  const auto it = group.find(key);
  T value{};
  if (it == group.end() || !StringUtil::TryParse(it->second, value)) {
    return def;
  }
  return value;
}

template <class T>
T ParseOrDefault(const IniFile::Groups& groups, const std::string& group, const std::string& key,
                 T def) {
  const auto it = groups.find(group);
  return it == groups.end() ? def : ParseOrDefault(it->second, key, def);
}

}  // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* path) {
  Load(path);
}

IniFile::IniFile(const IniFile&) = default;
IniFile& IniFile::operator=(const IniFile&) = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

void IniFile::Load(const char* path) {
  std::ifstream in;
  if (path != nullptr) {
    in.open(path, std::ios::in | std::ios::binary);
  }
  if (!in.is_open()) {
    throw tavik::osa::Exception("Couldn't open file " + std::string(path ? path : "") +
                                " for reading");
  }
  LoadFromStream(in);
}

bool IniFile::IsValidKey(const std::string& key) {
  return !key.empty() && IsKeyStart(static_cast<unsigned char>(key[0])) &&
         key.find_first_of("=\r\n") == std::string::npos && StringUtil::Strip(key) == key;
}

bool IniFile::IsValidGroupName(const std::string& name) {
  return name.find_first_of("]\r\n") == std::string::npos;
}

void IniFile::LoadFromStream(std::istream& in) {
  std::string group = kGlobal;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      continue;
    }
    const unsigned char first = static_cast<unsigned char>(line[0]);
    if (first == '#' || first == ';') {
      continue;
    }
    if (first == '[') {
      const std::string::size_type close = line.find(']');
      if (close != std::string::npos) {
        group = line.substr(1, close - 1);
      }
      continue;
    }
    if (!IsKeyStart(first)) {
      continue;
    }
    const std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    groups_[group][StringUtil::Strip(line.substr(0, equals))] =
        StringUtil::Strip(line.substr(equals + 1));
  }
}

void IniFile::LoadFromString(const std::string& text) {
  std::istringstream in(text);
  LoadFromStream(in);
}

void IniFile::Save(const char* path) const {
  if (path == nullptr || *path == '\0') {
    throw tavik::osa::Exception(std::string("Couldn't open file (none) for writing"));
  }
  ReplaceFileAtomically(path, SaveToString());
}

void IniFile::SaveToStream(std::ostream& out) const {
  const auto global = groups_.find(kGlobal);
  if (global != groups_.end()) {
    for (const auto& [key, value] : global->second) {
      out << key << " = " << value << '\n';
    }
    out << '\n';
    out.flush();
  }
  for (const auto& [name, group] : groups_) {
    if (name == kGlobal) {
      continue;
    }
    SaveGroupToStream(out, name);
  }
}

std::string IniFile::SaveToString() const {
  std::ostringstream out;
  SaveToStream(out);
  return out.str();
}

void IniFile::SaveGroupToStream(std::ostream& out, const std::string& group) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) {
    return;
  }
  out << '[' << group << "]\n";
  for (const auto& [key, value] : it->second) {
    out << key << " = " << value << '\n';
  }
  out << '\n';
  out.flush();
}

IniFile::Group& IniFile::operator[](const std::string& group) {
  return groups_[group];
}

const IniFile::Group& IniFile::operator[](const std::string& group) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) {
    throw tavik::osa::Exception("no group " + group + " exists in IniFile");
  }
  return it->second;
}

bool IniFile::HasGroup(const std::string& group) const {
  return groups_.count(group) != 0;
}

void IniFile::RemoveGroup(const std::string& group) {
  groups_.erase(group);
}

void IniFile::RemoveGroup(iterator group) {
  groups_.erase(group);
}

void IniFile::Clear() {
  groups_.clear();
}

std::string IniFile::GetGroupIndexStr(const std::string& group) {
  const std::string::size_type hash = group.rfind('#');
  if (hash == std::string::npos) {
    throw tavik::osa::Exception("Group name " + group + " does not contain a '#' character");
  }
  return group.substr(hash + 1);
}

int IniFile::GetGroupIndex(const std::string& group) {
  const std::string text = GetGroupIndexStr(group);
  int index = 0;
  if (!StringUtil::TryParse(text, index)) {
    throw tavik::osa::Exception("Group index " + text + " is not a valid integer");
  }
  return index;
}

bool IniFile::HasValue(const std::string& group, const std::string& key) const {
  const auto it = groups_.find(group);
  return it != groups_.end() && it->second.count(key) != 0;
}

bool IniFile::HasValue(const std::string& key) const {
  return HasValue(kGlobal, key);
}

const std::string& IniFile::GetValue(const std::string& group, const std::string& key) const {
  const Group& values = (*this)[group];
  const auto it = values.find(key);
  if (it == values.end()) {
    throw tavik::osa::Exception("no value " + key + " exists in group " + group);
  }
  return it->second;
}

bool IniFile::TryGetValue(std::string& out, const std::string& group,
                          const std::string& key) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) {
    return false;
  }
  return TryGetValueFromGroup(out, it->second, key);
}

const std::string& IniFile::GetValueOrDefault(const std::string& group,
                                              const std::string& key) const {
  return GetValueOrDefault(group, key, empty_);
}

const std::string& IniFile::GetValueOrDefault(const std::string& group, const std::string& key,
                                              const std::string& def) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) {
    return def;
  }
  const auto value = it->second.find(key);
  return value == it->second.end() ? def : value->second;
}

int IniFile::GetInt(const std::string& group, const std::string& key) const {
  return ParseOrThrow<int>(GetValue(group, key), [&] { ThrowNotValid(key, group, "integer"); });
}

double IniFile::GetDouble(const std::string& group, const std::string& key) const {
  return ParseOrThrow<double>(GetValue(group, key), [&] { ThrowNotValid(key, group, "double"); });
}

bool IniFile::GetBool(const std::string& group, const std::string& key) const {
  return ParseOrThrow<bool>(GetValue(group, key), [&] { ThrowNotValid(key, group, "boolean"); });
}

int IniFile::GetIntOrDefault(const std::string& group, const std::string& key, int def) const {
  return ParseOrDefault(groups_, group, key, def);
}

double IniFile::GetDoubleOrDefault(const std::string& group, const std::string& key,
                                   double def) const {
  return ParseOrDefault(groups_, group, key, def);
}

bool IniFile::GetBoolOrDefault(const std::string& group, const std::string& key, bool def) const {
  return ParseOrDefault(groups_, group, key, def);
}

bool IniFile::GroupHasValue(const Group& group, const std::string& key) {
  return group.count(key) != 0;
}

const std::string& IniFile::GetValueFromGroup(const Group& group, const std::string& key) {
  const auto it = group.find(key);
  if (it == group.end()) {
    throw tavik::osa::Exception("no value " + key + " exists in group");
  }
  return it->second;
}

bool IniFile::TryGetValueFromGroup(std::string& out, const Group& group, const std::string& key) {
  const auto it = group.find(key);
  if (it == group.end()) {
    return false;
  }
  out = it->second;
  return true;
}

int IniFile::GetIntFromGroup(const Group& group, const std::string& key) {
  return ParseOrThrow<int>(GetValueFromGroup(group, key),
                           [&] { ThrowNotValidInGroup(key, "integer"); });
}

double IniFile::GetDoubleFromGroup(const Group& group, const std::string& key) {
  return ParseOrThrow<double>(GetValueFromGroup(group, key),
                              [&] { ThrowNotValidInGroup(key, "double"); });
}

bool IniFile::GetBoolFromGroup(const Group& group, const std::string& key) {
  return ParseOrThrow<bool>(GetValueFromGroup(group, key),
                            [&] { ThrowNotValidInGroup(key, "boolean"); });
}

int IniFile::GetIntOrDefaultFromGroup(const Group& group, const std::string& key, int def) {
  return ParseOrDefault(group, key, def);
}

double IniFile::GetDoubleOrDefaultFromGroup(const Group& group, const std::string& key,
                                            double def) {
  return ParseOrDefault(group, key, def);
}

bool IniFile::GetBoolOrDefaultFromGroup(const Group& group, const std::string& key, bool def) {
  return ParseOrDefault(group, key, def);
}

void IniFile::SetValue(const std::string& group, const std::string& key, const std::string& value) {
  groups_[group][key] = value;
}

void IniFile::SetInt(const std::string& group, const std::string& key, int value) {
  SetIntToGroup(groups_[group], key, value);
}

void IniFile::SetDouble(const std::string& group, const std::string& key, double value) {
  SetDoubleToGroup(groups_[group], key, value);
}

void IniFile::SetBool(const std::string& group, const std::string& key, bool value) {
  SetBoolToGroup(groups_[group], key, value);
}

void IniFile::SetIntToGroup(Group& group, const std::string& key, int value) {
  group[key] = std::to_string(value);
}

void IniFile::SetDoubleToGroup(Group& group, const std::string& key, double value) {
  group[key] = FormatDouble(value);
}

void IniFile::SetBoolToGroup(Group& group, const std::string& key, bool value) {
  group[key] = value ? "true" : "false";
}

void IniFile::MergeGroups(Group& target, const Group& source) {
  for (const auto& [key, value] : source) {
    target[key] = value;
  }
}

void IniFile::MergeGroup(const std::string& group, const Group& source) {
  if (source.empty()) {
    return;
  }
  MergeGroups(groups_[group], source);
}

void IniFile::OverwriteGroup(const std::string& group, const Group& source) {
  groups_[group] = source;
}

void IniFile::MergeSettings(const IniFile& other) {
  if (&other == this) {
    return;
  }
  for (const auto& [name, group] : other.groups_) {
    MergeGroups(groups_[name], group);
  }
}

void IniFile::MergeSettings(const IniFile& other, const std::string& group) {
  if (&other == this) {
    return;
  }
  const auto it = other.groups_.find(group);
  if (it != other.groups_.end()) {
    MergeGroups(groups_[group], it->second);
  }
}

bool IniFile::ContainsSettings(const IniFile& other) const {
  for (const auto& [name, group] : other.groups_) {
    const auto mine = groups_.find(name);
    if (mine == groups_.end()) {
      return false;
    }
    for (const auto& [key, value] : group) {
      const auto it = mine->second.find(key);
      if (it == mine->second.end() || it->second != value) {
        return false;
      }
    }
  }
  return true;
}

void IniFile::ValueListAppend(const std::string& group, const std::string& value) {
  Group& list = groups_[group];
  if (list.empty()) {
    list["0"] = value;
    return;
  }
  std::string key = list.rbegin()->first;
  GetNextKeyName(key);
  list[key] = value;
}

bool IniFile::ValueListContains(const std::string& group, const std::string& value) const {
  const auto it = groups_.find(group);
  if (it == groups_.end()) {
    return false;
  }
  for (const auto& entry : it->second) {
    if (entry.second == value) {
      return true;
    }
  }
  return false;
}

bool IniFile::ValueListAppendUnique(const std::string& group, const std::string& value) {
  if (ValueListContains(group, value)) {
    return false;
  }
  ValueListAppend(group, value);
  return true;
}

void IniFile::GetNextKeyName(std::string& key) {
  std::string::size_type i = key.size();
  while (i > 0 && key[i - 1] == 'z') {
    --i;
  }
  if (i > 0 && IsKeyDigit(static_cast<unsigned char>(key[i - 1]))) {
    char& c = key[i - 1];
    if (c == '9') {
      c = 'A';
    } else if (c == 'Z') {
      c = 'a';
    } else {
      ++c;
    }
    for (std::string::size_type j = i; j < key.size(); ++j) {
      key[j] = '0';
    }
    return;
  }
  const double length = static_cast<double>(key.size());
  const auto zeros =
      static_cast<std::string::size_type>(std::floor((1 + std::sqrt(8 * length + 1)) / 2));
  key.append(zeros, '0');
}

}  // namespace tavik::core
