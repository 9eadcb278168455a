#pragma once

// Test support: the settings server host program in the foreground, on the
// fixed socket /tmp/sockets/tavik-settings-server (tests run in
// scripts/isolate), its data in a directory that outlives restarts.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace tavik::testing {

class SettingsServerProcess {
 public:
  static constexpr const char* kSocketPath = "/tmp/sockets/tavik-settings-server";

  // `program` is the settings server host; `dir` holds its data (created).
  SettingsServerProcess(std::string program, std::string dir)
      : program_(std::move(program)), dir_(std::move(dir)) {
    ::mkdir(dir_.c_str(), 0755);
    ::mkdir((dir_ + "/data").c_str(), 0755);
    ::mkdir((dir_ + "/defaults").c_str(), 0755);
    ::mkdir("/tmp/sockets", 0777);
    std::ofstream(dir_ + "/server.ini")
        << "[TavikSettingsServer]\nDataDir = " << dir_ << "/data\nStartupScriptsDir = " << dir_
        << "/none\nlog.stdout = false\n[TavikSettingsServer/BaseDirs]\n0 = " << dir_
        << "/defaults\n";
  }
  ~SettingsServerProcess() { Stop(); }
  SettingsServerProcess(const SettingsServerProcess&) = delete;
  SettingsServerProcess& operator=(const SettingsServerProcess&) = delete;

  // Starts the server and waits until its socket answers; false on time-out.
  bool Start() {
    const std::string config = dir_ + "/server.ini";
    const std::string log = dir_ + "/server.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("--foreground"),
                    const_cast<char*>(config.c_str()), nullptr};
    char* envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
    const int rc = ::posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (Answers()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    ::unlink(kSocketPath);
  }

  const std::string& dir() const { return dir_; }

  // Whether a server accepts connections on the socket: its file appears
  // when the server binds, before it listens.
  static bool Answers() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, kSocketPath, sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
  }

 private:
  std::string program_;
  std::string dir_;
  pid_t pid_ = -1;
};

}  // namespace tavik::testing
