#include "eeprom/TagRecord.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace eeprom {
namespace {

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos)
    return "";
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string FileTagRecordSource::RecordPath(const std::string& name) {
  const char* root = std::getenv("TAVIK_PLATFORM_ROOT");
  std::string path = root != nullptr ? root : "";
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return path + "/etc/eeprom/" + name;
}

std::map<std::string, std::string> FileTagRecordSource::Parse(const std::string& text) {
  std::map<std::string, std::string> tags;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#')
      continue;
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = Trim(trimmed.substr(0, eq));
    if (!key.empty())
      tags[key] = Trim(trimmed.substr(eq + 1));
  }
  return tags;
}

std::map<std::string, std::string> FileTagRecordSource::Read(const std::string& name) {
  // A name that could leave the record folder names no record.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return {};
  std::ifstream in(RecordPath(name));
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

}  // namespace eeprom
