#pragma once

// Typed reads and writes of the attribute files of one sysfs directory. The
// path is kept as given ("/sys/..."); files are reached through the device
// layer, so they lie under TAVIK_PLATFORM_ROOT when that is set.
//
// One owner; no exception leaves it.

#include <fstream>
#include <string>

namespace vmark::lib {

class sysfsDir {
 public:
  sysfsDir() = default;
  explicit sysfsDir(const std::string& path) : _path(path) {}
  sysfsDir& operator=(const sysfsDir&) = default;

  // The directory path, with its trailing slash.
  const std::string& path() const { return _path; }

  // Writes the value (numbers in decimal, no line end) over the attribute;
  // false when it cannot be opened or written.
  template <typename T>
  bool setValue(const std::string& name, const T& value) {
    try {
      std::ofstream out(file(name), std::ios::out | std::ios::trunc);
      if (!out.is_open()) {
        return false;
      }
      out << value;
      out.close();
      return !out.fail();
    } catch (...) {
      return false;
    }
  }

  // Reads the value; true once the file opened (a value that cannot be read
  // leaves value as it was); false when it cannot be opened.
  template <typename T>
  bool getValue(const std::string& name, T& value) {
    try {
      std::ifstream in(file(name));
      if (!in.is_open()) {
        return false;
      }
      T read{};
      if (in >> read) {
        value = read;
      }
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  // Where the attribute lives (under the platform root when one is set).
  std::string file(const std::string& name) const;

  std::string _path;
};

}  // namespace vmark::lib
