#pragma once

// Helpers of the device tests: a temporary platform root and waiting.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace vcp2::test {

// A fresh directory named by TAVIK_PLATFORM_ROOT while the object lives.
class PlatformRoot {
 public:
  PlatformRoot() {
    char pattern[] = "/tmp/vcp2-root.XXXXXX";
    path_ = ::mkdtemp(pattern);
    ::setenv("TAVIK_PLATFORM_ROOT", path_.c_str(), 1);
    std::filesystem::create_directories(path_ + "/dev");
  }
  ~PlatformRoot() {
    ::unsetenv("TAVIK_PLATFORM_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vcp2::test
