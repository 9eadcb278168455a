#include "tavik/platform/SimulatedGpio.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tavik::platform {
namespace {

std::string GpioBase(const std::string& root) {
  return root + "/sys/class/gpio/";
}

void Touch(const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    throw std::runtime_error("cannot create " + path);
  }
}

}  // namespace

void CreateGpioTree(const std::string& root) {
  std::filesystem::create_directories(GpioBase(root));
  Touch(GpioBase(root) + "export");
  Touch(GpioBase(root) + "unexport");
}

std::string AddGpioLine(const std::string& root, unsigned gpio, bool interrupt) {
  const std::string line = GpioBase(root) + "gpio" + std::to_string(gpio) + "/";
  std::filesystem::create_directories(line);
  Touch(line + "direction");
  Touch(line + "edge");
  const std::string value = line + "value";
  ::unlink(value.c_str());
  if (interrupt) {
    if (::mkfifo(value.c_str(), 0666) != 0) {
      throw std::runtime_error("mkfifo " + value + ": " + std::strerror(errno));
    }
  } else {
    std::ofstream out(value, std::ios::trunc);
    out << "0";
  }
  return line;
}

bool WriteGpioEdge(const std::string& root, unsigned gpio, bool level) {
  const std::string value = GpioBase(root) + "gpio" + std::to_string(gpio) + "/value";
  const int fd = ::open(value.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const char byte = level ? '1' : '0';
  const bool written = ::write(fd, &byte, 1) == 1;
  ::close(fd);
  return written;
}

}  // namespace tavik::platform

namespace tavik::platform {

bool MoveGpioLine(const std::string& root, unsigned gpio, bool level, bool rest_level) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, unsigned>, bool> levels;  // Guarded by mutex.
  bool previous;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = levels.try_emplace({root, gpio}, rest_level).first;
    previous = found->second;
    found->second = level;
  }
  if (previous == level) {
    return true;
  }
  std::ifstream in(GpioBase(root) + "gpio" + std::to_string(gpio) + "/edge");
  std::string edge;
  in >> edge;
  const bool reported =
      edge == "both" || (edge == "rising" && level) || (edge == "falling" && !level);
  return !reported || WriteGpioEdge(root, gpio, level);
}

}  // namespace tavik::platform
