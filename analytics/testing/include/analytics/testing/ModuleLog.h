#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace analytics::testing {

// The call record of the test repository's modules: while it lives,
// SCENA_TEST_LOG names a fresh file of its own, which every module of this
// process (and of children started meanwhile) appends its calls to, one line
// "<id> <call> [arguments]" each. Lines() gives them with the common
// "com.vantrel." prefix dropped. One thread at a time.
class ModuleLog {
 public:
  ModuleLog() {
    char pattern[] = "/tmp/scena-module-log-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) {
      ::close(fd);
    }
    path_ = pattern;
    ::setenv("SCENA_TEST_LOG", path_.c_str(), 1);
  }
  ~ModuleLog() {
    ::unsetenv("SCENA_TEST_LOG");
    ::unlink(path_.c_str());
  }
  ModuleLog(const ModuleLog&) = delete;
  ModuleLog& operator=(const ModuleLog&) = delete;

  const std::string& Path() const { return path_; }

  // Every line so far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("com.vantrel.", 0) == 0) {
        line.erase(0, 12);
      }
      lines.push_back(line);
    }
    return lines;
  }
  // The lines since the last Take, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> all = Lines();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(taken_, all.size())),
                                   all.end());
    taken_ = all.size();
    return fresh;
  }
  // The lines that contain `needle`.
  std::vector<std::string> Matching(const std::string& needle) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.find(needle) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }

 private:
  std::string path_;
  size_t taken_ = 0;
};

}  // namespace analytics::testing
