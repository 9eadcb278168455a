#pragma once

// Test support: a private bus daemon with the camera's closed policy (root alone owns
// names and calls; tests run as root), and outside peers written with python3-dbus
// (bus_peer.py beside this file).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavik::testing {

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A child process whose standard output is read line by line.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
      close(out_);
      throw std::runtime_error("cannot start " + argv[0]);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait();
    }
    close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line without its line feed; empty at the end of output or when
  // the deadline passes.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return {};
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        std::string rest;
        rest.swap(buffer_);
        return rest;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  int Wait() {
    int status = 0;
    if (pid_ > 0) {
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A dbus-daemon of its own for the test process, reached through
// DBUS_SYSTEM_BUS_ADDRESS. Every connection made on it must be closed before
// the daemon goes: bus connections end the process when the bus disappears.
class PrivateBusDaemon {
 public:
  PrivateBusDaemon() {
    char pattern[] = "/tmp/tavik-bus-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    const std::string config = dir_ + "/bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" << dir_
                          << R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <deny send_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <policy user="root">
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow send_type="signal"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    address_ = daemon_->ReadLine();
    if (address_.empty())
      throw std::runtime_error("dbus-daemon gave no address");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBusDaemon() {
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrivateBusDaemon(const PrivateBusDaemon&) = delete;
  PrivateBusDaemon& operator=(const PrivateBusDaemon&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

// The daemon of this test process. The bus library reads the bus address
// once per process, so every test of the process shares one daemon; it stops
// when the process ends.
inline PrivateBusDaemon& SharedBusDaemon() {
  static PrivateBusDaemon daemon;
  return daemon;
}

inline std::string PeerScript() {
  return std::string(TAVIK_SOURCE_DIR) + "/tavik/msgbus/tests/bus_peer.py";
}

// Runs one bus_peer.py command to its end and returns its first output line.
inline std::string RunPeer(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TAVIK_PYTHON, PeerScript()};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv);
  std::string line = child.ReadLine();
  child.Wait();
  return line;
}

// bus_peer.py serving a name in the background; lines are read as they come.
inline std::unique_ptr<ChildProcess> StartPeerServer(const std::string& address,
                                                     const std::string& name, int count,
                                                     const std::string& replies_json) {
  auto child = std::make_unique<ChildProcess>(std::vector<std::string>{
      TAVIK_PYTHON, PeerScript(), "serve", address, name, std::to_string(count), replies_json});
  if (child->ReadLine() != "ready")
    throw std::runtime_error("bus peer did not start");
  return child;
}

}  // namespace tavik::testing
