#include "tavik/platform/SensorDescription.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace tavik::platform {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

[[noreturn]] void Fail(const std::string& where, int line, const std::string& what) {
  throw SensorDescriptionError(where + ":" + std::to_string(line) + ": " + what);
}

// A decimal integer in [low, high]; anything else fails with the key named.
long long Number(const std::string& value, long long low, long long high, const std::string& key,
                 const std::string& where, int line) {
  if (value.empty())
    Fail(where, line, key + ": no value");
  std::size_t start = value[0] == '-' || value[0] == '+' ? 1 : 0;
  if (start == value.size() || value.find_first_not_of("0123456789", start) != std::string::npos)
    Fail(where, line, key + ": \"" + value + "\" is no decimal integer");
  errno = 0;
  const long long number = std::strtoll(value.c_str(), nullptr, 10);
  if (errno == ERANGE || number < low || number > high)
    Fail(where, line,
         key + ": " + value + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return number;
}

}  // namespace

SensorDescription SensorDescription::Parse(const std::string& text, const std::string& where) {
  SensorDescription d;
  std::istringstream in(text);
  std::string raw;
  std::string section;
  std::set<std::string> seen;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::string content = Trim(raw);
    if (content.empty() || content[0] == ';' || content[0] == '#')
      continue;
    if (content.front() == '[') {
      if (content.back() != ']')
        Fail(where, line, "unclosed section header");
      section = Trim(content.substr(1, content.size() - 2));
      if (section != "sensor" && section != "border" && section != "scene")
        Fail(where, line, "unknown section [" + section + "]");
      continue;
    }
    const auto equals = content.find('=');
    if (equals == std::string::npos)
      Fail(where, line, "expected key = value");
    const std::string key = Trim(content.substr(0, equals));
    const std::string value = Trim(content.substr(equals + 1));
    if (key.empty())
      Fail(where, line, "empty key");
    if (section.empty())
      Fail(where, line, key + ": outside any section");
    if (!seen.insert(section + "." + key).second)
      Fail(where, line, key + ": given twice in [" + section + "]");
    constexpr long long kUintMax = std::numeric_limits<unsigned int>::max();
    if (section == "sensor" && key == "width")
      d.width = static_cast<unsigned int>(Number(value, 16, 16384, key, where, line));
    else if (section == "sensor" && key == "height")
      d.height = static_cast<unsigned int>(Number(value, 16, 16384, key, where, line));
    else if (section == "sensor" && key == "frame_rate_milli_hz")
      d.frame_rate_milli_hz =
          static_cast<unsigned int>(Number(value, 1000, 240000, key, where, line));
    else if (section == "border" && key == "x0")
      d.x0 = static_cast<int>(Number(value, 0, 16384, key, where, line));
    else if (section == "border" && key == "y0")
      d.y0 = static_cast<int>(Number(value, 0, 16384, key, where, line));
    else if (section == "border" && key == "dx1")
      d.dx1 = static_cast<int>(Number(value, -16384, 0, key, where, line));
    else if (section == "border" && key == "dy1")
      d.dy1 = static_cast<int>(Number(value, -16384, 0, key, where, line));
    else if (section == "scene" && key == "seed")
      d.scene_seed = static_cast<unsigned int>(Number(value, 0, kUintMax, key, where, line));
    else if (section == "scene" && key == "objects")
      d.scene_objects = static_cast<unsigned int>(Number(value, 0, 64, key, where, line));
    else if (section == "scene")
      d.scene_extra[key] = value;
    else
      Fail(where, line, "unknown key " + key + " in [" + section + "]");
  }
  if (static_cast<long long>(d.width) + d.dx1 - d.x0 < 1 ||
      static_cast<long long>(d.height) + d.dy1 - d.y0 < 1)
    Fail(where, line, "the border leaves no usable area");
  return d;
}

SensorDescription SensorDescription::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw SensorDescriptionError(path + ": cannot be read: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path);
}

SensorDescription SensorDescription::FromEnvironment() {
  const char* path = std::getenv(kSensorDescriptionVariable);
  if (path == nullptr || path[0] == '\0')
    return SensorDescription();
  return Load(path);
}

}  // namespace tavik::platform
