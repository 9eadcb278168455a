#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analytics/testing/ChildProcess.h"

namespace snapshotrecorder::testing {

// snapshot-sim in a temporary platform root, which this process uses too
// (TAVIK_PLATFORM_ROOT) while the object lives.
class SnapshotSim {
 public:
  static constexpr const char* kNode = "/dev/tessvar_snapshot0";

  // `settings`: extra lines of the [snapshot] section.
  explicit SnapshotSim(const std::string& settings) {
    char pattern[] = "/tmp/snapshot-sim-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    root_ = dir_ + "/root";
    control_ = dir_ + "/control";
    std::filesystem::create_directories(root_);
    const std::string ini = dir_ + "/snapshot-sim.ini";
    std::ofstream(ini) << "[snapshot]\nnode = " << kNode << "\ncontrol = " << control_ << "\n"
                       << settings;
    ::setenv("TAVIK_PLATFORM_ROOT", root_.c_str(), 1);
    process_ = std::make_unique<analytics::testing::ChildProcess>(
        std::vector<std::string>{SNAPSHOT_SIM, ini},
        std::vector<std::string>{"TAVIK_PLATFORM_ROOT=" + root_});
    ready_ = analytics::testing::WaitFor([this] { return !Command("CLEAR").empty(); },
                                         std::chrono::seconds(20));
  }
  ~SnapshotSim() {
    process_.reset();
    ::unsetenv("TAVIK_PLATFORM_ROOT");
    std::filesystem::remove_all(dir_);
  }

  bool Ready() const { return ready_; }
  const std::string& Root() const { return root_; }
  const std::string& Dir() const { return dir_; }

  // The answer to one control line; "" when the simulator cannot be reached.
  std::string Command(const std::string& line) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control_.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char buffer[4096];
      ssize_t got;
      while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
      }
    }
    ::close(fd);
    return answer;
  }

  // The request lines that contain `needle`.
  std::vector<std::string> Requests(const std::string& needle) const {
    std::vector<std::string> lines;
    std::string all = Command("LOG");
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) {
        end = all.size();
      }
      std::string line = all.substr(start, end - start);
      if (line.find(needle) != std::string::npos) {
        lines.push_back(line);
      }
      start = end + 1;
    }
    return lines;
  }

 private:
  std::string dir_;
  std::string root_;
  std::string control_;
  std::unique_ptr<analytics::testing::ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace snapshotrecorder::testing
